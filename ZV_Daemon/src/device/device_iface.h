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
// The daemon's values change on other threads while the device threads read
// them: a reload of daemon.ini and the daemon-parameter requests on client
// threads, the foreground application on the checking thread. So no value is
// read in place. A single number is an atomic of the daemon; a group of
// values, a list or a text is an immutable snapshot that the daemon replaces
// whole (DaemonSnapshot below) and a reader keeps for as long as it needs
// values that belong together.
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <mutex>
#include <string>
#include <vector>

#include "device_answers.h"

class Device;
class DevPars;
class Message;
class MsgDtaStdData;
class Settings;
class Transceiver;
class DaemonDevIface;

// The values of daemon.ini that device handling reads: the [PROGRAM] values,
// the special-device lists, the process names of [SUPP_APPLS] and the names
// of the settings folders. Made from the daemon's Settings after it has been
// read or changed; never changed afterwards.
// The wait for a device's answer when daemon.ini gives none that works: a
// value below one poll step (missing, 0, negative, below 10 ms) would give
// up at once. The settings keep the value read; only the waits use this.
constexpr int DEFAULT_DEVICE_TIME_OUT_MS = 1000;
constexpr int MIN_DEVICE_TIME_OUT_MS = 10;
constexpr int effectiveDeviceTimeOut(int readMs) {
    return readMs >= MIN_DEVICE_TIME_OUT_MS ? readMs : DEFAULT_DEVICE_TIME_OUT_MS;
}

struct DevDaemonValues {
    int mDeviceTimeOut = DEFAULT_DEVICE_TIME_OUT_MS;  // ms, read at the start of every wait
                                                      // for an answer; never below 10
    int mBaud = 0;                                    // line rate chosen for byte-protocol devices
    int mBlinkPeriod = 0;         // ms, blinking started with the default period
    int mMaxBytesInRxQueue = 0;   // receive backlog that makes the reading thread drop frames
    int mTimeBeforeSleeping = 0;  // minutes of idleness before the sleep mode, 0 never
    int mCapCharacteristik = 0;   // the motion curve
    int mWheelAccelerator = 180;  // ms between wheel steps below which a step grows
    bool mIsCfgAutoChange = false;
    bool mIsLastCfgToRem = false;
    std::string mExclusiveDevice;
    std::vector<std::string> mThinnerPlateSerNos;
    std::vector<std::string> mRadioModuleSerNos;
    std::vector<std::string> mQ40ModuleSerNos;
    std::vector<std::string> mSuppApplIds;  // the process names of [SUPP_APPLS], in order
    std::string mSettingsDirName;
    std::string mDevicesDirName;

    static std::shared_ptr<const DevDaemonValues> fromSettings(const Settings &settings);
    bool isSuppApplId(const std::string &id) const;
    bool isSpecialSerNo(const std::string &serNo) const;
};

// The application functions of a menu file as (name, text) pairs.
using ApplFuncList = std::vector<std::pair<std::string, std::string>>;

// The entries of the foreground application's function list (its menu file):
// function index 140 + k names entry k.
using ApplFuncNames = std::vector<std::string>;

// The foreground application: its process name, its name, its state, whether
// it is a supported application and its function list, which always change
// together: a device thread sees all of one application or all of another.
struct FgApplInfo {
    std::string mId;
    std::string mName;
    std::string mState = "unknown";
    bool mIsSuppAppl = false;
    std::shared_ptr<const ApplFuncList> mFuncs = std::make_shared<const ApplFuncList>();
    std::shared_ptr<const ApplFuncNames> mFuncNames = std::make_shared<const ApplFuncNames>();
};

