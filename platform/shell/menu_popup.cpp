// Popup menus. A shown menu takes its choice from this process's scripted
// choices, then from the desktop folder's queue ("menu_choices"), and while
// none is there it stays open (listed in the desktop's "menus" folder) up to
// the menu wait, serving its thread's messages.
#include "box_wait.h"
#include "zvplat/desk_files.h"
#include "zvplat/shell_control.h"
#include "zvplat/system_control.h"
#include "zvplat/user_folder.h"
#include "zvplat/win_system.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>

namespace fs = std::filesystem;

namespace {

// Keeps popup menus as heap objects whose address is the handle, and plays the part of the user
// when one is shown. TrackPopupMenu() copies the items into a record, tells the owner window, lets
// chooseFor() fetch a choice and match it to an item, then files the record and returns or posts
// the command. While it waits, OpenMenuEntry publishes the menu in the desktop folder, where
// openMenus() reads it. gMenuMutex is not recursive and is released before messages are sent or
// waited for, because a handler may call the menu functions.
struct MenuObject {
    std::vector<zvplat::MenuItemRecord> items;
    std::vector<HMENU> popups;  // per item: the submenu of a popup item, else null
};

std::mutex gMenuMutex;  // menus, choices, records
std::set<MenuObject *> gMenus;
std::deque<zvplat::MenuChoice> gChoices;
std::vector<zvplat::ShownMenu> gShown;
// Kept apart from gWaitMs because a wait of 0 is a valid setting.
bool gIsWaitSet = false;
DWORD gWaitMs = 0;
// Atomic because TrackPopupMenu() numbers its menus outside the mutex.
std::atomic<unsigned> gMenuCounter{0};

constexpr UINT kStateFlags = MF_GRAYED | MF_DISABLED | MF_CHECKED;

// Called with gMenuMutex held.
MenuObject *menuOf(HMENU menu) {
    // The pointer is only looked up, not followed, until the set confirms it, so a destroyed or
    // foreign handle gives null.
    auto *object = reinterpret_cast<MenuObject *>(menu);
    return gMenus.count(object) != 0 ? object : nullptr;
}

// The index of the item named by position or by command id (also in
// submenus, by command), or -1 with the menu it belongs to.
long findItem(MenuObject *menu, UINT item, bool isByPosition, MenuObject *&owner) {
    owner = menu;
    if (isByPosition)
        return item < menu->items.size() ? static_cast<long>(item) : -1;
    for (size_t i = 0; i < menu->items.size(); ++i) {
        // A popup item carries no command id of its own, so a search by command skips it and looks
        // into its submenu instead.
        if (!(menu->items[i].flags & MF_POPUP) && menu->items[i].id == item)
            return static_cast<long>(i);
        MenuObject *sub = menuOf(menu->popups[i]);
        if (sub != nullptr) {
            long found = findItem(sub, item, false, owner);
            if (found >= 0)
                return found;
            // The failed search has set owner to the submenu. It must name this menu again before
            // a later item here is returned.
            owner = menu;
        }
    }
    return -1;
}

BOOL insertItem(HMENU hMenu, long position, UINT flags, UINT_PTR id, LPCSTR text) {
    std::lock_guard<std::mutex> lock(gMenuMutex);
    MenuObject *menu = menuOf(hMenu);
    if (menu == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    zvplat::MenuItemRecord item;
    // Only the flags that describe an item are stored; those that say how to insert it are
    // dropped.
    item.flags = flags & (kStateFlags | MF_POPUP | MF_SEPARATOR);
    HMENU popup = nullptr;
    // For a popup item the id argument carries the submenu's handle.
    if (flags & MF_POPUP)
        popup = reinterpret_cast<HMENU>(id);
    else
        item.id = static_cast<UINT>(id);
    if (!(flags & MF_SEPARATOR) && text != nullptr)
        item.text = text;
    // A negative position or one past the end means append; AppendMenuA() passes -1 for that.
    if (position < 0 || position > static_cast<long>(menu->items.size()))
        position = static_cast<long>(menu->items.size());
    // Both vectors grow at the same place, since popups[i] must belong to items[i].
    menu->items.insert(menu->items.begin() + position, item);
    menu->popups.insert(menu->popups.begin() + position, popup);
    return TRUE;
}

// The items with their submenus filled in, as a record shows them.
std::vector<zvplat::MenuItemRecord> snapshot(MenuObject *menu, int depth = 0) {
    std::vector<zvplat::MenuItemRecord> items = menu->items;
    for (size_t i = 0; i < items.size(); ++i) {
        MenuObject *sub = menuOf(menu->popups[i]);
        // The depth limit ends the recursion when a menu has been put into itself, directly or
        // through others.
        if (sub != nullptr && depth < 8)
            items[i].items = snapshot(sub, depth + 1);
    }
    return items;
}

// Drops the "&" that marks an access key, so a choice of "Open" matches the item "&Open". Both
// sides of the comparison pass through here.
std::string withoutMarks(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c != '&')
            out += c;
    }
    return out;
}

