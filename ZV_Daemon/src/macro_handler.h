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

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "daemon_dev_iface.h"
#include "windows.h"

class Daemon;
class Device;
class DevPars;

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
    // The system functions ('K' tokens); played by the system-function
    // player, which is not part of this unit yet: logged, and false.
    bool execSystemFunction(Daemon *daemon, DevPars *devPars, const std::string &hex,
                            bool isWaitForMyself);
    // Starts the program named by function funcIdx's text, without a shell
    // and without waiting.
    static void execAppl(DevPars *devPars, int funcIdx);
    void putOldApplIntoForeground();
    void resetDeviceSettings(Daemon *daemon, int devIdx, bool flag);

    // The macro of a function index: presRel 0 the press part, 1 the release
    // part, 2 the whole macro. Application functions (140 and more) are not
    // resolved here yet and give an empty macro.
    std::string getMacroAsHex(DevPars *devPars, int funcIdx, int presRel) override;
    bool isModifierOnlyMacro(const std::string &hexs) override;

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

    static DaemonSnapshot<VkMap> mVkMapping;
};
