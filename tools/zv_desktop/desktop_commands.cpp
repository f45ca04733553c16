/*
 * Carries out one command line against the desktop folder: it inspects windows, tray icons, menus
 * and message boxes, or acts on them. runCommand takes off a leading --desktop, answers requests
 * for help, checks that the folder is usable, then finds the command in the table that commands()
 * builds. That table also supplies the help text and the argument limits, which are checked before
 * a handler runs. Handlers get their arguments and both output streams through a Context and
 * return the exit code.
 */
#include "desktop_commands.h"

#include "arg_parse.h"

#include "zvplat/desktop_control.h"
#include "zvplat/input_control.h"
#include "zvplat/shell_control.h"
#include "zvplat/system_control.h"
#include "zvplat/desktop_control.h"

#include <cstdlib>
#include <functional>
#include <ostream>
#include <sstream>

namespace zvdesk {
namespace {

using Args = std::vector<std::string>;

// What a handler works with. The members are references, so the argument list and the streams must
// outlive the call; runCommand keeps them alive until the handler returns.
struct Context {
    const Args &args;  // the command's own arguments
    std::ostream &out;
    std::ostream &err;
};

// One row of the command table. name is matched exactly, while arguments and what are only printed
// in the help. runCommand enforces minArgs and maxArgs, so a handler may index its first minArgs
// arguments without a check but must test the size before it reads an optional one.
struct Command {
    const char *name;
    const char *arguments;
    const char *what;
    size_t minArgs;
    size_t maxArgs;
    std::function<int(Context &)> run;
};

// Accepts the text only if the number uses all of it: "12x" stops at the x and is refused. Base 0
// lets the prefix decide, so "0x1F" is 31 and "010" is octal 8. value may have been written even
// when the result is false.
bool parseNumber(const std::string &text, unsigned long long &value) {
    if (text.empty())
        return false;
    char *end = nullptr;
    value = std::strtoull(text.c_str(), &end, 0);
    return end != nullptr && *end == '\0';
}

// The signed counterpart of parseNumber, with the same rules, for an lParam such as "-1".
bool parseSigned(const std::string &text, long long &value) {
    if (text.empty())
        return false;
    char *end = nullptr;
    value = std::strtoll(text.c_str(), &end, 0);
    return end != nullptr && *end == '\0';
}

// A window: its handle (decimal or 0x hex), "class=NAME" or "title=NAME".
bool parseWindow(const std::string &text, HWND &window) {
    unsigned long long n = 0;
    // Both prefixes are 6 characters long, hence the + 6 in the two lookups. The prefixes are
    // tested before the number, and a number must fit in 32 bits.
    if (text.rfind("class=", 0) == 0)
        window = FindWindowA(text.c_str() + 6, nullptr);
    else if (text.rfind("title=", 0) == 0)
        window = FindWindowA(nullptr, text.c_str() + 6);
    else if (parseNumber(text, n) && n <= 0xFFFFFFFFull)
        window = reinterpret_cast<HWND>(static_cast<uintptr_t>(n));
    else
        return false;
    // A lookup without a match and the handle 0 both end as null and are refused. Another number
    // is accepted without asking whether such a window exists.
    return window != nullptr;
}

// A message: a number, or a name registered on the desktop.
bool parseMessage(const std::string &text, UINT &message) {
    unsigned long long n = 0;
    // "0x400" and "1024" both give message 1024. Text that is not a number is registered as a
    // name, which yields the same message number for each program of the desktop that registers
    // that name.
    if (parseNumber(text, n) && n <= 0xFFFFFFFFull) {
        message = static_cast<UINT>(n);
        return true;
    }
    message = RegisterWindowMessageA(text.c_str());
    return message != 0;
}

// The handle as a plain number for printing and for the tray call. A handle from the window list
// can be given back as a WINDOW argument, since parseWindow reads decimal.
unsigned long handleOf(HWND window) {
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window));
}

// Prints the reason and returns the exit code, so that a handler can report and leave in one
// return statement.
int failed(Context &c, const std::string &why) {
    c.err << "zv_desktop: " << why << std::endl;
    return kExitFailed;
}

// Like failed, but for arguments that make no sense: the help follows the reason, and the exit
// code tells the two cases apart.
int usageError(Context &c, const std::string &why) {
    c.err << "zv_desktop: " << why << "\n" << usageText();
    return kExitUsage;
}