// The id of the enabled command item that the choice names, 0 when none.
UINT resolve(const std::vector<zvplat::MenuItemRecord> &items, const zvplat::MenuChoice &choice) {
    for (const auto &item : items) {
        if (item.flags & MF_POPUP) {
            // Zero means that nothing in the submenu matched, and the search goes on with the next
            // item.
            if (UINT id = resolve(item.items, choice))
                return id;
            continue;
        }
        // A choice that names a greyed or disabled item finds nothing, as a user could not pick it
        // either.
        if (item.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED))
            continue;
        if (choice.isById ? item.id == choice.id
                          : withoutMarks(item.text) == withoutMarks(choice.text))
            return item.id;
    }
    return 0;
}

DWORD menuWaitMs() {
    {
        std::lock_guard<std::mutex> lock(gMenuMutex);
        // A wait given by setMenuWait() beats the environment variable, 0 included.
        if (gIsWaitSet)
            return gWaitMs;
    }
    const char *env = std::getenv("ZV_MENU_WAIT_MS");
    if (env == nullptr || *env == '\0')
        return 0;
    if (std::string(env) == "inf")
        return zvplat::INFINITE_WAIT;
    // Text that does not start with a number reads as 0, which means no waiting.
    return static_cast<DWORD>(std::strtoul(env, nullptr, 10));
}

std::string choicesPath(const std::string &desktop) {
    return desktop + "/menu_choices";
}

std::string menusDir(const std::string &desktop) {
    return desktop + "/menus";
}

// Takes the oldest choice, the process's own queue before the desktop's, and names its origin in
// source. chooseFor() calls it once at first and then again during the wait.
bool takeChoice(const std::string &desktop, zvplat::MenuChoice &choice, std::string &source) {
    {
        std::lock_guard<std::mutex> lock(gMenuMutex);
        if (!gChoices.empty()) {
            choice = gChoices.front();
            gChoices.pop_front();
            source = "control";
            return true;
        }
    }
    std::string line;
    // The mutex is already released, so the file queue is read without holding up other menu
    // calls. A line that parse() refuses counts as no choice.
    if (!desktop.empty() && zvplat::queueTake(choicesPath(desktop), line) &&
        zvplat::MenuChoice::parse(line, choice)) {
        source = "desktop";
        return true;
    }
    return false;
}

// Items as one line of a state file: "id|flags|text" separated by tabs.
std::string itemsLine(const std::vector<zvplat::MenuItemRecord> &items) {
    // Only this level is written, without the submenus. A checked item 5 named Bold gives
    // "5|8|Bold".
    std::string line;
    for (const auto &item : items) {
        if (!line.empty())
            line += '\t';
        line += std::to_string(item.id) + "|" + std::to_string(item.flags) + "|" + item.text;
    }
    return line;
}

