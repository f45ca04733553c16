// The daemon's presence on the desktop: its hidden main window, whose class
// is the one that programs of the older window-message interface look for,
// the five registered messages of that interface, the check for another
// driver at start-up, the tray icon and the main thread's message loop.
//
// The main thread builds the object inside the Daemon's constructor and runs
// readMessages until the daemon is told to stop; every window message is
// handled on it, one at a time. Other threads only post to the main window,
// show or hide it and repaint its status line during a device update.
//
// Sources of the family:
//   win_msg_handler.cpp         windows, registered messages, loop, window procedure
//   win_msg_handler_tray.cpp    tray icon, its menu, the version box
//   win_msg_handler_panel.cpp   the control panel: start, show and hide
//   win_msg_handler_legacy.cpp  the older interface's commands and motion, the
//                               other driver's window, the power events
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "trncv_iface.h"
#include "windows.h"

class Daemon;
class Message;
class MsgDtaStdData;

class WinMsgHandler : public WinMsgHandlerIface {
public:
    // Command ids of the main window (WM_COMMAND wParam), shared with the
    // tray menu and the legacy interface.
    static constexpr WPARAM CMD_STOP_DRIVER = 27704;
    static constexpr WPARAM CMD_OPEN_CONTROL_PANEL = 27705;
    static constexpr WPARAM CMD_SHOW_VERSION_INFO = 27706;
    // A control-panel request handed over to the main thread by another
    // thread; wParam is nonzero for a start without the show/hide toggle,
    // lParam carries a dialog's event and device index (0: none).
    static constexpr UINT MSG_CONTROL_PANEL_REQUEST = WM_APP + 1;
    // A legacy-interface prompt handed over to the main thread.
    static constexpr UINT MSG_LEGACY_PROMPT = WM_APP + 2;
    // The box of a function that is not implemented, shown for another thread.
    static constexpr UINT MSG_NOT_IMPLEMENTED_BOX = WM_APP + 3;
    // The control panel's program, started from the daemon's program folder.
    static constexpr const char *CONTROL_PANEL_EXE = "zv_gui";
    // Rounds of one second that the start waits for the panel's window.
    static constexpr int CONTROL_PANEL_WAIT_ROUNDS = 11;
    static constexpr int CONTROL_PANEL_WAIT_MS = 1000;

    // The one-shot client's handler: no windows, no tray icon; its
    // destructor does nothing.
    WinMsgHandler() = default;
    // The service's: registered messages, other-driver check, main window,
    // optional second window, tray icon, raised priority.
    WinMsgHandler(Daemon *daemon, HINSTANCE hInstance);
    ~WinMsgHandler() override;

    WinMsgHandler(const WinMsgHandler &) = delete;
    WinMsgHandler &operator=(const WinMsgHandler &) = delete;

    void registerWindowMessages();
    // Ends the process that owns the other window of our class; true when it
    // was terminated.
    bool killOtherDriver();
    HWND findComWindow();
    void createComWindow(HINSTANCE hInstance);
    void destroyComWindow();

    // The main loop; returns when the daemon stops.
    void readMessages();
    static LRESULT CALLBACK handleMsg(HWND window, UINT msgId, WPARAM wParam, LPARAM lParam);
    void handleWmCommandEvent(WPARAM wParam, LPARAM lParam);
    void stopReadingThread();
    // From another thread: the stop then runs on the main thread. It first
    // ends the registrations of window programs: one under way finishes, and
    // none is handled from then on (those still queued before the stop's
    // command are dropped as they come up, at no cost).
    void postStopDriverCommand();
    // The first step of a stop, from any thread and at once: no registration
    // of a window program begins from now on (one under way finishes).
    void endRegistrations();
    void initFor2ndThread();
    // Whether the window still exists.
    static bool isWindowThere(HWND window);

    // The main window as the progress display of a device update: shown or
    // hidden, and its status line changed and repainted (a blocking send).
    void showComWindow(bool isShown);
    void setStatusText(const std::string &text);
    // The main thread no longer serves the window (the daemon ends): from now
    // on the two calls above change nothing that would wait for it, and the
    // calls that wait for it now are served before this returns.
    void quietWindowForEnd();

    // --- the older window-message interface and the power events ---
    // (win_msg_handler_legacy.cpp)
    // Command codes of "CommandEvent" (wParam).
    static constexpr UINT CMD_SET_WINDOW = 27695;
    void createSpaceWareDriverWindow();
    void destroySpaceWareDriverWindow();
    static LRESULT CALLBACK handleSpaceWareDriverWindowMsg(HWND window, UINT msgId, WPARAM wParam,
                                                           LPARAM lParam);
    void handleCommandEvent(WPARAM wParam, LPARAM lParam);
    // A program's window as a legacy client, when the acceptance rule lets it.
    void handleMagellanSetWindowCommand(HWND clientWindow);
    // Whether "ugraf" is served over this interface (reads nx_plugin.ini).
    bool checkOnNxLegacyMode();
    void handleMagellanApplicationSensitivityCommand(LPARAM value);
    void handleMagellanRingBellCommand(LPARAM value);
    void handleMagellanApplicationStartsCommand(LPARAM value);
    void handleMagellanModeChangeCommand(LPARAM value);
    void handleMagellanNullRadiusChangeCommand(LPARAM value);
    void handleMagellanControlPanelCommand(LPARAM value);
    void handleMagellanInternSendCommandCommand(LPARAM value);
    void handleMagellanSetActiveLedCommand(LPARAM value);
    void handleMotionEvent(WPARAM wParam, LPARAM lParam);
    void handleButtonPressEvent(WPARAM wParam, LPARAM lParam);
    void handleButtonReleaseEvent(WPARAM wParam, LPARAM lParam);
    int writeMsg(HWND hwnd, Message *msg) override;
    BOOL postMotionEvent(HWND clientWindow, const MsgDtaStdData *sample);
    void postMotionEventIfNoEvent(HWND clientWindow, const MsgDtaStdData *sample);
    static std::string commandTypeToStr(int code);
    // The two parameters of one "MotionEvent": x, y, z (a, b, c) clamped and
    // packed into bits 0-10, 11-21 and 22-31.
    static WPARAM packMotion(int16_t first, int16_t second, int16_t third);
    void handlePowerSuspendEvent();
    void handlePowerResumeEvent();

