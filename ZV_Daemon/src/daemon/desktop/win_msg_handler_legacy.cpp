// The older window-message interface: programs that find our main window by
// its class, register their own window with "CommandEvent" and then receive
// the cap's motion as posted "MotionEvent" messages; the other driver's
// window that some of those programs look for; and the power events.
#include <algorithm>
#include <string>

#include "cnfg.h"
#include "daemon.h"
#include "logging.h"
#include "foreground_finder.h"
#include "message_classes.h"
#include "message_types.h"
#include "util.h"
#include "win_msg_handler.h"

namespace {

// The command codes of "CommandEvent" and their names, from 0 on and from
// 27695 on.
constexpr const char *LOW_COMMAND_NAMES[] = {"MagellanNoCommand", "MagellanStop"};
constexpr int FIRST_HIGH_COMMAND = 27695;
// The position is the code minus 27695, so the order is part of the interface: the tenth entry,
// "StopDriver", stands for 27704, which is CMD_STOP_DRIVER. An entry inserted in the middle would
// shift the name of each later code.
constexpr const char *HIGH_COMMAND_NAMES[] = {
    "MagellanSetWindowCommand", "MagellanApplicationSensitivity",
    "MagellanRingBell",         "MagellanApplicationStarts",
    "MagellanModeChange",       "MagellanNullRadiusChange",
    "MagellanControlPanel",     "MagellanInternSendCommand",
    "MagellanSetActiveLed",     "StopDriver",
    "OpenControlPanel",         "ShowVersionInfo",
};

// The commands that are accepted and only logged, from 27696 on.
using ValueCommand = void (WinMsgHandler::*)(LPARAM);
// Indexed by the code minus 27696, so the entries must keep the order of HIGH_COMMAND_NAMES
// without its first one. The eight entries cover 27696 to 27703 and end just before
// CMD_STOP_DRIVER.
constexpr ValueCommand VALUE_COMMANDS[] = {
    &WinMsgHandler::handleMagellanApplicationSensitivityCommand,
    &WinMsgHandler::handleMagellanRingBellCommand,
    &WinMsgHandler::handleMagellanApplicationStartsCommand,
    &WinMsgHandler::handleMagellanModeChangeCommand,
    &WinMsgHandler::handleMagellanNullRadiusChangeCommand,
    &WinMsgHandler::handleMagellanControlPanelCommand,
    &WinMsgHandler::handleMagellanInternSendCommandCommand,
    &WinMsgHandler::handleMagellanSetActiveLedCommand,
};
constexpr int FIRST_VALUE_COMMAND = 27696;

// Bit fields of one packed parameter: two of 11 bits, one of 10.
constexpr int WIDE_MIN = -1024;
// The limits are those of a signed number in two's complement: 11 bits hold -1024 to 1023, 10 bits
// hold -512 to 511. Limits, masks and shifts must be changed together, since 11 + 11 + 10 bits
// fill the 32 exactly.
constexpr int WIDE_MAX = 1023;
constexpr int NARROW_MIN = -512;
constexpr int NARROW_MAX = 511;
constexpr uint32_t WIDE_MASK = 0x7FF;
constexpr uint32_t NARROW_MASK = 0x3FF;
constexpr int SECOND_SHIFT = 11;
constexpr int THIRD_SHIFT = 22;

// The other driver's window: never shown, answers nothing itself.
constexpr const char *SPACEWARE_CLASS = "SpaceWare Driver Class";
constexpr const char *SPACEWARE_TITLE = "SpaceWare Driver Window";
constexpr int SPACEWARE_X = 20;
constexpr int SPACEWARE_Y = 20;
constexpr int SPACEWARE_WIDTH = 250;
constexpr int SPACEWARE_HEIGHT = 100;

// Clamping has to come before masking: 1024 masked alone would leave 0x400, which reads back as
// -1024, a full push the other way. A negative value keeps its two's complement bits, so -1
// becomes 0x7FF in a wide field.
uint32_t clampedField(int16_t value, int low, int high, uint32_t mask) {
    int clamped = std::clamp<int>(value, low, high);
    return static_cast<uint32_t>(clamped) & mask;
}

// Two ids have a condition of their own: "Inventor" is refused while its flag is set, "ugraf" is
// taken only when isNxLegacyCom is true. Any other id is accepted. The comparison is exact,
// including case.
bool isApplAccepted(const std::string &applId, bool isInventorSuppAppl, bool isNxLegacyCom) {
    if (applId == "Inventor")
        return !isInventorSuppAppl;
    if (applId == "ugraf")
        return isNxLegacyCom;
    return true;
}

// The name serves both as the method in the log record and as the text. The handlers that call
// this ignore their value and change no state.
void logNotImplemented(const char *name) {
    ZV_LOG(WRN, "WinMsgHandler", name) << name << " not implemented yet" << LOG_END;
}

}  // namespace

