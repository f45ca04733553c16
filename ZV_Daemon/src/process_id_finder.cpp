/*
 * Tests whether the window in front carries one of the suite's own titles: the three named tests
 * each hand a title constant to one shared substring match, which asks the system anew at every
 * call.
 */
#include "process_id_finder.h"

#include "logging.h"

namespace ProcessIdFinder {

namespace {
// The longest window text looked at.
constexpr int TITLE_BUF_SIZE = 260;
}  // namespace

bool isWindowTitleInForeground(const std::string &title) {
    char text[TITLE_BUF_SIZE] = {};
    if (GetWindowTextA(GetForegroundWindow(), text, TITLE_BUF_SIZE) == 0)
        return false;
    // Part of the text is enough: "ZV Panel" is found in "ZV Panel 2".
    bool isInFg = std::string(text).find(title) != std::string::npos;
    ZV_LOG(TMP, "ProcessIdFinder", "isWindowTitleInForeground")
        << "'" << title << "' in foreground: " << (isInFg ? 1 : 0) << LOG_END;
    return isInFg;
}

bool isControlPanelInForeground() {
    return isWindowTitleInForeground(controlPanelTitle);
}

bool isWheelFuncLauncherInForeground() {
    return isWindowTitleInForeground(wheelFuncLauncherTitle);
}

bool isKeyboardInForeground() {
    return isWindowTitleInForeground(keyboardTitle);
}

}  // namespace ProcessIdFinder
