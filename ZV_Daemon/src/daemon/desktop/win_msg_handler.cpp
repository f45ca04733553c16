#include "win_msg_handler.h"

#include <algorithm>
#include <iterator>

#include "daemon.h"
#include "logging.h"
#include "zvplat/process_stop.h"
#include "macro_handler.h"
#include "process_end.h"
#include "translation.h"
#include "util.h"

Daemon *gDaemon = nullptr;
WinMsgHandler *gWinMsgHandler = nullptr;
StatusText gStatusText;

namespace {

// Messages that reach the window procedure in the normal course of things and
// are passed on without a warning.
constexpr UINT QUIET_MESSAGES[] = {6, 7, 13, 28, 32, 70, 134, 278, 279, 287, 289, 529, 530, 533};

// Power events (WM_POWERBROADCAST wParam): the resumes after a critical
// suspend, a suspend and a standby wake the devices; the suspend puts them to
// sleep.
constexpr WPARAM POWER_RESUME_EVENTS[] = {PBT_APMRESUMECRITICAL, PBT_APMRESUMESUSPEND,
                                          PBT_APMRESUMESTANDBY};
constexpr WPARAM POWER_SUSPEND_EVENT = PBT_APMSUSPEND;

// The main window: the progress display of a device update.
constexpr int COM_WINDOW_X = 10;
constexpr int COM_WINDOW_Y = 10;
constexpr int COM_WINDOW_WIDTH = 250;
constexpr int COM_WINDOW_HEIGHT = 100;

// The registered messages of the older interface, in the order of their
// registration, with the member each id goes to.
struct RegisteredMessage {
    const char *mName;
    UINT WinMsgHandler::*mId;
};
constexpr RegisteredMessage REGISTERED_MESSAGES[] = {
    {"MotionEvent", &WinMsgHandler::mMotionEventId},
    {"ButtonPressEvent", &WinMsgHandler::mButtonPressEventId},
    {"ButtonReleaseEvent", &WinMsgHandler::mButtonReleaseEventId},
    {"CommandEvent", &WinMsgHandler::mCommandEventId},
    {"TaskBarEvent", &WinMsgHandler::mTaskBarEventId},
};

bool isQuietMessage(UINT msgId) {
    return std::find(std::begin(QUIET_MESSAGES), std::end(QUIET_MESSAGES), msgId) !=
           std::end(QUIET_MESSAGES);
}

// The failure boxes of the window set-up: plain, untranslated, no beep; the
// process then ends.
[[noreturn]] void exitWithBox(const char *text) {
    MessageBoxA(nullptr, text, "Error", MB_OK);
    throw ProcessEnd(0);
}

// Whether the window belongs to a running daemon program of this suite.
bool isSuiteDaemonWindow(HWND window) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == 0)
        return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr)
        return false;
    char path[4096] = {};
    const DWORD length = GetProcessImageFileNameA(process, path, sizeof path);
    CloseHandle(process);
    if (length == 0)
        return false;
    const std::string image(path, length);
    const size_t slash = image.find_last_of('/');
    const std::string name = slash == std::string::npos ? image : image.substr(slash + 1);
    const bool isDaemon = name == zvplat::kDaemonExeName;
    if (isDaemon) {
        ZV_LOG(INF, "WinMsgHandler", "WinMsgHandler")
            << "The window of process " << processId << " is another daemon of this suite's."
            << LOG_END;
    }
    return isDaemon;
}

std::string otherDriverText() {
    return translate("A driver is running already.", 0) + "\n" +
           translate("Do you want me to kill that driver?", 0) + "\n\n" +
           translate("'Yes' will terminate the other driver and proceed,", 0) + "\n" +
           translate("'No' will proceed without terminating the other driver and", 0) + "\n" +
           translate("'Cancel' will terminate myself.", 0);
}

}  // namespace

// ---------------------------------------------------------------- status text

void StatusText::set(const std::string &text) {
    std::lock_guard<std::mutex> lock(mMutex);
    mText = text;
}

std::string StatusText::get() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mText;
}

// ---------------------------------------------------------------- life