// Reads back what itemsLine() wrote.
std::vector<zvplat::MenuItemRecord> itemsOfLine(const std::string &line) {
    std::vector<zvplat::MenuItemRecord> items;
    size_t start = 0;
    while (start < line.size()) {
        size_t end = line.find('\t', start);
        std::string field = line.substr(start, end == std::string::npos ? end : end - start);
        size_t a = field.find('|');
        // Only the first two bars separate fields, so "7|0|a|b" gives the text "a|b".
        size_t b = a == std::string::npos ? a : field.find('|', a + 1);
        // A field with fewer than two bars is left out.
        if (b != std::string::npos) {
            zvplat::MenuItemRecord item;
            item.id = static_cast<UINT>(std::strtoul(field.c_str(), nullptr, 10));
            item.flags = static_cast<UINT>(std::strtoul(field.c_str() + a + 1, nullptr, 10));
            item.text = field.substr(b + 1);
            items.push_back(item);
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return items;
}

// The menu's entry in the desktop folder while it waits for its choice.
class OpenMenuEntry {
public:
    OpenMenuEntry(const std::string &desktop, const zvplat::ShownMenu &menu) {
        // Without a desktop folder mPath stays empty, and the destructor then has nothing to
        // remove.
        if (desktop.empty())
            return;
        std::error_code ec;
        fs::create_directories(menusDir(desktop), ec);
        // The file name is the menu's id, which openMenus() takes back from it.
        mPath = menusDir(desktop) + "/" + menu.id;
        zvplat::writeStateRecord(mPath, {{"pid", std::to_string(menu.pid)},
                                         {"owner", std::to_string(menu.owner)},
                                         {"flags", std::to_string(menu.flags)},
                                         {"x", std::to_string(menu.x)},
                                         {"y", std::to_string(menu.y)},
                                         {"items", itemsLine(menu.items)}});
    }
    ~OpenMenuEntry() {
        if (!mPath.empty())
            zvplat::removeStateRecord(mPath);
    }
    // A copy would remove the record while the first object still stands for an open menu.
    OpenMenuEntry(const OpenMenuEntry &) = delete;
    OpenMenuEntry &operator=(const OpenMenuEntry &) = delete;

private:
    std::string mPath;
};

void notify(HWND owner, UINT flags, UINT message, WPARAM wParam) {
    // SendMessageA returns only after the window has handled the message, so the owner has seen
    // the opening messages before a choice is looked for.
    if (!(flags & TPM_NONOTIFY))
        SendMessageA(owner, message, wParam, 0);
}

// Waits for the choice of a shown menu; fills chosen, choice and source.
void chooseFor(zvplat::ShownMenu &shown) {
    std::string desktop = zvplat::desktopDir();
    zvplat::MenuChoice choice;
    std::string source;
    // Tried once before any waiting: a choice that is already queued is used without the menu
    // being listed as open.
    bool isTaken = takeChoice(desktop, choice, source);
    if (!isTaken) {
        DWORD ms = menuWaitMs();
        // With a wait of 0 the menu closes at once and nothing is chosen.
        if (ms != 0) {
            // Lives as long as this block, so the listing goes away when the wait ends, with or
            // without a choice.
            OpenMenuEntry entry(desktop, shown);
            isTaken =
                zvplat::waitForTake([&]() { return takeChoice(desktop, choice, source); }, ms);
        }
    }
    if (!isTaken)
        return;
    // Recorded even when resolve() then returns 0. The record thus tells a choice that matched no
    // enabled item from no choice at all.
    shown.choice = choice.line();
    shown.source = source;
    shown.chosen = resolve(shown.items, choice);
}

}  // namespace

namespace zvplat {

// The form kept in the desktop queue, such as "id 12" or "text Open"; parse() reads the same two
// forms.
std::string MenuChoice::line() const {
    return isById ? "id " + std::to_string(id) : "text " + text;
}

bool MenuChoice::parse(const std::string &line, MenuChoice &choice) {
    if (line.rfind("id ", 0) == 0) {
        choice.isById = true;
        choice.id = static_cast<UINT>(std::strtoul(line.c_str() + 3, nullptr, 10));
        // Id 0 is refused, since 0 stands for "nothing chosen" elsewhere. The choice may have been
        // partly filled when false comes back.
        return choice.id != 0;
    }
    if (line.rfind("text ", 0) == 0) {
        choice.isById = false;
        choice.text = line.substr(5);
        return true;
    }
    return false;
}

void chooseMenuItem(const MenuChoice &choice) {
    std::lock_guard<std::mutex> lock(gMenuMutex);
    // Choices are used in the order given, and one may be queued before its menu is shown.
    gChoices.push_back(choice);
}

// Goes through the desktop folder and so can reach a menu of another process that shares it; false
// when there is no such folder.
bool queueDesktopMenuChoice(const MenuChoice &choice) {
    std::string desktop = desktopDir();
    return !desktop.empty() && queueAppend(choicesPath(desktop), choice.line());
}

// Holds until resetShellRecords(), after which the environment variable counts again.
void setMenuWait(DWORD ms) {
    std::lock_guard<std::mutex> lock(gMenuMutex);
    gIsWaitSet = true;
    gWaitMs = ms;
}

std::vector<ShownMenu> shownMenus() {
    std::lock_guard<std::mutex> lock(gMenuMutex);
    return gShown;
}

std::vector<ShownMenu> openMenus() {
    std::vector<ShownMenu> menus;
    std::string desktop = desktopDir();
    if (desktop.empty())
        return menus;
    // Each record holds the fields that OpenMenuEntry wrote; a number that is missing or
    // unreadable becomes 0.
    for (auto &[name, record] : readLiveStateRecords(menusDir(desktop))) {
        ShownMenu menu;
        menu.id = name;
        menu.pid = std::atol(record["pid"].c_str());
        menu.owner = static_cast<DWORD>(std::strtoul(record["owner"].c_str(), nullptr, 10));
        menu.flags = static_cast<UINT>(std::strtoul(record["flags"].c_str(), nullptr, 10));
        menu.x = std::atoi(record["x"].c_str());
        menu.y = std::atoi(record["y"].c_str());
        menu.items = itemsOfLine(record["items"]);
        menus.push_back(menu);
    }
    return menus;
}

void resetShellRecords() {
    {
        std::lock_guard<std::mutex> lock(gMenuMutex);
        // The menus themselves stay: handles are still valid after a reset.
        gChoices.clear();
        gShown.clear();
        gIsWaitSet = false;
        gWaitMs = 0;
    }
    // The desktop queue is cleared as well, or a leftover choice would answer the next menu shown.
    std::string desktop = desktopDir();
    if (!desktop.empty())
        queueClear(choicesPath(desktop));
}

}  // namespace zvplat

HMENU CreatePopupMenu() {
    auto *menu = new MenuObject;
    std::lock_guard<std::mutex> lock(gMenuMutex);
    gMenus.insert(menu);
    return reinterpret_cast<HMENU>(menu);
}

BOOL DestroyMenu(HMENU hMenu) {
    std::vector<HMENU> popups;
    {
        std::lock_guard<std::mutex> lock(gMenuMutex);
        MenuObject *menu = menuOf(hMenu);
        if (menu == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // Unregistered before it is freed, so a later use of the handle is refused by menuOf().
        gMenus.erase(menu);
        // Copied out because the object is deleted on the next line and the submenus can only be
        // destroyed once the lock is released.
        popups = menu->popups;
        delete menu;
    }
    // A menu owns the submenus of its popup items.
    for (HMENU popup : popups) {
        // The result is ignored: a submenu that was already destroyed by hand is simply refused.
        if (popup != nullptr)
            DestroyMenu(popup);
    }
    return TRUE;
}

BOOL AppendMenuA(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem) {
    return insertItem(hMenu, -1, uFlags, uIDNewItem, lpNewItem);
}

BOOL InsertMenuA(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem) {
    long position = -1;
    if (uFlags & MF_BYPOSITION) {
        // The largest value asks for the end of the menu.
        position = uPosition == 0xFFFFFFFF ? -1 : static_cast<long>(uPosition);
    } else {
        // Held only for the search, because insertItem() takes the same mutex itself.
        std::lock_guard<std::mutex> lock(gMenuMutex);
        MenuObject *menu = menuOf(hMenu);
        MenuObject *owner = nullptr;
        // By command the new item goes before the item with that id.
        if (menu != nullptr && (position = findItem(menu, uPosition, false, owner)) >= 0 &&
            owner != menu)
            position = -1;
    }
    // An id that was not found, or only in a submenu, leaves -1 and the item is appended to hMenu.
    // insertItem() looks up the handle and bounds the position again, since the menu may have
    // changed while the mutex was free.
    return insertItem(hMenu, position, uFlags & ~static_cast<UINT>(MF_BYPOSITION), uIDNewItem,
                      lpNewItem);
}

int GetMenuItemCount(HMENU hMenu) {
    std::lock_guard<std::mutex> lock(gMenuMutex);
    MenuObject *menu = menuOf(hMenu);
    return menu == nullptr ? -1 : static_cast<int>(menu->items.size());
}

BOOL SetMenuDefaultItem(HMENU hMenu, UINT uItem, UINT fByPos) {
    std::lock_guard<std::mutex> lock(gMenuMutex);
    MenuObject *menu = menuOf(hMenu);
    if (menu == nullptr)
        return FALSE;
    // Cleared first, because a menu has at most one default item. A failed lookup below therefore
    // leaves it with none.
    for (auto &item : menu->items)
        item.isDefault = false;
    if (uItem == 0xFFFFFFFF)
        return TRUE;  // no default item
    MenuObject *owner = nullptr;
    long index = findItem(menu, uItem, fByPos != 0, owner);
    // An item found in a submenu does not count; the default must belong to this menu itself.
    if (index < 0 || owner != menu)
        return FALSE;
    menu->items[static_cast<size_t>(index)].isDefault = true;
    return TRUE;
}

namespace {
// Replaces the item's flags within mask; the previous flags within mask, or -1.
long changeFlags(HMENU hMenu, UINT item, UINT change, UINT mask) {
    std::lock_guard<std::mutex> lock(gMenuMutex);
    MenuObject *menu = menuOf(hMenu);
    if (menu == nullptr)
        return -1;
    MenuObject *owner = nullptr;
    // The caller's flags also say how item is meant: as a position when MF_BYPOSITION is set, else
    // as a command id.
    long index = findItem(menu, item, (change & MF_BYPOSITION) != 0, owner);
    if (index < 0)
        return -1;
    // Taken from owner, since a search by command may have found the item in a submenu.
    UINT &flags = owner->items[static_cast<size_t>(index)].flags;
    UINT previous = flags & mask;
    // Bits outside mask survive. Enabling a checked and greyed item (flags 9, mask 3, change 0)
    // leaves 8 and returns 1.
    flags = (flags & ~mask) | (change & mask);
    return previous;
}
}  // namespace

BOOL EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable) {
    // Returns the former enable bits, 0 for an item that was enabled, and -1 when it is not found.
    return static_cast<BOOL>(changeFlags(hMenu, uIDEnableItem, uEnable, MF_GRAYED | MF_DISABLED));
}

DWORD CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck) {
    // A missing item gives -1, which the caller sees as 0xFFFFFFFF.
    return static_cast<DWORD>(changeFlags(hMenu, uIDCheckItem, uCheck, MF_CHECKED));
}