// The holder of one snapshot: readers copy the pointer under a short lock and
// read the object without one; a writer swaps in a new object. Nothing is
// ever changed in place.
template <class T> class DaemonSnapshot {
public:
    explicit DaemonSnapshot(std::shared_ptr<const T> value = std::make_shared<const T>())
        : mValue(std::move(value)), mVersion(nextVersion()) {}

    std::shared_ptr<const T> get() const {
        std::lock_guard<std::mutex> guard(mMutex);
        return mValue;
    }
    void set(std::shared_ptr<const T> value) {
        std::lock_guard<std::mutex> guard(mMutex);
        mValue.swap(value);
        mVersion.store(nextVersion(), std::memory_order_release);
        // The old object goes when the last reader drops it, not under the lock.
    }

    // One reader's own hold of the object, for a reader that reads on every
    // motion frame: it takes the lock only when a new object was set since
    // its last look. Used by one thread at a time; what `of` returns stays
    // valid until that reader's next `of`.
    class Reader {
    public:
        const T &of(const DaemonSnapshot &snapshot) {
            if (snapshot.mVersion.load(std::memory_order_acquire) != mVersion) {
                std::lock_guard<std::mutex> guard(snapshot.mMutex);
                mValue = snapshot.mValue;
                mVersion = snapshot.mVersion.load(std::memory_order_relaxed);
            }
            return *mValue;
        }

    private:
        uint64_t mVersion = 0;  // versions start at 1
        std::shared_ptr<const T> mValue;
    };

private:
    // Unique among all snapshots of T, so that a reader never takes one
    // snapshot's object for another's.
    static uint64_t nextVersion() {
        static std::atomic<uint64_t> next{1};
        return next.fetch_add(1, std::memory_order_relaxed);
    }

    mutable std::mutex mMutex;
    std::shared_ptr<const T> mValue;
    std::atomic<uint64_t> mVersion;
};

// The macro and function player of one device. One per device, created by the
// daemon core for that device and owned by it.
class DevMacroPlayer {
public:
    virtual ~DevMacroPlayer() = default;

    // Plays a macro of three-character tokens (e.g. "210710", Shift down and
    // up). Does nothing while the daemon's mode is not 0. isWaitForMyself: the
    // caller is the device's reading thread, so that a function of the macro
    // that waits for the device's answer reads it itself.
    virtual bool generateMacroEvents(DaemonDevIface *daemon, int devIdx, DevPars *devPars,
                                     const std::string &macro, bool isWaitForMyself) = 0;
    // The macro of function funcIdx in the set as tokens: presRel 0 its press
    // part, 1 its release part, 2 the whole macro. Empty when it has none.
    virtual std::string getMacroAsHex(DevPars * /*devPars*/, int /*funcIdx*/, int /*presRel*/) {
        return "";
    }
    // Whether the macro only presses and releases modifier keys.
    virtual bool isModifierOnlyMacro(const std::string & /*macro*/) { return false; }
    // Plays the macros of the cap zones that the motion record's zone masks
    // name.
    virtual void execCapMacros(const MsgDtaStdData & /*record*/) {}
};

class DaemonDevIface {
public:
    virtual ~DaemonDevIface() = default;

    // --- operations called by device handling ---

    // Handles one message a device did not consume, on the calling thread.
    // Does not take ownership and copies what it keeps; ignores devices that
    // are not published yet. Exceptions are not caught. isWaitForMyself goes
    // to the macro player: true from the reading and gesture threads, false
    // from the double-press thread.
    virtual void handleMsgFromDevice(Message *msg, Device *device, bool isWaitForMyself) = 0;
    // A message of the device that carries a client's transceiver byte: the
    // answer to a client's request. asker is the client whose request it
    // answers; none when no request awaits it. By default it is handled like
    // any device message.
    virtual void handleAnswerFromDevice(Message *msg, Device *device,
                                        const std::optional<AnswerAsker> &asker) {
        (void)asker;
        handleMsgFromDevice(msg, device, true);
    }
    // A motion sample of a device whose answers name no requester (an ASCII
    // line): motion for everyone as any other sample, and, when it answers
    // a client's request for a sample, that client's answer as well; the
    // asker gets it once.
    virtual void handleMotionFromDevice(Message *msg, Device *device,
                                        const std::optional<AnswerAsker> &asker) {
        handleMsgFromDevice(msg, device, true);
        if (asker)
            handleAnswerFromDevice(msg, device, asker);
    }
    // The late answer of a request that had its time (the daemon has
    // answered it with an error): it goes to nobody.
    virtual void handleLateAnswerFromDevice(Message * /*msg*/, Device * /*device*/,
                                            const AwaitedAnswer & /*request*/) {}
    // Routes a message to the clients (the parameter download's zero frame).
    virtual void sendMsgToTransceivers(Message *msg, bool isSendToAll, Transceiver *excluded) = 0;
    // Sends an event as a DTA_STD_DATA message of that device to the clients.
    virtual void sendEvtToTransceivers(int event, int fromDevIdx, bool isSendToAll,
                                       Transceiver *excluded) = 0;
    // The name of the [SUPP_APPLS] entry whose process name is id; empty if
    // none. Read from the daemon's current list snapshot.
    virtual std::string getApplName(const std::string &id) = 0;
    // The function index of a key index (0 to 33) in the device's key
    // assignment; 0 (and an error entry) for any other index.
    virtual int getFuncType(int keyIdx, Device *device) = 0;
    virtual void retrieveMousePos() = 0;
    virtual void resetMousePos() = 0;
    // Creates the macro player of a new device (called by its constructor).
    virtual std::unique_ptr<DevMacroPlayer> createMacroHandler(Device *device) = 0;