int listWindows(Context &c) {
    // Read once before the loop, so all rows are compared with the same foreground window.
    HWND foreground = GetForegroundWindow();
    c.out << "handle\tpid\tthread\tvisible\tforeground\tclass\ttitle\n";
    for (const auto &w : zvplat::desktopWindows()) {
        // A window with a parent is a child window, and the list is of top-level ones.
        if (w.parent != nullptr)
            continue;
        c.out << handleOf(w.hwnd) << "\t" << w.processId << "\t" << w.threadId << "\t"
              << (w.isVisible ? 1 : 0) << "\t" << (w.hwnd == foreground ? 1 : 0) << "\t"
              << w.className << "\t" << w.title << "\n";
    }
    return kExitDone;
}

int setForeground(Context &c) {
    HWND window = nullptr;
    if (!parseWindow(c.args[0], window))
        return failed(c, "no window '" + c.args[0] + "'");
    return zvplat::setForegroundWindow(window) ? kExitDone
                                               : failed(c, "the foreground did not change");
}

int listTray(Context &c) {
    c.out << "window\tid\tpid\tcallback\ticon\ttip\n";
    for (const auto &icon : zvplat::trayIcons()) {
        c.out << icon.window << "\t" << icon.id << "\t" << icon.pid << "\t" << icon.callbackMessage
              << "\t" << icon.icon << "\t" << icon.tip << "\n";
    }
    return kExitDone;
}

// Arguments are checked from left to right before anything is clicked. Without WINDOW and ID both
// stay 0, which asks for the first icon; "click left 0x1F 2" asks for icon 2 of window 31.
int clickTray(Context &c) {
    zvplat::TrayClick click;
    if (!zvplat::trayClickOf(c.args[0], click))
        return usageError(c, "unknown click '" + c.args[0] + "' (left, right, double)");
    HWND window = nullptr;
    unsigned long long id = 0;
    if (c.args.size() > 1 && !parseWindow(c.args[1], window))
        return failed(c, "no window '" + c.args[1] + "'");
    if (c.args.size() > 2 && !parseNumber(c.args[2], id))
        return usageError(c, "icon id '" + c.args[2] + "' is not a number");
    if (!zvplat::clickTrayIcon(click, static_cast<DWORD>(handleOf(window)), static_cast<UINT>(id)))
        return failed(c, "no tray icon to click");
    return kExitDone;
}

void printItems(std::ostream &out, const std::vector<zvplat::MenuItemRecord> &items) {
    for (const auto &item : items) {
        out << "  ";
        // A separator has neither id nor text worth showing, so it is drawn as a rule and the rest
        // of the row is skipped.
        if (item.flags & MF_SEPARATOR) {
            out << "----\n";
            continue;
        }
        out << item.id << "\t" << item.text;
        // Either flag alone is enough for the mark. A checked item 5 named Grid prints as its id,
        // its text and "(checked)", parted by tabs.
        if (item.flags & (MF_GRAYED | MF_DISABLED))
            out << "\t(disabled)";
        if (item.flags & MF_CHECKED)
            out << "\t(checked)";
        out << "\n";
    }
}

int listMenus(Context &c) {
    for (const auto &menu : zvplat::openMenus()) {
        c.out << "menu " << menu.id << " owner " << menu.owner << " at " << menu.x << "," << menu.y
              << "\n";
        printItems(c.out, menu.items);
    }
    return kExitDone;
}

// Takes either an id or the word text followed by the item's text. The table allows one or two
// arguments for both forms, so the exact count is checked here: "choose 5 6" and "choose text" are
// usage errors.
int chooseItem(Context &c) {
    zvplat::MenuChoice choice;
    unsigned long long id = 0;
    if (c.args[0] == "text") {
        if (c.args.size() != 2)
            return usageError(c, "choose text needs one item text");
        choice.isById = false;
        // The item text must arrive as one argument, so a text with spaces has to be quoted in the
        // shell.
        choice.text = c.args[1];
    } else if (c.args.size() == 1 && parseNumber(c.args[0], id) && id != 0 && id <= 0xFFFFFFFFull) {
        // The id is known to be from 1 to 0xFFFFFFFF here, so the cast keeps its value.
        choice.id = static_cast<UINT>(id);
    } else {
        return usageError(c, "choose takes an item id or: text TEXT");
    }
    return zvplat::queueDesktopMenuChoice(choice) ? kExitDone
                                                  : failed(c, "desktop folder unusable");
}

int listBoxes(Context &c) {
    c.out << "box\tpid\tthread\ttype\tcaption\ttext\n";
    for (const auto &box : zvplat::openMsgBoxes()) {
        c.out << box.id << "\t" << box.pid << "\t" << box.threadId << "\t" << box.type << "\t"
              << box.caption << "\t" << box.text << "\n";
    }
    return kExitDone;
}

