// The foreground application as the checking thread asks for it on every
// pass: a window comparison while the same window stays in front, a process
// lookup when another one comes.
#include "logging.h"
#include "macro_handler.h"
#include "foreground_finder.h"
#include "util.h"
#include "win_msg_handler.h"

namespace {

// The send mode that follows the window under the mouse.
constexpr int SEND_MODE_UNDER_MOUSE = 2;

std::string handleText(HWND window) {
    return Util::toString(static_cast<const void *>(window));
}

}  // namespace

std::string WinMsgHandler::getFgApplId(const std::string &oldId, bool isForced, int &pid,
                                       bool &isGuiInFg, const std::string &remoteSoftware,
                                       bool &isRmtSftwInFg, std::string &exePath, int sendMode,
                                       const std::string &xtopId) {
    isGuiInFg = false;
    HWND window =
        sendMode == SEND_MODE_UNDER_MOUSE ? getTopLevelWindowUnderMouse() : GetForegroundWindow();
    if (window == mLastFgWindowHdl && !isForced)
        return oldId;

    ZV_LOG(TRC, "WinMsgHandler", "getFgApplId")
        << "======> New foreground window handle detected - winHdl: " << handleText(window)
        << ", mLastFgWindowHdl: " << handleText(mLastFgWindowHdl) << LOG_END;
    const std::string id = ProcessIdFinder::getForeignProcessIdStr(
        window, "unknown", pid, exePath, xtopId, remoteSoftware, isRmtSftwInFg);
    ZV_LOG(TRC, "WinMsgHandler", "getFgApplId")
        << "fgApplId: '" << id << "', oldId: '" << oldId << "', pid: " << pid
        << ", winHdl: " << handleText(window)
        << ", controlPanelTitle: " << ProcessIdFinder::controlPanelTitle << LOG_END;

    std::string result = oldId;
    if (id == ProcessIdFinder::controlPanelTitle) {
        isGuiInFg = true;
    } else {
        result = id;
        curFgWindowHdl = window;
        // The window the macro player brings back to the front.
        MacroHandler::sCurFgWindowHdl = window;
    }
    mLastFgWindowHdl = window;
    ZV_LOG(TRC, "WinMsgHandler", "getFgApplId")
        << "Expensive process ID: '" << result << "'." << LOG_END;
    return result;
}