WinMsgHandler::WinMsgHandler(Daemon *daemon, HINSTANCE hInstance) : mHInstance(hInstance) {
    // Both are taken now; later changes do not matter to the steps below.
    const bool isCheckForOtherDrivers = gCheckForOtherDrivers;
    const bool isLegacyCom2 = daemon->mSettings.mIsLegacyCom2;
    ZV_LOG(CRT, "WinMsgHandler", "WinMsgHandler") << "Constructing ..." << LOG_END;
    gDaemon = daemon;
    registerWindowMessages();

    // Our own window does not exist yet: a window of the class belongs to
    // another driver, unless it is a daemon of this suite's (of another
    // settings folder, or of this one where no lock could be made: the lock
    // alone decides about those, and the port refuses a second one).
    const HWND found = FindWindowA(mClassName, nullptr);
    if (found != nullptr && isCheckForOtherDrivers && !isSuiteDaemonWindow(found)) {
        int answer =
            Util::showMessage(nullptr, otherDriverText(), "Zelvane", MB_TOPMOST | MB_YESNOCANCEL);
        if (answer == IDYES)
            killOtherDriver();
        else if (answer == IDCANCEL)
            throw ProcessEnd(0);
        else {
            ZV_LOG(TRC, "WinMsgHandler", "WinMsgHandler") << "Proceeding ..." << LOG_END;
        }
    }

    // Before the window exists: its procedure runs during the creation.
    gWinMsgHandler = this;
    createComWindow(hInstance);
    if (isLegacyCom2)
        createSpaceWareDriverWindow();
    addTrayIcon();
    Util::raisePriority();
    ZV_LOG(CRT, "WinMsgHandler", "WinMsgHandler") << "Constructed." << LOG_END;
}

WinMsgHandler::~WinMsgHandler() {
    if (mSpaceWareWindowHdl != nullptr)
        destroySpaceWareDriverWindow();
    // The icon goes while its window exists: the tray names an icon by its
    // window, and a removal for a window that is gone is refused.
    removeTrayIcon();
    if (mComWindowHdl != nullptr)
        destroyComWindow();
    // The pointers must not outlive the objects they name.
    if (gWinMsgHandler == this) {
        gWinMsgHandler = nullptr;
        gDaemon = nullptr;
    }
}

void WinMsgHandler::registerWindowMessages() {
    ZV_LOG(CRT, "WinMsgHandler", "registerWindowMessages") << "Invoked." << LOG_END;
    bool isFailed = false;
    for (const RegisteredMessage &msg : REGISTERED_MESSAGES) {
        this->*msg.mId = RegisterWindowMessageA(msg.mName);
        isFailed = isFailed || this->*msg.mId == 0;
    }
    if (isFailed) {
        ZV_LOG(ERR, "WinMsgHandler", "registerWindowMessages")
            << "Registering windows events failed! Exiting..." << LOG_END;
        throw ProcessEnd(0);
    }
}

bool WinMsgHandler::killOtherDriver() {
    HWND other = FindWindowA(mClassName, nullptr);
    DWORD processId = 0;
    GetWindowThreadProcessId(other, &processId);
    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, processId);
    // A running process reports STILL_ACTIVE, which becomes its exit code.
    DWORD exitCode = 0;
    GetExitCodeProcess(process, &exitCode);
    BOOL isTerminated = TerminateProcess(process, exitCode);
    CloseHandle(process);
    return isTerminated != FALSE;
}

HWND WinMsgHandler::findComWindow() {
    return FindWindowA(mClassName, nullptr);
}

void WinMsgHandler::createComWindow(HINSTANCE hInstance) {
    // Group 1: devices connected; group 2: none. A missing icon stays null.
    ExtractIconExA(zvplat::kDaemonExeName, 0, nullptr, &mIconDevs, 1);
    UINT iconNum = ExtractIconExA(zvplat::kDaemonExeName, 1, nullptr, &mIconNoDevs, 1);

    WNDCLASSA wndClass{};
    wndClass.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    wndClass.lpfnWndProc = handleMsg;
    wndClass.hInstance = hInstance;
    wndClass.hIcon = mIconDevs;
    wndClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wndClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1));
    wndClass.lpszClassName = mClassName;
    if (RegisterClassA(&wndClass) == 0)
        exitWithBox("RegisterClass() failed.\nI have to exit.");

    mComWindowHdl = CreateWindowExA(
        0, mClassName, mWindowName, WS_OVERLAPPEDWINDOW | WS_HSCROLL | WS_VSCROLL, COM_WINDOW_X,
        COM_WINDOW_Y, COM_WINDOW_WIDTH, COM_WINDOW_HEIGHT, nullptr, nullptr, hInstance, nullptr);
    if (mComWindowHdl == nullptr)
        exitWithBox("CreateWindow() failed.\nI have to exit.");
    ZV_LOG(CRT, "WinMsgHandler", "createComWindow")
        << "Magellan Window created. ret: " << static_cast<int>(iconNum) << LOG_END;
}

void WinMsgHandler::destroyComWindow() {
    if (!DestroyWindow(mComWindowHdl)) {
        ZV_LOG(ERR, "WinMsgHandler", "destroyComWindow")
            << "Magellan could not be destroyed! Error code: " << static_cast<int>(GetLastError())
            << LOG_END;
    }
    if (!UnregisterClassA(mClassName, mHInstance)) {
        ZV_LOG(ERR, "WinMsgHandler", "destroyComWindow")
            << "Magellan could not be unregistered! Error code: "
            << static_cast<int>(GetLastError()) << LOG_END;
    }
    mComWindowHdl = nullptr;
}

