// The tray icons of the desktop: one state file per icon in the "tray"
// folder of the desktop, named by its window and id, so that every process
// of the user and zv_desktop see them; a click posts the icon's callback
// message to its window.
#include "shell_icon.h"
#include "box_wait.h"
#include "zvplat/desk_files.h"
#include "zvplat/shell_control.h"
#include "zvplat/user_folder.h"
#include "zvplat/win_system.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

namespace fs = std::filesystem;

namespace {

// The smallest record a caller may pass: the fields up to a 64-byte tip.
constexpr DWORD kMinRecordSize = 88;

std::string trayDir(const std::string &desktop) {
    return desktop + "/tray";
}

std::string handleText(HWND window) {
    return std::to_string(static_cast<DWORD>(reinterpret_cast<uintptr_t>(window)));
}

std::string iconPath(const std::string &desktop, HWND window, UINT id) {
    return trayDir(desktop) + "/" + handleText(window) + "." + std::to_string(id);
}

UINT number(zvplat::StateRecord &record, const char *key) {
    return static_cast<UINT>(std::strtoul(record[key].c_str(), nullptr, 10));
}

// Copies the fields that the flags name into the stored record.
void applyFields(zvplat::StateRecord &record, const NOTIFYICONDATAA &data) {
    UINT flags = number(record, "flags") | data.uFlags;
    record["flags"] = std::to_string(flags & (NIF_MESSAGE | NIF_ICON | NIF_TIP));
    if (data.uFlags & NIF_MESSAGE)
        record["callback"] = std::to_string(data.uCallbackMessage);
    if (data.uFlags & NIF_ICON)
        record["icon"] = zvplat::iconDescription(data.hIcon);
    if (data.uFlags & NIF_TIP)
        record["tip"] = std::string(data.szTip, strnlen(data.szTip, sizeof data.szTip));
}

bool postClick(const zvplat::TrayIconState &icon, const std::vector<UINT> &mouseMessages) {
    HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(icon.window));
    for (UINT mouse : mouseMessages) {
        if (!PostMessageA(window, icon.callbackMessage, icon.id, static_cast<LPARAM>(mouse)))
            return false;
    }
    return true;
}

// This process's icons as it last set them, by file name: a desktop folder
// made anew gets them again.
std::mutex gOwnIconsMutex;
std::map<std::string, zvplat::StateRecord> gOwnIcons;

void republishIcons(const std::string &desktop) {
    if (desktop != zvplat::desktopDir())
        return;
    std::map<std::string, zvplat::StateRecord> icons;
    {
        std::lock_guard<std::mutex> lock(gOwnIconsMutex);
        icons = gOwnIcons;
    }
    std::error_code ec;
    fs::create_directories(trayDir(desktop), ec);
    for (const auto &[name, record] : icons)
        zvplat::writeStateRecord(trayDir(desktop) + "/" + name, record);
}

void noteOwnIcon(const std::string &path, const zvplat::StateRecord *record) {
    static std::once_flag hooked;
    // Through a lambda: a plain function pointer in the std::function would
    // give its function type a typeinfo that the libraries would export.
    std::call_once(hooked, [] {
        zvplat::addFolderRetakenHook([](const std::string &dir) { republishIcons(dir); });
    });
    const std::string name = fs::path(path).filename().string();
    std::lock_guard<std::mutex> lock(gOwnIconsMutex);
    if (record != nullptr)
        gOwnIcons[name] = *record;
    else
        gOwnIcons.erase(name);
}

}  // namespace

BOOL Shell_NotifyIconA(DWORD dwMessage, PNOTIFYICONDATAA lpData) {
    zvplat::installBoxWaitHooks();
    if (lpData == nullptr || lpData->cbSize < kMinRecordSize || !IsWindow(lpData->hWnd)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string desktop = zvplat::desktopDir();
    if (desktop.empty())
        return FALSE;
    std::error_code ec;
    fs::create_directories(trayDir(desktop), ec);
    std::string path = iconPath(desktop, lpData->hWnd, lpData->uID);
    bool exists = fs::exists(path, ec);
    switch (dwMessage) {
        case NIM_ADD:
        case NIM_MODIFY: {
            if (exists != (dwMessage == NIM_MODIFY))
                return FALSE;
            zvplat::StateRecord record =
                exists ? zvplat::readStateRecord(path) : zvplat::StateRecord{};
            record["pid"] = std::to_string(::getpid());
            record["window"] = handleText(lpData->hWnd);
            record["id"] = std::to_string(lpData->uID);
            applyFields(record, *lpData);
            if (!zvplat::writeStateRecord(path, record))
                return FALSE;
            noteOwnIcon(path, &record);
            return TRUE;
        }
        case NIM_DELETE:
            noteOwnIcon(path, nullptr);
            return zvplat::removeStateRecord(path) ? TRUE : FALSE;
        case NIM_SETFOCUS:
        case NIM_SETVERSION: return exists ? TRUE : FALSE;
        default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
    }
}

namespace zvplat {

std::vector<TrayIconState> trayIcons() {
    std::vector<TrayIconState> icons;
    std::string desktop = desktopDir();
    if (desktop.empty())
        return icons;
    for (auto &[name, record] : readLiveStateRecords(trayDir(desktop))) {
        TrayIconState icon;
        icon.pid = std::atol(record["pid"].c_str());
        icon.window = number(record, "window");
        icon.id = number(record, "id");
        icon.flags = number(record, "flags");
        icon.callbackMessage = number(record, "callback");
        icon.icon = record["icon"];
        icon.tip = record["tip"];
        icons.push_back(icon);
    }
    return icons;
}

namespace {
struct ClickName {
    TrayClick click;
    const char *name;
};
const ClickName kClickNames[] = {
    {TrayClick::Left, "left"}, {TrayClick::Right, "right"}, {TrayClick::Double, "double"}};
}  // namespace

const char *trayClickName(TrayClick click) {
    for (const auto &c : kClickNames) {
        if (c.click == click)
            return c.name;
    }
    return "";
}

bool trayClickOf(const std::string &name, TrayClick &click) {
    for (const auto &c : kClickNames) {
        if (name == c.name) {
            click = c.click;
            return true;
        }
    }
    return false;
}

bool clickTrayIcon(TrayClick click, DWORD window, UINT id) {
    for (const auto &icon : trayIcons()) {
        if (window != 0 && (icon.window != window || icon.id != id))
            continue;
        if (!(icon.flags & NIF_MESSAGE))
            return false;  // an icon without a callback hears no click
        switch (click) {
            case TrayClick::Left: return postClick(icon, {WM_LBUTTONDOWN, WM_LBUTTONUP});
            case TrayClick::Right: return postClick(icon, {WM_RBUTTONDOWN, WM_RBUTTONUP});
            case TrayClick::Double:
                return postClick(icon,
                                 {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP});
        }
    }
    return false;
}

}  // namespace zvplat
