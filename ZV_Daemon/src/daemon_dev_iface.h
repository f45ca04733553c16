// What a device needs of the daemon core and of the macro player.
//
// Device handling is built and tested before the daemon core and the desktop
// integration exist, and the daemon core in turn builds on device handling.
// So `Device` and the device protocols do not know `Daemon` or `MacroHandler`
// themselves: they talk to the two abstract classes below. The real `Daemon`
// implements DaemonDevIface (class Daemon : public DaemonIface, public
// DaemonDevIface, ...), the real `MacroHandler` implements DevMacroPlayer, and
// the tests implement both with recording doubles.
//
// Values the device reads of the daemon's settings come through getSettings(),
// the daemon's one Settings object, read directly as everywhere else; only the
// values that the daemon core itself keeps (mode, foreground application, the
// removal requests) have operations of their own here.
#pragma once

#include <memory>
#include <string>

class Device;
class DevPars;
class Message;
class Settings;
class Transceiver;
class DaemonDevIface;

// The macro and function player of one device. One per device, created by the
// daemon core for that device and owned by it.
class DevMacroPlayer {
public:
    virtual ~DevMacroPlayer() = default;

    // Plays a macro of three-character tokens (e.g. "210710", Shift down and
    // up). Does nothing while the daemon's mode is not 0.
    virtual bool generateMacroEvents(DaemonDevIface *daemon, int devIdx, DevPars *devPars,
                                     const std::string &macro, bool flag) = 0;
};

class DaemonDevIface {
public:
    virtual ~DaemonDevIface() = default;

    // --- operations called by device handling ---

    // Handles one message a device did not consume, on the calling thread.
    // Does not take ownership and copies what it keeps; ignores devices that
    // are not published yet. Exceptions are not caught.
    virtual void handleMsgFromDevice(Message *msg, Device *device, bool flag) = 0;
    // Routes a message to the clients (the parameter download's zero frame).
    virtual void sendMsgToTransceivers(Message *msg, bool isSendToAll, Transceiver *excluded) = 0;
    // Sends an event as a DTA_STD_DATA message of that device to the clients.
    virtual void sendEvtToTransceivers(int event, int fromDevIdx, bool isSendToAll,
                                       Transceiver *excluded) = 0;
    // The name of the [SUPP_APPLS] entry whose process name is id; empty if none.
    virtual std::string getApplName(const std::string &id) = 0;
    // The function index of a key index (0 to 33) in the device's key
    // assignment; 0 (and an error entry) for any other index.
    virtual int getFuncType(int keyIdx, Device *device) = 0;
    virtual void retrieveMousePos() = 0;
    virtual void resetMousePos() = 0;
    // Creates the macro player of a new device (called by its constructor).
    virtual std::unique_ptr<DevMacroPlayer> createMacroHandler(Device *device) = 0;

    // --- values the device reads ---

    // The daemon's one settings object ([PROGRAM] values, special devices,
    // application lists, folder names).
    virtual Settings &getSettings() = 0;
    // The first program argument: the path of the daemon's program file.
    virtual std::string getProgPath() const = 0;
    // 0 in normal operation; set by a SET_MODE request.
    virtual int getMode() const = 0;
    virtual std::string getFgApplId() const = 0;
    virtual std::string getFgAppl() const = 0;
    virtual std::string getFgApplState() const = 0;
    // The entries of the foreground application's function list (its menu
    // file); function index 140 + k names entry k.
    virtual int getApplFuncNum() const = 0;
    virtual std::string getApplFuncName(int idx) const = 0;

    // --- requests to the checking thread ---

    // Marks a device for removal by the checking thread (a device that sent
    // too many unknown frame ids). Called on the device's reading thread.
    virtual void setPendingRemovalDevIdx(int devIdx) = 0;
    // After an update has reset the device: remove all devices and create them anew.
    virtual void setRemoveAllDevices(bool isToRemove) = 0;
    // Set by the GET_FMW_UPDT_STATE handler when it reported 100 %; an update
    // clears it when it starts and waits for it at its end.
    virtual bool isUpdateDoneSent() const = 0;
    virtual void setUpdateDoneSent(bool isSent) = 0;
    // The progress of an update in the daemon's main window: shown or hidden,
    // and its status line set and repainted.
    virtual void showMainWindow(bool /*isShown*/) {}
    virtual void setStatusText(const std::string & /*text*/) {}
};