// ---------------------------------------------------------------- commands

void WinMsgHandler::handleCommandEvent(WPARAM wParam, LPARAM lParam) {
    // Signed, so that a code below the first value command gives a negative index further down
    // instead of wrapping round to a huge one.
    const auto command = static_cast<int64_t>(wParam);
    if (command == CMD_SET_WINDOW) {
        handleMagellanSetWindowCommand(reinterpret_cast<HWND>(lParam));
        return;
    }
    // For 27698 the index is 2, the handler of MagellanApplicationStarts. For 27704 it is 8, one
    // past the table, so the stop, panel and version codes end in the error log when they arrive
    // by this message.
    const int64_t valueIdx = command - FIRST_VALUE_COMMAND;
    if (valueIdx >= 0 && valueIdx < static_cast<int64_t>(std::size(VALUE_COMMANDS))) {
        (this->*VALUE_COMMANDS[valueIdx])(lParam);
        return;
    }
    ZV_LOG(ERR, "WinMsgHandler", "handleCommandEvent")
        << "Unknown message wParam '" << wParam << "' received!" << LOG_END;
}

// Registers a window in steps that go from cheap to costly: stop flag, our own window, known
// window, then the process lookup and the acceptance rule. The registration mutex is held to the
// end and is not recursive, so nothing called from here may lock it again on this thread.
void WinMsgHandler::handleMagellanSetWindowCommand(HWND clientWindow) {
    Daemon *daemon = gDaemon;
    if (daemon == nullptr)
        return;
    // Whole, or not at all once the stop has begun (it waits for this one).
    std::lock_guard<std::mutex> registration(mRegistrationMutex);
    // Tested only after the lock is taken: a stop that raised the flag while this call waited for
    // the mutex is then still noticed.
    if (mIsRegistrationEnded.load()) {
        ++mDroppedRegistrations;
        return;
    }
    // Holding this pointer keeps one set of values alive for the whole call, so the flags and ids
    // used below belong together.
    const std::shared_ptr<const ClientValues> values = daemon->getClientValues();
    const bool isLegacyCom1 = values->mIsLegacyCom1;
    // Read on every command, whatever program sent it.
    const bool isNxLegacyCom = checkOnNxLegacyMode();
    // Written before the checks below, so a request that is then ignored as a duplicate or as our
    // own window still leaves a trace.
    ZV_LOG(CRT, "WinMsgHandler", "handleMagellanSetWindowCommand")
        << "Handling MagellanSetWindowCommand, lParam=" << reinterpret_cast<intptr_t>(clientWindow)
        << LOG_END;
    // A program that passes our own main window registers nothing; the command then serves as a
    // request to look through the existing clients.
    if (clientWindow == mComWindowHdl) {
        // Clients are removed by the checking thread only: it checks them now.
        daemon->requestClientCheck();
        return;
    }
    // A repeated registration ends here, which spares the process lookup and keeps a window from
    // being added twice.
    if (daemon->checkIfComHdlAlreadyThere(clientWindow))
        return;
    // The lookup fills all three, but only pid is used afterwards; the path and the remote
    // software flag are there because the call demands them.
    int pid = 0;
    std::string exePath;
    bool isRmtSftwInFg = false;
    const std::string applId = ProcessIdFinder::getForeignProcessIdStr(
        clientWindow, daemon->mUnknownApplId, pid, exePath, values->mXtopApplId,
        values->mRemoteSoftware, isRmtSftwInFg);
    const bool isAccepted = isApplAccepted(applId, values->mIsInventorSuppAppl, isNxLegacyCom);
    ZV_LOG(CRT, "WinMsgHandler", "handleMagellanSetWindowCommand")
        << "applId: " << applId << ", isLegacyCom1: " << (isLegacyCom1 ? 1 : 0)
        << ", isApplAccepted: " << (isAccepted ? 1 : 0) << LOG_END;
    // With isLegacyCom1 off, the lookup and its log lines still happen, and only the adding of the
    // client is left out.
    if (isAccepted && isLegacyCom1)
        daemon->addWinMsgTransceiver(clientWindow, applId, pid);
}