// IDYES, yes, 6 all name the same answer.
int answerOf(const std::string &text) {
    unsigned long long n = 0;
    // A number counts only if answerName has a name for it; otherwise the result is 0, which the
    // caller takes as no answer.
    if (parseNumber(text, n))
        return zvplat::answerName(static_cast<int>(n))[0] != '\0' ? static_cast<int>(n) : 0;
    // The first try puts ID in front: "yes" becomes "IDYES" and is found. "IDYES" becomes
    // "IDIDYES", which is not, so the second try cuts the added two letters off again and finds
    // "IDYES".
    std::string upper = "ID";
    for (char ch : text)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (int id = zvplat::answerId(upper))
        return id;
    return zvplat::answerId(upper.substr(2));
}

int answerBox(Context &c) {
    int answer = answerOf(c.args[0]);
    if (answer == 0)
        return usageError(c, "unknown answer '" + c.args[0] + "'");
    // An empty box name means that none was given, which leaves the answer to the open or the next
    // box.
    std::string box = c.args.size() > 1 ? c.args[1] : "";
    return zvplat::queueDesktopBoxAnswer(answer, box) ? kExitDone
                                                      : failed(c, "desktop folder unusable");
}

// Reads the arguments that post and send share. On false the error is already printed and code
// holds the exit code to return; on true window, message, wParam and lParam are all set.
bool parseMessageArgs(Context &c, HWND &window, UINT &message, WPARAM &wParam, LPARAM &lParam,
                      int &code) {
    unsigned long long w = 0;
    long long l = 0;
    if (!parseWindow(c.args[0], window)) {
        code = failed(c, "no window '" + c.args[0] + "'");
        return false;
    }
    // The size tests come first, so an omitted wParam or lParam is not read and stays 0. wParam is
    // read as unsigned and lParam as signed.
    if (!parseMessage(c.args[1], message) || (c.args.size() > 2 && !parseNumber(c.args[2], w)) ||
        (c.args.size() > 3 && !parseSigned(c.args[3], l))) {
        code = usageError(c, "bad message, wParam or lParam");
        return false;
    }
    wParam = static_cast<WPARAM>(w);
    lParam = static_cast<LPARAM>(l);
    return true;
}

int postMessage(Context &c) {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    int code = kExitDone;
    // The four variables have no value before this call and may be used only after it returns
    // true.
    if (!parseMessageArgs(c, window, message, wParam, lParam, code))
        return code;
    // Posting queues the message and does not wait for the window to handle it, so there is no
    // result to print.
    return PostMessageA(window, message, wParam, lParam) ? kExitDone : failed(c, "posting failed");
}

int sendMessage(Context &c) {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    int code = kExitDone;
    if (!parseMessageArgs(c, window, message, wParam, lParam, code))
        return code;
    // parseWindow accepts any nonzero handle number, and SendMessageA returns 0 for a window that
    // does not exist, which would look like a real result. This check keeps the two apart.
    if (!IsWindow(window))
        return failed(c, "no window '" + c.args[0] + "'");
    c.out << static_cast<long long>(SendMessageA(window, message, wParam, lParam)) << "\n";
    return kExitDone;
}

int sendPower(Context &c) {
    WPARAM code = 0;
    unsigned long long n = 0;
    // A number is taken as the event code as it stands; only other text is looked up as an event
    // name.
    if (parseNumber(c.args[0], n))
        code = static_cast<WPARAM>(n);
    else if (!zvplat::powerEventOf(c.args[0], code))
        return usageError(c, "unknown power event '" + c.args[0] + "'");
    c.out << zvplat::sendPowerEvent(code) << "\n";
    return kExitDone;
}

int endSession(Context &c) {
    bool isQuery = true;
    LPARAM lParam = 0;
    // The options may come in either order. An unknown one returns before anything is sent, so a
    // typing error does not end the session.
    for (const auto &a : c.args) {
        if (a == "--no-query")
            isQuery = false;
        else if (a == "--logoff")
            lParam = static_cast<LPARAM>(ENDSESSION_LOGOFF);
        else
            return usageError(c, "unknown option '" + a + "'");
    }
    c.out << zvplat::sendEndSession(isQuery, lParam) << "\n";
    return kExitDone;
}

// The input that every process of the desktop injected, oldest first, one
// journal line each.
int printJournal(Context &c) {
    for (const auto &record : zvplat::readInputJournal())
        c.out << zvplat::journalLine(record) << "\n";
    return kExitDone;
}

