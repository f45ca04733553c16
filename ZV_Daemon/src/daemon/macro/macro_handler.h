// The macro player of one device: turns macro strings (macro_strings.h) into
// injected keys and mouse events, pauses, application functions sent to the
// foreground application's client, and simulated presses of the device's own
// keys. Keys are injected as the Windows codes that vks.ini (in the daemon's
// working folder) gives for the Java key codes of the tokens.
//
// Runs on the caller's thread (a device's reading thread or a client's
// reading thread) and takes no lock of its own; the key table is shared by
// all handlers and replaced whole by each reading.
#pragma once

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "daemon_devices.h"
#include "device_iface.h"
#include "windows.h"

class Daemon;
class Device;
class DevPars;
class Message;
class MsgDtaStdData;

class MacroHandler : public DevMacroPlayer {
public:
    // Table key -> Windows virtual-key code.
    using VkMap = std::map<int, int>;
    // The table keys of the right-hand Shift, Ctrl and Alt keys.
    static constexpr int RIGHT_SHIFT_KEY = 0x801;
    static constexpr int RIGHT_CTRL_KEY = 0x802;
    static constexpr int RIGHT_ALT_KEY = 0x803;
    inline static const char *VKS_FILE_NAME = "vks.ini";

    MacroHandler(Daemon *daemon, Device *device);

    // Reads vks.ini into a new table holding the current one's entries and
    // the file's, and puts it in place of the current one in one step.
    static void readVkMapping();
    // The current table (never changed once published).
    static std::shared_ptr<const VkMap> vkMapping() { return mVkMapping.get(); }
    // The Windows code for a table key; 0 when vks.ini did not list it.
    static int mappedVk(int tableKey);

    bool generateMacroEvents(DaemonDevIface *daemon, int devIdx, DevPars *devPars,
                             const std::string &hexs, bool isWaitForMyself) override;
    bool generateMacroEvents(Daemon *daemon, int devIdx, DevPars *devPars, const std::string &hexs,
                             bool isWaitForMyself);
    void generateKeyStroke(const std::string &hex);
    void generateMouseClickWheelEvent(int funcType, bool isPressed);
    bool execApplFunction(Daemon *daemon, const std::string &hex);
    bool execKey(Daemon *daemon, DevPars *devPars, const std::string &hex, bool isWaitForMyself,
                 int devIdx);
    // The system functions ('K' tokens, macro_sys_functions.cpp): true when the
    // function type is one that is carried out.
    bool execSystemFunction(Daemon *daemon, DevPars *devPars, const std::string &hex,
                            bool isWaitForMyself);
    // Starts the program named by function funcIdx's text, without a shell
    // and without waiting.
    static void execAppl(DevPars *devPars, int funcIdx);
    void putOldApplIntoForeground();
    void resetDeviceSettings(Daemon *daemon, int devIdx, bool flag);

    // The macro of a function index (macro_functions.cpp): presRel 0 the
    // press part, 1 the release part, 2 the whole macro.
    std::string getMacroAsHex(DevPars *devPars, int funcIdx, int presRel) override;
    // An application function (140 and more): its token for a supported
    // application, else the keystrokes of the menu file's entry.
    std::string getApplFuncHexString(int funcIdx, int presRel);
    bool isModifierOnlyMacro(const std::string &hexs) override;
    // Whether a function index can have a macro at all: not negative and
    // below the end of the application functions' token space.
    static bool isFuncIdxInRange(int funcIdx) { return funcIdx >= 0 && funcIdx < FUNC_IDX_END; }
    static constexpr int FIRST_APPL_FUNC = 140;
    static constexpr int APPL_FUNC_TOKEN_NUM = 10 * 1024;  // letters 'A' to 'J'
    static constexpr int FUNC_IDX_END = FIRST_APPL_FUNC + APPL_FUNC_TOKEN_NUM;

    // ---- cap zones (macro_functions.cpp) ----
    std::string getFilteredMacroAsHex(DevPars *devPars, int funcIdx, int bitNo, int mask);
    std::string getSingleCapMacro(int bitNo, DevPars *devPars, const int16_t *zoneFunc, int newMask,
                                  int changedMask, bool isChangesOnly);
    std::string getAllCapMacros(DevPars *devPars, int traLmh, int rotLmh);
    std::string getChangedCapMacros(DevPars *devPars, int traLmh, int rotLmh);
    void execCapMacros(const MsgDtaStdData &msg) override;
    // Loads the parameter file that function funcIdx names into the device
    // devIdx and shows it on the device's display.
    void loadCfg(Daemon *daemon, int devIdx, DevPars *devPars, int funcIdx, bool isWaitForMyself);