BOOL TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int, HWND hWnd, const RECT *) {
    zvplat::installBoxWaitHooks();
    zvplat::ShownMenu shown;
    {
        std::lock_guard<std::mutex> lock(gMenuMutex);
        MenuObject *menu = menuOf(hMenu);
        if (menu == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // Copied under the mutex, so the record stays whole even if a message handler destroys the
        // menu while it is shown.
        shown.items = snapshot(menu);
    }
    if (!IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Process id and counter, as in "4711.3", keep the names of menus apart between processes and
    // within one.
    shown.id = std::to_string(::getpid()) + "." + std::to_string(++gMenuCounter);
    shown.pid = ::getpid();
    shown.owner = static_cast<DWORD>(reinterpret_cast<uintptr_t>(hWnd));
    shown.flags = uFlags;
    shown.x = x;
    shown.y = y;
    notify(hWnd, uFlags, WM_ENTERMENULOOP, TRUE);
    notify(hWnd, uFlags, WM_INITMENU, reinterpret_cast<WPARAM>(hMenu));
    notify(hWnd, uFlags, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(hMenu));
    chooseFor(shown);
    notify(hWnd, uFlags, WM_EXITMENULOOP, TRUE);
    {
        // Filed after the closing message, so shownMenus() lists a menu only once it is over.
        std::lock_guard<std::mutex> lock(gMenuMutex);
        gShown.push_back(shown);
    }
    // The caller gets the id itself, 0 for no choice, and no WM_COMMAND is posted.
    if (uFlags & TPM_RETURNCMD)
        return static_cast<BOOL>(shown.chosen);
    // Posted rather than sent, so the command waits in the queue until the window's thread next
    // fetches messages.
    if (shown.chosen != 0)
        PostMessageA(hWnd, WM_COMMAND, shown.chosen, 0);
    return TRUE;
}

BOOL TrackPopupMenuEx(HMENU hMenu, UINT uFlags, int x, int y, HWND hWnd, LPTPMPARAMS lptpm) {
    // The excluded rectangle is handed on, but TrackPopupMenu() leaves that parameter unnamed and
    // does not use it.
    return TrackPopupMenu(hMenu, uFlags, x, y, 0, hWnd,
                          lptpm != nullptr ? &lptpm->rcExclude : nullptr);
}