// True whenever mIsNxSuppAppl is off, whatever the file says. With it on, the file must open and
// hold exactly "on" for useInt3dIntrfce in PROGRAM; a file that can't be opened then means false.
// Without a daemon the answer is false too.
bool WinMsgHandler::checkOnNxLegacyMode() {
    Daemon *daemon = gDaemon;
    if (daemon == nullptr)
        return false;
    const std::shared_ptr<const ClientValues> values = daemon->getClientValues();
    const std::string &path = values->mNxIniPath;
    const bool isNxSuppAppl = values->mIsNxSuppAppl;
    // A new object on each call, so no setting is carried over from an earlier read; the price is
    // a file access for every registration that gets this far.
    Cnfg cnfg;
    const bool isOpen = cnfg.open(path) == Cnfg::OK;
    ZV_LOG(CRT, "WinMsgHandler", "checkOnNxLegacyMode")
        << "nxIniFilePath: " << path << ", isNxSuppAppl: " << (isNxSuppAppl ? 1 : 0) << LOG_END;
    // The answer when the file doesn't open; an opened file can only widen it, by turning false
    // into true.
    bool result = !isNxSuppAppl;
    if (isOpen) {
        std::string value;
        cnfg.getParameter("useInt3dIntrfce", value, "PROGRAM", true);
        result = !isNxSuppAppl || value == "on";
    }
    ZV_LOG(CRT, "WinMsgHandler", "checkOnNxLegacyMode")
        << "isNxLegacyCom: " << (result ? 1 : 0) << LOG_END;
    return result;
}

void WinMsgHandler::handleMagellanApplicationSensitivityCommand(LPARAM) {
    logNotImplemented("handleMagellanApplicationSensitivityCommand");
}

void WinMsgHandler::handleMagellanRingBellCommand(LPARAM) {
    logNotImplemented("handleMagellanRingBellCommand");
}

void WinMsgHandler::handleMagellanApplicationStartsCommand(LPARAM) {
    logNotImplemented("handleMagellanApplicationStartsCommand");
}

void WinMsgHandler::handleMagellanModeChangeCommand(LPARAM) {
    logNotImplemented("handleMagellanModeChangeCommand");
}

void WinMsgHandler::handleMagellanNullRadiusChangeCommand(LPARAM) {
    logNotImplemented("handleMagellanNullRadiusChangeCommand");
}

void WinMsgHandler::handleMagellanControlPanelCommand(LPARAM) {
    logNotImplemented("handleMagellanControlPanelCommand");
}

void WinMsgHandler::handleMagellanInternSendCommandCommand(LPARAM) {
    logNotImplemented("handleMagellanInternSendCommandCommand");
}

void WinMsgHandler::handleMagellanSetActiveLedCommand(LPARAM) {
    logNotImplemented("handleMagellanSetActiveLedCommand");
}

// Looks in the low table first, then in the high one: 1 gives "MagellanStop", 27705 gives index 10
// and "OpenControlPanel". Codes between or beyond the tables, such as 2 or 27707, get the fallback
// text with their number.
std::string WinMsgHandler::commandTypeToStr(int code) {
    if (code >= 0 && code < static_cast<int>(std::size(LOW_COMMAND_NAMES)))
        return LOW_COMMAND_NAMES[code];
    const int highIdx = code - FIRST_HIGH_COMMAND;
    if (highIdx >= 0 && highIdx < static_cast<int>(std::size(HIGH_COMMAND_NAMES)))
        return HIGH_COMMAND_NAMES[highIdx];
    return "Unknown command type " + std::to_string(code) + " received!";
}

// ---------------------------------------------------------------- received events