    // ---- system functions (macro_sys_functions.cpp) ----
    void toggleObjCamMode(Daemon *daemon, int devIdx, DevPars *pars, bool isWaitForMyself);
    void toggleScreenOrigRot(Daemon *daemon, int devIdx, DevPars *pars, bool isWaitForMyself);
    void toggleLockHorizon(Daemon *daemon, int devIdx, DevPars *pars);
    void toggleHover(Daemon *daemon, int devIdx, DevPars *pars);
    void toggleTranslation(Daemon *daemon, int devIdx, DevPars *pars);
    void toggleRotation(Daemon *daemon, int devIdx, DevPars *pars, bool isWaitForMyself);
    void toggleDomMode(Daemon *daemon, int devIdx, DevPars *pars, bool isWaitForMyself);
    void toggleRightHandMode(Daemon *daemon, int devIdx, bool isWaitForMyself);
    void incSens(Daemon *daemon, int devIdx, DevPars *pars, bool isWaitForMyself);
    void decSens(Daemon *daemon, int devIdx, DevPars *pars, bool isWaitForMyself);
    void incThresh(Daemon *daemon, int devIdx, DevPars *pars, bool isWaitForMyself);
    void decThresh(Daemon *daemon, int devIdx, DevPars *pars, bool isWaitForMyself);
    void incLcd(Daemon *daemon, int devIdx, DevPars *pars, bool isWaitForMyself);
    void decLcd(Daemon *daemon, int devIdx, DevPars *pars, bool isWaitForMyself);
    void incLeds(Daemon *daemon, int devIdx, DevPars *pars, bool isWaitForMyself);
    void decLeds(Daemon *daemon, int devIdx, DevPars *pars, bool isWaitForMyself);
    void setWheelControl(Daemon *daemon, int devIdx, DevPars *pars, int funcType,
                         bool isWaitForMyself);
    void sendSysFncToTrncvs(Daemon *daemon, int devIdx, int funcType);
    void hndlGuiDlg(Daemon *daemon, int devIdx, int event);
    void hndlSwitchShiftLevel(Daemon *daemon, int devIdx, DevPars *pars, bool isWaitForMyself);
    void showNotImplemented();
    // Sends a step's message to the device that the message names and tells
    // the clients; nothing when there is no such device.
    void sendStepToDevice(Daemon *daemon, Message &msg, int responseType, bool isWaitForMyself);
    // 1, 2 or 3: the bigger the faster the steps follow each other.
    int calcWheelSteps(Daemon *daemon);

    // The clock of the wheel steps (ms); tests put in their own.
    static std::atomic<int32_t (*)()> sWheelClock;
    // gLastWheelStepTime before the first wheel step.
    static constexpr int64_t NO_WHEEL_STEP_YET = INT64_MIN;
    // The main window's thread shows the box of showNotImplemented.
    static void showNotImplementedBox();

    // The changed cap-zone macros of one frame made ready to play.
    std::string filterHexs(const std::string &hexs, const std::string &allHexs);
    // Records what a played cap-zone macro pressed and released.
    void updatePressedHexs(const std::string &hexs);

    // The last application window found in front, which the player brings
    // back before a key when one of the suite's own tool windows is in front.
    // The foreground tracking keeps it; null until it has found one.
    static std::atomic<HWND> sCurFgWindowHdl;

    Daemon *mDaemonP;
    Device *mDeviceP;
    int32_t mLastTraLmh = 0;
    int32_t mLastRotLmh = 0;
    std::string mPressedHexs;
    // The waits of 'S' tokens and of the foreground switch; tests put in
    // their own.
    std::function<void(int ms)> mSleepMs;

private:
    std::string funcText(DevPars *devPars, int funcIdx) const;
    // The key assignment of devPars as its 119 function indices, copied
    // under the device's lock when devPars is the device's set.
    std::array<int16_t, 119> keyAssignment(DevPars *devPars) const;
    // Reads or changes devPars, under the device's lock when it is the
    // device's set (the lock is short: no device or file work inside).
    void withPars(DevPars *devPars, const std::function<void(DevPars &)> &access) const;
    // The published device devIdx, held; empty (and logged) when none.
    DeviceHold deviceAt(Daemon *daemon, int devIdx) const;
    void sendEvt(Daemon *daemon, int event, int devIdx, bool isSendToAll = false);
    void stepValue(Daemon *daemon, int devIdx, DevPars *pars, int funcType, bool isWaitForMyself);
    void toggleMoveMode(Daemon *daemon, int devIdx, DevPars *pars, int funcType,
                        bool isWaitForMyself);

    static DaemonSnapshot<VkMap> mVkMapping;
};

// The time (ms, MacroHandler::sWheelClock) of the previous wheel step of any
// device; NO_WHEEL_STEP_YET before the first.
extern std::atomic<int64_t> gLastWheelStepTime;