// ---------------------------------------------------------------- loop

void WinMsgHandler::readMessages() {
    mIsToRead = true;
    ZV_LOG(CRT, "WinMsgHandler", "readMessages") << "Thread of WinMsgHandler started." << LOG_END;
    MSG msg{};
    while (mIsToRead.load()) {
        // 0 is WM_QUIT; -1 comes once the main window is gone.
        BOOL result = GetMessageA(&msg, mComWindowHdl, 0, 0);
        if (result == 0 || result == -1)
            break;
        DispatchMessageA(&msg);
        ZV_LOG(INF, "WinMsgHandler", "readMessages") << "   hwnd: " << msg.hwnd << LOG_END;
        ZV_LOG(INF, "WinMsgHandler", "readMessages")
            << "message: " << static_cast<int>(msg.message) << LOG_END;
        ZV_LOG(INF, "WinMsgHandler", "readMessages") << " wParam: " << msg.wParam << LOG_END;
        ZV_LOG(INF, "WinMsgHandler", "readMessages") << " lParam: " << msg.lParam << LOG_END;
        ZV_LOG(INF, "WinMsgHandler", "readMessages")
            << "   pt.x: " << static_cast<int>(msg.pt.x) << LOG_END;
        ZV_LOG(INF, "WinMsgHandler", "readMessages")
            << "   pt.y: " << static_cast<int>(msg.pt.y) << LOG_END;
        ZV_LOG(INF, "WinMsgHandler", "readMessages") << "   time: " << msg.time << LOG_END;
        ZV_LOG(INF, "WinMsgHandler", "readMessages") << "---------" << LOG_END;
    }
    if (mDroppedRegistrations > 0) {
        ZV_LOG(WRN, "WinMsgHandler", "readMessages")
            << mDroppedRegistrations << " registrations of window programs dropped at the stop."
            << LOG_END;
    }
    ZV_LOG(CRT, "WinMsgHandler", "readMessages") << "Thread of WinMsgHandler ended." << LOG_END;
}

namespace {

void paintStatusText(HWND window) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(window, &paint);
    RECT rect{};
    GetClientRect(window, &rect);
    gStatusText.withText([&](const std::string &text) {
        DrawTextA(dc, text.c_str(), -1, &rect, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    });
    EndPaint(window, &paint);
}

void handlePowerBroadcast(WinMsgHandler &handler, WPARAM wParam) {
    ZV_LOG(TRC, "WinMsgHandler", "handleMsg")
        << "WM_POWERBROADCAST received. wParam: " << wParam << LOG_END;
    if (std::find(std::begin(POWER_RESUME_EVENTS), std::end(POWER_RESUME_EVENTS), wParam) !=
        std::end(POWER_RESUME_EVENTS))
        handler.handlePowerResumeEvent();
    else if (wParam == POWER_SUSPEND_EVENT)
        handler.handlePowerSuspendEvent();
}

// The rows of the window procedure for the messages whose ids are known
// only at run time; false when msgId is none of them.
bool handleRegisteredMessage(WinMsgHandler &handler, HWND window, UINT msgId, WPARAM wParam,
                             LPARAM lParam) {
    if (msgId == handler.mMotionEventId)
        handler.handleMotionEvent(wParam, lParam);
    else if (msgId == handler.mButtonPressEventId)
        handler.handleButtonPressEvent(wParam, lParam);
    else if (msgId == handler.mButtonReleaseEventId)
        handler.handleButtonReleaseEvent(wParam, lParam);
    else if (msgId == handler.mCommandEventId)
        handler.handleCommandEvent(wParam, lParam);
    else if (msgId == handler.mTaskBarEventId)
        handler.handleTaskBarEvent(window, wParam, lParam);
    else
        return false;
    return true;
}

}  // namespace

