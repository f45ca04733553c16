// Message boxes without a screen. The answer comes, in this order, from the
// test control, from an answer queued in the desktop folder (zv_desktop), from
// whoever answers a box held open (when holding is on), from
// ZV_MSGBOX_ANSWERS (a comma list used one entry per box), from the terminal
// when standard input is one, and otherwise the box goes to standard error and
// takes its most cautious button. While a box waits, the window family's hook
// keeps its thread serving window messages. Beeps are recorded only.
//
// The terminal is read with the system's read, never through the C library's
// standard input: a reader blocked there holds that stream's lock, and a
// stopping process that flushes its streams would wait for the user.
// closeTerminalBoxes() ends every such wait with the cautious answer.
#include "zvplat/system_control.h"
#include "zvplat/process_stop.h"

#include "box_desktop.h"
#include "process_objects.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::mutex gMutex;          // the records, the scripted answers and the hooks
std::mutex gTerminalMutex;  // one box at a time on the terminal, as the user would see them
zvplat::MsgBoxHooks gHooks;
std::deque<int> gAnswers;
std::vector<zvplat::MsgBoxRecord> gBoxes;
std::vector<zvplat::BeepRecord> gBeeps;
size_t gEnvIndex = 0;
int gTerminalOverride = -1;

// Raised for good by closeTerminalBoxes(); the pipe wakes a reader that
// waits, and is never drained, so that every later wait sees it at once.
std::atomic<bool> gIsTerminalClosed{false};
int gClosePipe[2] = {-1, -1};

bool openClosePipe() {
    static const bool isOpen = ::pipe2(gClosePipe, O_CLOEXEC | O_NONBLOCK) == 0;
    return isOpen;
}

struct AnswerName {
    int id;
    const char *name;
};
const AnswerName kAnswerNames[] = {
    {IDOK, "IDOK"},         {IDCANCEL, "IDCANCEL"}, {IDABORT, "IDABORT"}, {IDRETRY, "IDRETRY"},
    {IDIGNORE, "IDIGNORE"}, {IDYES, "IDYES"},       {IDNO, "IDNO"}};

std::string trimmed(const std::string &s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return std::string();
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// The buttons of a box, each with the key that answers it on the terminal.
struct Button {
    int id;
    const char *label;
    char key;
};

std::vector<Button> buttonsOf(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL: return {{IDOK, "OK", 'o'}, {IDCANCEL, "Cancel", 'c'}};
        case MB_ABORTRETRYIGNORE:
            return {{IDABORT, "Abort", 'a'}, {IDRETRY, "Retry", 'r'}, {IDIGNORE, "Ignore", 'i'}};
        case MB_YESNOCANCEL:
            return {{IDYES, "Yes", 'y'}, {IDNO, "No", 'n'}, {IDCANCEL, "Cancel", 'c'}};
        case MB_YESNO: return {{IDYES, "Yes", 'y'}, {IDNO, "No", 'n'}};
        case MB_RETRYCANCEL: return {{IDRETRY, "Retry", 'r'}, {IDCANCEL, "Cancel", 'c'}};
        default: return {{IDOK, "OK", 'o'}};
    }
}

// Cancel, else No, else Abort, else OK: the answer that changes the least.
int cautiousAnswer(UINT type) {
    auto buttons = buttonsOf(type);
    for (int id : {IDCANCEL, IDNO, IDABORT}) {
        for (const auto &b : buttons) {
            if (b.id == id)
                return id;
        }
    }
    return IDOK;
}

void printBox(const char *text, const char *caption, UINT type) {
    std::cerr << "[" << (caption != nullptr ? caption : "") << "] " << (text != nullptr ? text : "")
              << "\n  ";
    bool first = true;
    for (const auto &b : buttonsOf(type)) {
        std::cerr << (first ? "" : " / ") << b.label << " (" << b.key << ")";
        first = false;
    }
    std::cerr << std::endl;
}

