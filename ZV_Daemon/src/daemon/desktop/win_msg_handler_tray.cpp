// The tray icon, its mouse events and its menu, and the version box. All of
// it runs on the main thread, except updateTrayIcon (the checking thread),
// which is one platform call and needs no lock.
#include <cstddef>
#include <fstream>

#include "daemon.h"
#include "logging.h"
#include "translation.h"
#include "util.h"
#include "win_msg_handler.h"

bool gIsVersionInfoShown = false;
bool gIsTrayDoubleClicked = false;

namespace {

constexpr const char *TRAY_TIP = "Zelvane Driver is running ...";

// The record up to and including its guid field, without the balloon icon.
constexpr DWORD TRAY_RECORD_SIZE = offsetof(NOTIFYICONDATAA, hBalloonIcon);

// The tray menu, top to bottom; a row without a text is a separator. The
// texts are translated for the user when the menu is made.
struct MenuRow {
    WPARAM mId;
    const char *mText;
};
constexpr MenuRow MENU_ROWS[] = {
    {WinMsgHandler::CMD_OPEN_CONTROL_PANEL, "Open Zelvane Panel"},
    {WinMsgHandler::CMD_STOP_DRIVER, "Stop Zelvane Driver"},
    {0, nullptr},
    {WinMsgHandler::CMD_SHOW_VERSION_INFO, "Show Version Info"},
};

void fillTrayRecord(NOTIFYICONDATAA &data, HWND window, UINT callbackMessage, HICON icon) {
    data = NOTIFYICONDATAA{};
    data.cbSize = TRAY_RECORD_SIZE;
    data.hWnd = window;
    data.uID = 0;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = callbackMessage;
    data.hIcon = icon;
    Util::strncpy0(data.szTip, TRAY_TIP, sizeof data.szTip);
}

// The first line of the build file without its line end; "unknown" when the
// file cannot be opened.
std::string readBuildNumber(const std::string &path) {
    std::ifstream in(path);
    if (!in) {
        ZV_LOG(ERR, "WinMsgHandler", "showVersionInfo")
            << "'" << path << "' could not be opened!" << LOG_END;
        return "unknown";
    }
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

}  // namespace

void WinMsgHandler::addTrayIcon() {
    fillTrayRecord(mTrayDataDevs, mComWindowHdl, mTaskBarEventId, mIconDevs);
    fillTrayRecord(mTrayDataNoDevs, mComWindowHdl, mTaskBarEventId, mIconNoDevs);
    // No device yet: the first check that finds one changes the image.
    Shell_NotifyIconA(NIM_ADD, &mTrayDataNoDevs);
}

void WinMsgHandler::updateTrayIcon(bool isDevicesPresent) {
    Shell_NotifyIconA(NIM_MODIFY, isDevicesPresent ? &mTrayDataDevs : &mTrayDataNoDevs);
}

void WinMsgHandler::removeTrayIcon() {
    if (gDaemon == nullptr)
        return;
    // Window and id name the icon, whichever image it shows.
    Shell_NotifyIconA(NIM_DELETE, &mTrayDataDevs);
    DestroyIcon(mIconDevs);
    DestroyIcon(mIconNoDevs);
    mIconDevs = nullptr;
    mIconNoDevs = nullptr;
}

void WinMsgHandler::handleTaskBarEvent(HWND window, WPARAM wParam, LPARAM mouseMessage) {
    ZV_LOG(INF, "WinMsgHandler", "handleTaskBarEvent")
        << "wParam: " << wParam << ", lParam: " << mouseMessage << LOG_END;
    switch (mouseMessage) {
        case WM_LBUTTONDBLCLK:
            // Toggled by the loop's next pass, through the command.
            PostMessageA(window, WM_COMMAND, CMD_OPEN_CONTROL_PANEL, 0);
            gIsTrayDoubleClicked = true;
            break;
        case WM_RBUTTONUP:
            if (gIsTrayDoubleClicked)
                gIsTrayDoubleClicked = false;
            else
                createContextMenu();
            break;
        case WM_MOUSEMOVE:
        case WM_RBUTTONDOWN: break;
        default:
            ZV_LOG(ERR, "WinMsgHandler", "handleTaskBarEvent")
                << "Unknown lParam: " << mouseMessage << LOG_END;
            break;
    }
}

void WinMsgHandler::createContextMenu() {
    HMENU menu = CreatePopupMenu();
    if (menu == nullptr) {
        ZV_LOG(ERR, "WinMsgHandler", "createContextMenu")
            << "Creating context menu failed!" << LOG_END;
        return;
    }
    for (const MenuRow &row : MENU_ROWS) {
        if (row.mText == nullptr)
            AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
        else
            AppendMenuA(menu, MF_STRING, row.mId, translate(row.mText, 0).c_str());
    }
    POINT cursor{};
    GetCursorPos(&cursor);
    // The menu closes when the user clicks elsewhere only if its owner is in front.
    SetForegroundWindow(mComWindowHdl);
    // The chosen item comes to the main window as WM_COMMAND with its id.
    TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RIGHTALIGN | TPM_BOTTOMALIGN, cursor.x, cursor.y, 0,
                   mComWindowHdl, nullptr);
    DestroyMenu(menu);
}

void WinMsgHandler::showVersionInfo() {
    if (gIsVersionInfoShown || gDaemon == nullptr)
        return;
    std::string build = readBuildNumber(Util::joinPath(gDaemon->mDaemonDir, "buildno.txt"));
    gIsVersionInfoShown = true;
    // The box serves the main thread's messages while it is open; a second
    // request meanwhile finds the flag set.
    std::string text = "Zelvane Driver Version " + gDaemon->mVersion + ", Build " + build;
    MessageBoxA(nullptr, text.c_str(), "Zelvane Driver", MB_OK);
    gIsVersionInfoShown = false;
}
