// Test control of the shell services: the tray icons of the desktop and
// their clicks, scripted menu choices and the record of shown menus, and
// power and session events. Never used by product code; zv_desktop drives
// the same calls.
#pragma once
#include "zvplat/win_shell.h"
#include <string>
#include <vector>

namespace zvplat {

// The description of an icon made by ExtractIconExA ("zv_daemon.2.ico 16x16"),
// "" for null or a destroyed icon.
std::string iconDescription(HICON icon);

// ---- tray icons of every process on the desktop ----
struct TrayIconState {
    long pid = 0;
    DWORD window = 0;  // the owner window's handle
    UINT id = 0;
    UINT flags = 0;
    UINT callbackMessage = 0;
    std::string icon;  // the icon's description ("zv_daemon.2.ico 16x16"), "" for none
    std::string tip;
};
std::vector<TrayIconState> trayIcons();

enum class TrayClick {
    Left,
    Right,
    Double
};
// Name of a click ("left", "right", "double") and back; false when unknown.
const char *trayClickName(TrayClick click);
bool trayClickOf(const std::string &name, TrayClick &click);
// Posts the mouse messages of the click to the owner of the icon (window and
// id; window 0 takes the only icon, or the first): a left click is button
// down and up, a right click the same with the right button, a double click
// down, up, double click and up. False when there is no such icon or a
// posting failed.
bool clickTrayIcon(TrayClick click, DWORD window = 0, UINT id = 0);

// ---- popup menus ----
struct MenuItemRecord {
    UINT id = 0;
    std::string text;
    UINT flags = 0;  // MF_SEPARATOR, MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_POPUP
    bool isDefault = false;
    std::vector<MenuItemRecord> items;  // of a popup item
};
struct ShownMenu {
    std::string id;  // "<pid>.<number>"
    long pid = 0;
    DWORD owner = 0;
    UINT flags = 0;  // the TPM_ flags
    int x = 0;
    int y = 0;
    std::vector<MenuItemRecord> items;
    UINT chosen = 0;     // 0: closed without a choice
    std::string choice;  // the choice as given ("id 27704", "text Stop"), "" when none
    std::string source;  // "control", "desktop", or "" when nothing was chosen
};
// A choice for the next menu, or for the one open now: "id <n>" or "text <item text>"
// (the text compares without its '&' marks). A choice that names no enabled
// item closes the menu without a command.
struct MenuChoice {
    bool isById = true;
    UINT id = 0;
    std::string text;
    std::string line() const;
    static bool parse(const std::string &line, MenuChoice &choice);
};
// In this process, taken before the desktop's choices.
void chooseMenuItem(const MenuChoice &choice);
// In the desktop folder, for the next or open menu of any process.
bool queueDesktopMenuChoice(const MenuChoice &choice);
// How long a menu without a choice stays open waiting for one (then it closes
// with nothing chosen); INFINITE_WAIT waits for ever. Without this call
// ZV_MENU_WAIT_MS decides ("inf" or a number), else 0.
void setMenuWait(DWORD ms);
// Menus shown by this process since the last reset, in order, with what was chosen.
std::vector<ShownMenu> shownMenus();
// Menus open now in any process of the desktop.
std::vector<ShownMenu> openMenus();
// Forgets this process's choices, records and menu wait, and the desktop's queued choices.
void resetShellRecords();

// ---- power and session ----
// Sends WM_POWERBROADCAST with the code to every top-level window of the
// desktop; the number of windows reached.
int sendPowerEvent(WPARAM pbtCode);
// Sends WM_QUERYENDSESSION to every top-level window (when isQueryFirst), then
// WM_ENDSESSION with TRUE when all agreed (or no query), else FALSE.
// lParam is passed to both. The number of windows reached by WM_ENDSESSION.
int sendEndSession(bool isQueryFirst, LPARAM lParam);
// Power event names: "suspend", "resume", "resume-critical", "resume-standby",
// "resume-auto", "status", "query-suspend"; false when unknown.
bool powerEventOf(const std::string &name, WPARAM &code);

}  // namespace zvplat