// The one list behind both the help and the dispatch: a new row makes a command known to both, and
// the help keeps the order of the rows. The table is static, so it is built at the first call and
// the returned reference stays valid.
const std::vector<Command> &commands() {
    static const std::vector<Command> table = {
        {"windows", "", "list the top-level windows", 0, 0, listWindows},
        {"foreground", "WINDOW", "make WINDOW the foreground window", 1, 1, setForeground},
        {"tray", "", "list the tray icons", 0, 0, listTray},
        {"click", "left|right|double [WINDOW [ID]]", "click a tray icon (the first, or WINDOW's)",
         1, 3, clickTray},
        {"menus", "", "list the open popup menus", 0, 0, listMenus},
        {"choose", "ID | text TEXT", "choose an item of the open or the next popup menu", 1, 2,
         chooseItem},
        {"boxes", "", "list the message boxes held open", 0, 0, listBoxes},
        {"answer", "ANSWER [BOX]", "answer the open or the next box (yes, IDYES, 6, ...)", 1, 2,
         answerBox},
        {"post", "WINDOW MESSAGE [WPARAM [LPARAM]]",
         "post a message (a number or a registered name)", 2, 4, postMessage},
        {"send", "WINDOW MESSAGE [WPARAM [LPARAM]]", "send a message and print the result", 2, 4,
         sendMessage},
        {"power", "EVENT",
         "send WM_POWERBROADCAST to every top-level window (suspend, resume, "
         "resume-critical, resume-standby, resume-auto, status, query-suspend or a number)",
         1, 1, sendPower},
        {"endsession", "[--no-query] [--logoff]",
         "send WM_QUERYENDSESSION, then WM_ENDSESSION, to every top-level window", 0, 2,
         endSession},
        {"journal", "", "print the input journal: what the desktop's processes injected", 0, 0,
         printJournal},
    };
    return table;
}

}  // namespace

std::string usageText() {
    std::ostringstream text;
    text << "usage: zv_desktop [--desktop DIR] COMMAND [ARGUMENTS]\n"
         << "WINDOW is a handle (decimal or 0x hex), class=NAME or title=NAME.\n"
         << "The desktop folder is DIR, else $ZV_DESKTOP_DIR, else the user's default.\n"
         << "Commands:\n";
    // The space after the name is left out for a command without arguments, so its help line has
    // no trailing blank.
    for (const auto &c : commands())
        text << "  " << c.name << (c.arguments[0] ? " " : "") << c.arguments << "\n      " << c.what
             << "\n";
    text << "Exit codes: 0 done, 1 failed (no such window, icon or folder), 2 usage error.\n";
    return text.str();
}

// The order of the steps matters: --desktop must be handled before desktopDir() is asked for, and
// help comes before that check so that it works without a usable folder.
int runCommand(const std::vector<std::string> &all, std::ostream &out, std::ostream &err) {
    // A copy, because the option and its value are removed below, leaving the command's name at
    // index 0.
    Args args = all;
    ArgParse::ArgReader reader("zv_desktop", args);
    // Only the first argument is looked at, so --desktop has to come before the command; after it,
    // the word is one of the command's own arguments.
    if (reader.next() && reader.is("--desktop")) {
        // A folder named here is one the user has made; a mistyped name is
        // refused rather than made.
        std::string dir;
        if (!reader.path(dir, ArgParse::PathKind::FOLDER))
            return reader.report(err);
        zvplat::setDesktopDir(args[1]);
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        (args.empty() ? err : out) << usageText();
        return args.empty() ? kExitUsage : kExitDone;
    }
    if (zvplat::desktopDir().empty()) {
        err << "zv_desktop: the desktop folder is not usable" << std::endl;
        return kExitFailed;
    }
    for (const auto &command : commands()) {
        if (args[0] != command.name)
            continue;
        // The arguments without the command's name, so a handler's args[0] is its first real
        // argument. "foreground class=Main" leaves one, "class=Main".
        Args rest(args.begin() + 1, args.end());
        Context context{rest, out, err};
        // Handlers rely on this check when they index their required arguments, so it has to stay
        // ahead of the call.
        if (rest.size() < command.minArgs || rest.size() > command.maxArgs)
            return usageError(context, std::string("wrong arguments for ") + command.name);
        return command.run(context);
    }
    // Reached only when no row of the table has this name, since a match returns from inside the
    // loop.
    err << "zv_desktop: unknown command '" << args[0] << "'\n" << usageText();
    return kExitUsage;
}

}  // namespace zvdesk