    // --- values the device reads ---

    // Snapshot: the daemon.ini values of device handling. A reload of
    // daemon.ini and every change of one of them by a client publish a new
    // object; a reader keeps the one it got for one operation.
    virtual std::shared_ptr<const DevDaemonValues> getDevValues() const = 0;
    // The cap characteristic of the values above, which every motion frame
    // reads.
    virtual int getCapCharacteristic() const { return getDevValues()->mCapCharacteristik; }
    // Set once before the daemon's threads start; never changed.
    virtual std::string getProgPath() const = 0;
    // Atomic: 0 in normal operation; set by a SET_MODE request.
    virtual int getMode() const = 0;
    // Snapshot: id, name and state of the foreground application, replaced
    // whole by a foreground change or a SET_STATE request.
    virtual std::shared_ptr<const FgApplInfo> getFgApplInfo() const = 0;
    // Snapshot: the function list of the foreground application, replaced
    // whole when another menu file is loaded.
    virtual std::shared_ptr<const ApplFuncNames> getApplFuncNames() const = 0;

    // --- requests to the checking thread ---

    // Marks a device for removal by the checking thread (a device that sent
    // too many unknown frame ids). Called on the device's reading thread.
    // Atomic.
    virtual void setPendingRemovalDevIdx(int devIdx) = 0;
    // After an update has reset the device: remove all devices and create
    // them anew. Atomic.
    virtual void setRemoveAllDevices(bool isToRemove) = 0;
    // Requests of clients forwarded to a device that the device will not
    // answer: the device has gone (errCode WRONG_DEVICE_IDX, oldest first),
    // or one had its answer time without an answer (ERR_CODE_NO_DEVICE_ANSWER).
    // Each is answered to its asker alone, as the device's answer would have
    // been, with its reply type and errCode.
    virtual void answerForGoneDevice(int /*devIdx*/,
                                     const std::vector<AwaitedAnswer> & /*requests*/,
                                     int /*errCode*/) {}
    // A forwarded request that went nowhere the device answers (the device
    // cannot take it now, or the protocol has no way for it) and that the
    // protocol did not answer itself: the daemon answers it.
    virtual void answerUnsent(Device & /*device*/, const AwaitedAnswer & /*request*/,
                              const Message & /*msg*/) {}
    // Whether the client that asked is still connected: a request of one
    // that has gone is not sent.
    virtual bool isAskerHere(const AnswerAsker & /*asker*/) { return true; }
    // A device's start-up has ended (on its start-up worker), answered or
    // not: the checking thread makes it public without waiting out its pause.
    virtual void noteDeviceStartUpEnded() {}
    // Atomic: set by the GET_FMW_UPDT_STATE handler when it reported 100 %;
    // an update clears it when it starts and waits for it at its end.
    virtual bool isUpdateDoneSent() const = 0;
    virtual void setUpdateDoneSent(bool isSent) = 0;
    // The progress of an update in the daemon's main window: shown or hidden,
    // and its status line set and repainted.
    virtual void showMainWindow(bool /*isShown*/) {}
    virtual void setStatusText(const std::string & /*text*/) {}
};