    // --- the foreground application (win_msg_handler_fg.cpp) ---
    // The application in front: the window under the mouse when sendMode is
    // 2, else the foreground window. While that window is mLastFgWindowHdl
    // and isForced is false, oldId with the outputs untouched; the control
    // panel in front gives oldId with isGuiInFg. xtopId: the only xtop entry
    // of the application list, or empty.
    std::string getFgApplId(const std::string &oldId, bool isForced, int &pid, bool &isGuiInFg,
                            const std::string &remoteSoftware, bool &isRmtSftwInFg,
                            std::string &exePath, int sendMode, const std::string &xtopId);
    // The window looked at last (0: the next lookup is made whatever is in
    // front), and the last one in front that was not the control panel.
    // Checking thread only.
    HWND mLastFgWindowHdl = nullptr;
    std::atomic<HWND> curFgWindowHdl{nullptr};

    // --- tray icon, menu, control panel, version box ---
    void addTrayIcon();
    void updateTrayIcon(bool isDevicesPresent);
    void removeTrayIcon();
    void handleTaskBarEvent(HWND window, WPARAM wParam, LPARAM mouseMessage);
    void createContextMenu();
    // On the main thread: starts the panel when it does not run and, unless
    // isStartOnly, shows or hides it; this may wait up to 11 s for the
    // panel's window. On any other thread while the main window exists: hands
    // the request to the main thread and returns at once.
    static void openControlPanel(bool isStartOnly);
    // A dialog of the panel: the panel started when it does not run and its
    // window waited for (as openControlPanel(true)), then the dialog's event
    // sent to the clients, which the panel is then there to take. On any
    // other thread while the main window exists, the whole request goes to
    // the main thread (which sends the event through gDaemon) and the call
    // returns at once.
    static void openPanelDialog(Daemon *daemon, int event, int devIdx);
    // The main thread's side of a request handed over by another thread.
    static void serveControlPanelRequest(WPARAM wParam, LPARAM lParam);
    static bool startControlPanel();
    static void showVersionInfo();
    static void showWheelFuncLauncher(HWND previous);

    UINT mMotionEventId = 0;
    UINT mButtonPressEventId = 0;
    UINT mButtonReleaseEventId = 0;
    UINT mCommandEventId = 0;
    UINT mTaskBarEventId = 0;
    // Run flag of the message loop.
    std::atomic<bool> mIsToRead{false};
    // Held by a registration of a window program while it is handled, and by
    // the stop while it ends them: the flag is raised by the stop.
    std::mutex mRegistrationMutex;
    std::atomic<bool> mIsRegistrationEnded{false};
    // The stop's line about the registrations is written once.
    std::atomic<bool> mIsRegistrationEndLogged{false};
    // Registrations dropped because they came, or were still queued, once
    // the stop had begun (main thread only).
    int mDroppedRegistrations = 0;
    // quietWindowForEnd(): raised once; the calls under way that may wait.
    std::atomic<bool> mIsWindowQuiet{false};
    std::atomic<int> mWindowCalls{0};
    const char *mClassName = "MAGELLAN_3D_CONTROLLER";
    const char *mWindowName = "Magellan 3D Controller";
    HINSTANCE mHInstance = nullptr;
    HWND mComWindowHdl = nullptr;
    HWND mSpaceWareWindowHdl = nullptr;
    // The two records of the one tray icon: with the image of connected
    // devices and with that of none.
    NOTIFYICONDATAA mTrayDataDevs{};
    NOTIFYICONDATAA mTrayDataNoDevs{};
    HICON mIconDevs = nullptr;
    HICON mIconNoDevs = nullptr;
};

// The daemon and the handler, for the static window procedure and the
// helpers that have no object; null until the service's handler is built.
extern Daemon *gDaemon;
extern WinMsgHandler *gWinMsgHandler;

// Flags of the main thread: the version box is open; the tray icon was
// double-clicked and the next right-button release opens no menu.
extern bool gIsVersionInfoShown;
extern bool gIsTrayDoubleClicked;

// The wait between two looks for a window that a start is to bring (the
// control panel's, the wheel function launcher's). Tests put in their own.
extern std::function<void(int ms)> gWindowWaitPause;

// The status line of the main window, "---" from the start. A device's
// thread writes it during an update while the main thread paints it, and the
// system may ask for a paint at any time, so every use goes through its lock.
class StatusText {
public:
    void set(const std::string &text);
    std::string get() const;
    // Runs use with the text while the lock is held.
    template <class Use> void withText(Use use) const {
        std::lock_guard<std::mutex> lock(mMutex);
        use(mText);
    }

private:
    mutable std::mutex mMutex;
    std::string mText = "---";
};
extern StatusText gStatusText;