void WinMsgHandler::handleMotionEvent(WPARAM wParam, LPARAM lParam) {
    // Motion is passed on in the other direction, from the daemon to its clients; a motion message
    // that arrives here is logged and has no further effect.
    ZV_LOG(INF, "WinMsgHandler", "handleMotionEvent")
        << "wParam: " << wParam << ", lParam: " << lParam << LOG_END;
}

void WinMsgHandler::handleButtonPressEvent(WPARAM wParam, LPARAM lParam) {
    ZV_LOG(INF, "WinMsgHandler", "handleButtonPressEvent")
        << "wParam: " << wParam << ", lParam: " << lParam << LOG_END;
}

void WinMsgHandler::handleButtonReleaseEvent(WPARAM wParam, LPARAM lParam) {
    ZV_LOG(INF, "WinMsgHandler", "handleButtonReleaseEvent")
        << "wParam: " << wParam << ", lParam: " << lParam << LOG_END;
}

// ---------------------------------------------------------------- motion to clients

int WinMsgHandler::writeMsg(HWND hwnd, Message *msg) {
    // The result is -1 only when a post was refused. Samples with an event and messages of other
    // types give 0 as well, so the caller can't tell skipped from posted.
    if (msg->mType == DTA_STD_DATA) {
        // The cast is unchecked and relies on mType: a message marked DTA_STD_DATA must really be
        // a MsgDtaStdData.
        auto *sample = static_cast<MsgDtaStdData *>(msg);
        // Event records are not part of this interface. A post that failed
        // (a full queue, a window just closed) leaves its error for the caller.
        if (sample->mEvent == NOTHING_CHANGED && !postMotionEvent(hwnd, sample))
            return -1;
        return 0;
    }
    ZV_LOG(INF, "WinMsgHandler", "writeMsg")
        << "Unknown message type " << msgTypeToStr(msg->mType) << LOG_END;
    return 0;
}

// The third value has the narrower range: 600 stays 600 as first or second but becomes 511 as
// third. Example: (1, -1, 2) gives 0x1, 0x3FF800 and 0x800000, together 0xBFF801.
WPARAM WinMsgHandler::packMotion(int16_t first, int16_t second, int16_t third) {
    // The fields are unsigned, so the third one's sign bit can move into bit 31 without signed
    // overflow, and a negative field doesn't spill into its neighbours.
    uint32_t packed = clampedField(first, WIDE_MIN, WIDE_MAX, WIDE_MASK) |
                      clampedField(second, WIDE_MIN, WIDE_MAX, WIDE_MASK) << SECOND_SHIFT |
                      clampedField(third, NARROW_MIN, NARROW_MAX, NARROW_MASK) << THIRD_SHIFT;
    return static_cast<WPARAM>(packed);
}

// Translation goes into wParam and rotation into lParam. mMotionEventId must already hold the
// registered id, because its initial 0 is the number of WM_NULL. The result is that of the post,
// so zero means it was refused.
BOOL WinMsgHandler::postMotionEvent(HWND clientWindow, const MsgDtaStdData *sample) {
    // Posted, never sent: a slow or hung client never holds up the routing.
    return PostMessageA(clientWindow, mMotionEventId,
                        packMotion(sample->mX, sample->mY, sample->mZ),
                        static_cast<LPARAM>(packMotion(sample->mA, sample->mB, sample->mC)));
}

// Same event filter as writeMsg, but the result of the post is dropped, so a caller that must
// notice a dead window needs writeMsg.
void WinMsgHandler::postMotionEventIfNoEvent(HWND clientWindow, const MsgDtaStdData *sample) {
    if (sample->mEvent == NOTHING_CHANGED)
        postMotionEvent(clientWindow, sample);
}

// ---------------------------------------------------------------- the other driver's window