bool envAnswer(int &answer) {
    const char *env = std::getenv("ZV_MSGBOX_ANSWERS");
    if (env == nullptr || *env == '\0')
        return false;
    std::string list = env;
    size_t index = 0;
    size_t start = 0;
    while (true) {
        size_t end = list.find(',', start);
        std::string token =
            trimmed(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (index == gEnvIndex) {
            ++gEnvIndex;
            answer = zvplat::answerId(token);
            return true;
        }
        ++index;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

// Called with gMutex held.
bool isTerminal() {
    if (gIsTerminalClosed.load())
        return false;
    if (gTerminalOverride >= 0)
        return gTerminalOverride != 0;
    return ::isatty(STDIN_FILENO) == 1;
}

// One line of the terminal, its end left off: false at the end of input, on
// an error and once the boxes of the terminal are closed.
bool readTerminalLine(std::string &line) {
    line.clear();
    const bool canClose = openClosePipe();
    for (;;) {
        if (gIsTerminalClosed.load())
            return false;
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {canClose ? gClosePipe[0] : -1, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (fds[1].revents != 0)
            return false;
        if (fds[0].revents == 0)
            continue;
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return !line.empty();
        if (c == '\n')
            return true;
        line += c;
    }
}

int terminalAnswer(UINT type) {
    auto buttons = buttonsOf(type);
    std::string line;
    while (readTerminalLine(line)) {
        std::string t = trimmed(line);
        if (t.empty())
            continue;
        char key = static_cast<char>(std::tolower(static_cast<unsigned char>(t[0])));
        for (const auto &b : buttons) {
            if (b.key == key)
                return b.id;
        }
        std::cerr << "  ?" << std::endl;
    }
    const int answer = cautiousAnswer(type);
    if (gIsTerminalClosed.load())
        std::cerr << "  -> " << zvplat::answerName(answer) << " (stopping)" << std::endl;
    return answer;
}

}  // namespace

namespace zvplat {

const char *answerName(int id) {
    for (const auto &a : kAnswerNames) {
        if (a.id == id)
            return a.name;
    }
    return "";
}

int answerId(const std::string &name) {
    for (const auto &a : kAnswerNames) {
        if (name == a.name)
            return a.id;
    }
    return 0;
}

void pushMsgBoxAnswer(int id) {
    std::lock_guard<std::mutex> lock(gMutex);
    gAnswers.push_back(id);
}

void clearMsgBoxAnswers() {
    std::lock_guard<std::mutex> lock(gMutex);
    gAnswers.clear();
}

std::vector<MsgBoxRecord> shownMsgBoxes() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gBoxes;
}

std::vector<BeepRecord> recordedBeeps() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gBeeps;
}

void resetProcessStop() {
    resetTiedStop();
    if (gIsTerminalClosed.exchange(false)) {
        char byte = 0;
        while (::read(gClosePipe[0], &byte, 1) > 0) {
        }
    }
}

void resetSystemRecords() {
    resetProcessStop();
    std::lock_guard<std::mutex> lock(gMutex);
    gAnswers.clear();
    gBoxes.clear();
    gBeeps.clear();
    gEnvIndex = 0;
}

bool takeMsgBoxAnswer(int &id) {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gAnswers.empty())
        return false;
    id = gAnswers.front();
    gAnswers.pop_front();
    return true;
}

void setMsgBoxHooks(const MsgBoxHooks &hooks) {
    std::lock_guard<std::mutex> lock(gMutex);
    gHooks = hooks;
}

void closeTerminalBoxes() {
    if (gIsTerminalClosed.exchange(true) || !openClosePipe())
        return;
    const char byte = 1;
    while (::write(gClosePipe[1], &byte, 1) < 0 && errno == EINTR) {
    }
}

void setTerminalOverride(int isTerminal) {
    std::lock_guard<std::mutex> lock(gMutex);
    gTerminalOverride = isTerminal;
}

}  // namespace zvplat

namespace {

zvplat::MsgBoxHooks currentHooks() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gHooks;
}

// Reads the terminal on a helper thread while the box's thread waits through
// the hook, so that a window thread goes on serving its messages meanwhile.
int terminalAnswerServing(const char *text, const char *caption, UINT type,
                          const zvplat::MsgBoxHooks &hooks) {
    auto readAnswer = [&]() {
        std::lock_guard<std::mutex> terminal(gTerminalMutex);
        printBox(text, caption, type);
        return terminalAnswer(type);
    };
    if (!hooks.wait || !hooks.wake)
        return readAnswer();
    std::mutex doneMutex;
    bool isDone = false;
    int answer = 0;
    DWORD threadId = GetCurrentThreadId();
    std::thread reader([&]() {
        int a = readAnswer();
        {
            std::lock_guard<std::mutex> lock(doneMutex);
            answer = a;
            isDone = true;
        }
        hooks.wake(threadId);
    });
    hooks.wait([&]() {
        std::lock_guard<std::mutex> lock(doneMutex);
        return isDone;
    });
    reader.join();
    return answer;
}

}  // namespace

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    zvplat::MsgBoxRecord record;
    record.text = text != nullptr ? text : "";
    record.caption = caption != nullptr ? caption : "";
    record.type = type;
    int answer = 0;
    bool isDecided = false;
    bool fromEnv = false;
    bool terminal = false;
    if (zvplat::takeMsgBoxAnswer(answer)) {
        record.source = "control";
        isDecided = true;
    }
    zvplat::MsgBoxHooks hooks = currentHooks();
    if (!isDecided)
        isDecided = zvplat::answerFromDesktop(record, hooks, answer, record.source);
    if (!isDecided) {
        std::lock_guard<std::mutex> lock(gMutex);
        fromEnv = envAnswer(answer);
        terminal = !fromEnv && isTerminal();
    }
    // The terminal is read without holding the records, so that beeps and
    // the test control of other threads do not wait for the user.
    if (isDecided) {
        // answered by the control or on the desktop
    } else if (fromEnv) {
        std::lock_guard<std::mutex> printing(gTerminalMutex);
        record.source = "env";
        printBox(text, caption, type);
        if (answer == 0) {
            // A word that names no answer is taken as the cautious one.
            answer = cautiousAnswer(type);
            std::cerr << "ZV_MSGBOX_ANSWERS: unknown answer, taking the cautious one" << std::endl;
        }
        std::cerr << "  -> " << zvplat::answerName(answer) << std::endl;
    } else if (terminal) {
        answer = terminalAnswerServing(text, caption, type, hooks);
        record.source = "terminal";
    } else {
        std::lock_guard<std::mutex> printing(gTerminalMutex);
        printBox(text, caption, type);
        answer = cautiousAnswer(type);
        std::cerr << "  -> " << zvplat::answerName(answer) << std::endl;
        record.source = "default";
    }
    record.answer = answer;
    std::lock_guard<std::mutex> lock(gMutex);
    gBoxes.push_back(record);
    return answer;
}

BOOL Beep(DWORD frequency, DWORD durationMs) {
    std::lock_guard<std::mutex> lock(gMutex);
    gBeeps.push_back({frequency, durationMs});
    return TRUE;
}

BOOL MessageBeep(UINT) {
    std::lock_guard<std::mutex> lock(gMutex);
    gBeeps.push_back({0, 0});
    return TRUE;
}