LRESULT CALLBACK WinMsgHandler::handleMsg(HWND window, UINT msgId, WPARAM wParam, LPARAM lParam) {
    ZV_LOG(TRC, "WinMsgHandler", "handleMsg")
        << "msgId: " << static_cast<int>(msgId) << ", wParam: " << wParam << ", lParam: " << lParam
        << LOG_END;
    WinMsgHandler *handler = gWinMsgHandler;
    if (msgId == WM_COMMAND && handler != nullptr) {
        handler->handleWmCommandEvent(wParam, lParam);
        return 0;
    }
    if (handler != nullptr && handleRegisteredMessage(*handler, window, msgId, wParam, lParam))
        return 0;
    if (msgId == MSG_LEGACY_PROMPT && gDaemon != nullptr) {
        gDaemon->showPendingLegacyPrompts();
        return 0;
    }
    if (msgId == MSG_CONTROL_PANEL_REQUEST && handler != nullptr) {
        serveControlPanelRequest(wParam, lParam);
        return 0;
    }
    if (msgId == MSG_NOT_IMPLEMENTED_BOX && handler != nullptr) {
        MacroHandler::showNotImplementedBox();
        return 0;
    }
    switch (msgId) {
        case WM_POWERBROADCAST:
            if (handler != nullptr)
                handlePowerBroadcast(*handler, wParam);
            return 0;
        case WM_ENDSESSION:
            if (handler != nullptr)
                handler->handlePowerSuspendEvent();
            return 0;
        case WM_PAINT: paintStatusText(window); return 0;
        case WM_DESTROY:
            ZV_LOG(CRT, "WinMsgHandler", "handleMsg") << "Message WM_DESTROY received." << LOG_END;
            PostQuitMessage(0);
            return 0;
        default: break;
    }
    if (!isQuietMessage(msgId)) {
        ZV_LOG(WRN, "WinMsgHandler", "handleMsg")
            << "Unknown message ID " << static_cast<int>(msgId) << "! wParam: " << wParam
            << ", lParam: " << lParam << LOG_END;
    }
    return DefWindowProcA(window, msgId, wParam, lParam);
}

void WinMsgHandler::handleWmCommandEvent(WPARAM wParam, LPARAM lParam) {
    ZV_LOG(TRC, "WinMsgHandler", "handleWmCommandEvent")
        << "wParam: " << wParam << ", lParam: " << lParam << LOG_END;
    switch (wParam) {
        case CMD_OPEN_CONTROL_PANEL: openControlPanel(false); break;
        case CMD_STOP_DRIVER: stopReadingThread(); break;
        case CMD_SHOW_VERSION_INFO: showVersionInfo(); break;
        default:
            ZV_LOG(ERR, "WinMsgHandler", "handleWmCommandEvent")
                << "Unknown message wParam '" << wParam << "' received!" << LOG_END;
            break;
    }
}

void WinMsgHandler::stopReadingThread() {
    ZV_LOG(CRT, "WinMsgHandler", "stopReadingThread") << "About to stop daemon ..." << LOG_END;
    mIsToRead = false;
    PostMessageA(mComWindowHdl, WM_QUIT, 0, 0);
}

void WinMsgHandler::endRegistrations() {
    mIsRegistrationEnded.store(true);
}

void WinMsgHandler::postStopDriverCommand() {
    // The flag first: a registration that begins from now on is dropped
    // without the lock. Only then the lock, which waits for one under way:
    // taken first, it could be lost to the main thread time after time, as
    // that thread takes it again for each queued registration at once.
    endRegistrations();
    // A box that waits on the terminal (a client's request shows one on its
    // reading thread) takes its cautious answer, so that the stop can end
    // that thread; boxes shown during the stop take it at once.
    zvplat::closeTerminalBoxes();
    { std::lock_guard<std::mutex> lock(mRegistrationMutex); }
    if (!mIsRegistrationEndLogged.exchange(true)) {
        ZV_LOG(CRT, "WinMsgHandler", "postStopDriverCommand")
            << "Stopping: no registration of a window program is handled from now on." << LOG_END;
    }
    PostMessageA(mComWindowHdl, WM_COMMAND, CMD_STOP_DRIVER, 0);
}

void WinMsgHandler::initFor2ndThread() {
    // Nothing to do on this platform: every thread may post to the windows.
    ZV_LOG(TRC, "WinMsgHandler", "initFor2ndThread") << "Not implemented!" << LOG_END;
}

bool WinMsgHandler::isWindowThere(HWND window) {
    // The same answer as a look for its first sibling (a window that exists
    // is one), but from that window's owner alone: the checking pass asks
    // this of every window program, and must not read the whole desktop for
    // each of them.
    return IsWindow(window) != FALSE;
}

// ---------------------------------------------------------------- update display

void WinMsgHandler::showComWindow(bool isShown) {
    // Counted before the look at the flag: quietWindowForEnd() then sees
    // every call that did not see it raised.
    ++mWindowCalls;
    if (!mIsWindowQuiet.load())
        ShowWindow(mComWindowHdl, isShown ? SW_SHOW : SW_HIDE);
    --mWindowCalls;
}

void WinMsgHandler::setStatusText(const std::string &text) {
    gStatusText.set(text);
    ++mWindowCalls;
    // Blocking: the main thread paints before the writer goes on.
    if (!mIsWindowQuiet.load())
        SendMessageA(mComWindowHdl, WM_PAINT, 0, 0);
    --mWindowCalls;
}

void WinMsgHandler::quietWindowForEnd() {
    mIsWindowQuiet = true;
    if (mComWindowHdl == nullptr)
        return;
    // Only the window's own thread serves what is sent to it, as a look at
    // its queue does.
    while (mWindowCalls.load() > 0) {
        MSG msg;
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
        Util::sleepMs(1);
    }
}