void WinMsgHandler::createSpaceWareDriverWindow() {
    WNDCLASSA wndClass{};
    wndClass.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    wndClass.lpfnWndProc = handleSpaceWareDriverWindowMsg;
    wndClass.hInstance = mHInstance;
    // mInstance and icon are taken as they are at this moment, so both should be set before the
    // call; a null icon makes Windows use its default one.
    wndClass.hIcon = mIconDevs;
    wndClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // Win32 takes a system colour as a brush when it is given as its index plus one.
    wndClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1));
    wndClass.lpszClassName = SPACEWARE_CLASS;
    // Registration also fails if the class still exists in this process, so a second creation
    // needs destroySpaceWareDriverWindow first. The box holds up the calling thread until it is
    // closed; afterwards the daemon goes on without this window.
    if (RegisterClassA(&wndClass) == 0) {
        MessageBoxA(nullptr,
                    "RegisterClass(SpaceWare Driver) failed.\nSome applications may not be "
                    "supported.",
                    "Error", MB_OK);
        return;
    }
    // Created without WS_VISIBLE, so other programs can find it by class or title while the user
    // sees nothing. It belongs to the calling thread, whose message loop has to serve it.
    mSpaceWareWindowHdl =
        CreateWindowExA(0, SPACEWARE_CLASS, SPACEWARE_TITLE,
                        WS_OVERLAPPEDWINDOW | WS_HSCROLL | WS_VSCROLL, SPACEWARE_X, SPACEWARE_Y,
                        SPACEWARE_WIDTH, SPACEWARE_HEIGHT, nullptr, nullptr, mHInstance, nullptr);
    if (mSpaceWareWindowHdl == nullptr) {
        MessageBoxA(nullptr,
                    "CreateWindow('SpaceWare Driver Window') failed.\nSome applications may not "
                    "be supported.",
                    "Error", MB_OK);
    }
}

// Must run on the thread that created the window, as DestroyWindow fails on any other. The window
// goes before its class, because a class with a window left can't be unregistered. A failed step
// is logged and the next one still runs.
void WinMsgHandler::destroySpaceWareDriverWindow() {
    if (!DestroyWindow(mSpaceWareWindowHdl)) {
        ZV_LOG(ERR, "WinMsgHandler", "destroySpaceWareDriverWindow")
            << "SpaceWareDriverWindow could not be destroyed! Error code: "
            << static_cast<int>(GetLastError()) << LOG_END;
    }
    if (!UnregisterClassA(SPACEWARE_CLASS, mHInstance)) {
        ZV_LOG(ERR, "WinMsgHandler", "destroySpaceWareDriverWindow")
            << "SpaceWareDriverWindow could not be unregistered! Error code: "
            << static_cast<int>(GetLastError()) << LOG_END;
    }
    // Cleared even if the destruction failed, so the old handle isn't used again.
    mSpaceWareWindowHdl = nullptr;
}

LRESULT CALLBACK WinMsgHandler::handleSpaceWareDriverWindowMsg(HWND window, UINT msgId,
                                                               WPARAM wParam, LPARAM lParam) {
    ZV_LOG(TRC, "WinMsgHandler", "handleSpaceWareDriverWindowMsg")
        << "msgId: " << static_cast<int>(msgId) << ", wParam: " << wParam << ", lParam: " << lParam
        << LOG_END;
    // The default answer matters even for a window that does nothing: without its nonzero reply to
    // WM_NCCREATE the creation itself would fail.
    return DefWindowProcA(window, msgId, wParam, lParam);
}

// ---------------------------------------------------------------- power

void WinMsgHandler::handlePowerSuspendEvent() {
    // The devices are suspended within this call, so the handler returns only after
    // powerSuspendDevices has; the resume, in contrast, only leaves a flag behind.
    ZV_LOG(TRC, "WinMsgHandler", "handlePowerSuspendEvent") << "Doing power suspend ..." << LOG_END;
    if (gDaemon != nullptr)
        gDaemon->powerSuspendDevices();
    ZV_LOG(TRC, "WinMsgHandler", "handlePowerSuspendEvent")
        << "Doing power suspend ended." << LOG_END;
}

void WinMsgHandler::handlePowerResumeEvent() {
    ZV_LOG(TRC, "WinMsgHandler", "handlePowerResumeEvent") << "Doing power resume ..." << LOG_END;
    // The checking thread removes every device and then finds them again.
    if (gDaemon != nullptr)
        gDaemon->mIsToRemoveAllDevs = true;
    ZV_LOG(TRC, "WinMsgHandler", "handlePowerResumeEvent")
        << "Doing power resume ended." << LOG_END;
}
