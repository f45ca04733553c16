// System helpers of Util: environment, identity, time, folders, processes and
// the message box. Paths are split at '/' and at '\\', and joined with the
// platform's separator.
#include "util.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "process_end.h"
#include "zvplat/file_read.h"

namespace fs = std::filesystem;

namespace {
// Wraps the system's services for the rest of the program: identity, clock and pause, folders,
// processes and error texts. Most helpers stand alone and hand failures back as a result, using
// the error-code forms of the file system calls rather than exceptions. The only state that
// changes is the pair of replaceable time functions, which setTimeSource stores and getTimeMs and
// sleepMs consult first. Path splitting rests on the last separator of either kind, or npos when
// there is none. The plug-in build has its own variants of the clock and the folder checks.
size_t lastSep(const std::string &path) {
    size_t pos = path.find_last_of("/\\");
    return pos;
}

// Indexed by tm_wday (0 is Sunday) and tm_mon (0 is January), so the order of both tables is
// fixed.
const char *const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}  // namespace

// ---- process, user, threads ----

std::string Util::getUserProfileDir() {
    // Absolute, as the layer finds it: the daemon changes its working folder
    // after the start, and a relative name would then lead elsewhere.
    return zvplat::profileDir();
}

// The buffer has to hold the name with its terminator; a name that does not fit is a failure like
// any other and gives the empty text.
std::string Util::getUserName() {
    char buffer[64];
    DWORD size = sizeof(buffer);
    if (!GetUserNameA(buffer, &size)) {
        std::cout << "GetUserName() failed! "
                  << "GetLastError: " << GetLastError() << std::endl;
        return std::string();
    }
    return std::string(buffer);
}

int32_t Util::getProcessId() {
    return static_cast<int32_t>(GetCurrentProcessId());
}

int32_t Util::getThreadId() {
    return static_cast<int32_t>(GetCurrentThreadId());
}

namespace {

// The clock and the pause that tests put in place of the system's; null: the system's.
std::atomic<Util::NowMsFn> gUtilNowMsFn{nullptr};
// Atomic, because other threads may be reading the time or pausing while a replacement is set.
std::atomic<Util::SleepMsFn> gUtilSleepMsFn{nullptr};

}  // namespace

// The two are stored one after the other, so a thread running in between can meet the new clock
// with the old pause.
void Util::setTimeSource(NowMsFn nowMs, SleepMsFn sleepMs) {
    gUtilNowMsFn = nowMs;
    gUtilSleepMsFn = sleepMs;
}

void Util::sleepMs(int32_t ms) {
    // Loaded once into a local, so that the test and the call use the same pointer even if
    // setTimeSource runs in between. The replacement gets ms unchanged, also when it is zero or
    // negative.
    if (SleepMsFn fn = gUtilSleepMsFn.load()) {
        fn(ms);
        return;
    }
    // Nothing to wait for: the thread only offers its turn to others.
    if (ms <= 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void Util::raisePriority() {
    // A refusal (no right to raise) is of no consequence: the helper stays silent.
    SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
}

// Only writes the line and returns at once; it neither waits nor breaks into a debugger.
void Util::stopForDebugging() {
    std::cout << "Stopped for debugging ..." << std::endl;
}

// Sounds a tone first, then gives back the result of MessageBoxA, which tells the button chosen.
int Util::showMessage(HWND owner, const std::string &text, const std::string &caption, UINT type) {
    Beep(440, 200);
    return MessageBoxA(owner, text.c_str(), caption.c_str(), type);
}

// ---- time ----

std::string Util::getDateStr() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    // The remainders keep the indexes inside the tables. The day is padded to two places, and
    // tm_year counts from 1900, so 124 prints as 2024.
    std::snprintf(text, sizeof(text), "%s %s %2d %04d", kWeekdays[local.tm_wday % 7],
                  kMonths[local.tm_mon % 12], local.tm_mday, local.tm_year + 1900);
    return text;
}

#if defined(ZV_BUILD_ACAD_PLUGIN)
// The plug-in's copy counts from the system's start (the tick count).
[[gnu::hot]] int32_t Util::getTimeMs() {
    if (NowMsFn fn = gUtilNowMsFn.load())
        return fn();
    // The unsigned tick count turns negative here after 2^31 ms (about 24.9 days); compare two
    // readings by wrapping subtraction, as elapsedMs does, not with < or >.
    return static_cast<int32_t>(GetTickCount());
}
#else
[[gnu::hot]] int32_t Util::getTimeMs() {
    if (NowMsFn fn = gUtilNowMsFn.load())
        return fn();
    auto now = std::chrono::system_clock::now().time_since_epoch();
    int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    // Whole seconds and the rest are converted apart: 1234567 us gives 1 * 1000 + 234567 / 1000 =
    // 1234 ms.
    int64_t ms = (us / 1000000) * 1000 + (us % 1000000) / 1000;
    // Keeps the low 32 bits, so the value wraps about every 49.7 days and may be negative:
    // 2147483648 ms becomes -2147483648. It follows the wall clock and so also jumps when that is
    // set.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(ms)));
}
#endif

std::string Util::timeToStr(long sec, long usec) {
    std::time_t t = static_cast<std::time_t>(sec);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    long ms = usec / 1000;
    // A negative part would print a sign and break the fixed width.
    if (ms < 0)
        ms = 0;
    // Whole seconds inside usec are dropped, not carried over: 1234567 us prints as .234.
    std::snprintf(text, sizeof(text), "%02d:%02d:%02d.%03ld", local.tm_hour, local.tm_min,
                  local.tm_sec, ms % 1000);
    return text;
}

// Reads the system clock directly, so a clock set with setTimeSource does not change this text.
std::string Util::getTimeStr() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    return timeToStr(static_cast<long>(us / 1000000), static_cast<long>(us % 1000000));
}

// Builds columns of fixed width: 16 for the file, 4 for the line, 32 for the method, with two
// separators of 2, so 56 characters for line numbers up to 9999. Null names count as empty.
std::string Util::makeLogPrefix(const char *file, int line, const char *className,
                                const char *function) {
    std::string name = file != nullptr ? file : "";
    // Only a backslash cuts: the sources pass relative paths such as src/daemon and keep them.
    size_t pos = name.find_last_of('\\');
    if (pos != std::string::npos)
        name = name.substr(pos + 1);
    // Keeps the end of a long name, marked with a star: "daemon_core_exit.h" becomes
    // "*mon_core_exit.h", again 16 characters.
    if (name.size() > 16)
        name = "*" + name.substr(name.size() - 15);
    std::string method = std::string(className != nullptr ? className : "") +
                         "::" + (function != nullptr ? function : "");
    // Cut from the front as well, so that the function name outlasts the class name.
    if (method.size() > 32)
        method = "*" + method.substr(method.size() - 31);
    char lineText[16];
    std::snprintf(lineText, sizeof(lineText), "%4d", line);
    std::string out;
    out.reserve(64);
    // The cuts above guarantee at most 16 and 32 characters; without them these unsigned
    // subtractions would wrap to a huge padding.
    out.append(16 - name.size(), ' ').append(name);
    out.append("| ").append(lineText).append("| ");
    out.append(method).append(32 - method.size(), ' ');
    return out;
}

// ---- files and folders ----

std::string Util::joinPath(const std::string &dir, const std::string &name) {
    return zvplat::joinPath(dir, name);
}

bool Util::fileExists(const std::string &path) {
    // Opened without waiting: a FIFO without a writer must not hold the caller.
    return zvplat::isFileOpenable(path);
}

#if defined(ZV_BUILD_ACAD_PLUGIN)
// The plug-in's copy asks quietly: a folder is there or not, nothing printed.
bool Util::isDirThere(const std::string &dir) {
    std::error_code ec;
    return fs::is_directory(dir, ec);
}

// This copy prints nothing in either case, so both questions are the same.
bool Util::isDirThereToMake(const std::string &dir) {
    return isDirThere(dir);
}
#else
namespace {

// Opens the folder for listing instead of only looking for it, so a folder without the right to
// read it counts as not there. isMissingTold decides whether a missing folder also writes the
// line.
bool isDirListable(const std::string &dir, bool isMissingTold) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        if (isMissingTold || ec != std::errc::no_such_file_or_directory)
            std::cout << "Directory '" << dir << "' could not be opened. Error: " << ec.message()
                      << std::endl;
        return false;
    }
    return true;
}

}  // namespace

bool Util::isDirThere(const std::string &dir) {
    return isDirListable(dir, true);
}

bool Util::isDirThereToMake(const std::string &dir) {
    return isDirListable(dir, false);
}
#endif

bool Util::createDir(const std::string &dir) {
    std::error_code ec;
    // Makes one level only; the parent must exist. For an existing folder the call returns false
    // without setting ec, which is why the error is chosen separately below.
    bool created = !dir.empty() && fs::create_directory(dir, ec);
    if (!created) {
        // An existing folder counts as a failure too, as the callers expect.
        int err = ec ? ec.value() : EEXIST;
        // An empty name never reached the call, so ec is clear and would otherwise be taken for an
        // existing folder.
        if (dir.empty())
            err = ENOENT;
        std::cerr << "Directory '" << dir << "' could not be created. Error: " << std::strerror(err)
                  << std::endl;
        // Set after the output, since writing to the stream may change errno.
        errno = err;
        return false;
    }
    return true;
}

int Util::removeFolders(const std::string &dir, std::string &movedTo) {
    movedTo.clear();
    std::error_code ec;
    // Looks at the name itself without following a link, so a link whose target is gone still
    // counts as there.
    fs::file_status status = fs::symlink_status(dir, ec);
    if (dir.empty() || !fs::exists(status))
        return ENOENT;
    // A symbolic link goes aside itself: its target is never renamed.
    if (!fs::is_directory(status) && !fs::is_symlink(status))
        return ENOTDIR;
    // A bounded search: past it something is wrong with the parent folder.
    constexpr int MAX_TRIES = 10000;
    // With "x_removed_1" and "x_removed_2" taken, x becomes "x_removed_3".
    for (int n = 1; n <= MAX_TRIES; ++n) {
        std::string candidate = dir + "_removed_" + std::to_string(n);
        if (fs::exists(fs::symlink_status(candidate, ec)))
            continue;
        // No-replace: a name taken since the check is never written over.
        int rc = ::renameat2(AT_FDCWD, dir.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && errno == EINVAL)  // a file system without it
            rc = std::rename(dir.c_str(), candidate.c_str());
        // Another process took the name after the check: go on with the next number.
        if (rc != 0 && errno == EEXIST)
            continue;
        if (rc != 0)
            return errno;
        // Set only on success and cleared at the start, so a name in movedTo means that the folder
        // was moved.
        movedTo = candidate;
        return 0;
    }
    return EEXIST;
}

// Merges into dst: files of the same name are overwritten, others already there stay. Links are
// copied as links. A failure is not rolled back, so part of the copy may remain.
bool Util::xcopy(const std::string &src, const std::string &dst) {
    std::error_code ec;
    if (!fs::is_directory(src, ec))
        return false;
    fs::create_directories(dst, ec);
    if (ec)
        return false;
    fs::copy(src, dst,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing |
                 fs::copy_options::copy_symlinks,
             ec);
    return !ec;
}

int32_t Util::rmdir(const std::string &dir) {
    std::error_code ec;
    // A link to a folder is refused with 2, like a missing folder or a plain file, so its target
    // keeps its contents.
    if (dir.empty() || !fs::is_directory(fs::symlink_status(dir, ec)))
        return 2;
    fs::remove_all(dir, ec);
    return ec ? (ec.value() != 0 ? ec.value() : 1) : 0;
}

// The separator itself is dropped: "a/b/c.txt" gives "a/b". Both "c.txt" and "/c.txt" give the
// empty text.
std::string Util::getDir(const std::string &path) {
    size_t pos = lastSep(path);
    return pos == std::string::npos ? std::string() : path.substr(0, pos);
}

// A path that ends in a separator gives the empty text, one without any separator comes back
// whole.
std::string Util::getFileName(const std::string &path) {
    size_t pos = lastSep(path);
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

// Returned without its dot: "x.tar.gz" gives "gz"; "x." gives the empty text.
std::string Util::getExtension(const std::string &path) {
    size_t pos = path.find_last_of('.');
    if (pos == std::string::npos || pos + 1 >= path.size())
        return std::string();
    return path.substr(pos + 1);
}

bool Util::isSafeName(const std::string &name, size_t maxLen, unsigned refusals) {
    if (name.empty() || name.size() > maxLen || name == "." || name == "..")
        return false;
    // Only on request, since a name such as "a..b" is still a single level.
    if ((refusals & NAME_NO_DOUBLE_DOT) != 0 && name.find("..") != std::string::npos)
        return false;
    // Read as unsigned, so that UTF-8 bytes from 0x80 up are not taken for negative values below
    // 0x20 and refused.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\')
            return false;
        if ((refusals & NAME_NO_COLON) != 0 && c == ':')
            return false;
    }
    return true;
}

// ---- other processes ----

long Util::findOtherProcess(const std::string &exeName) {
    // Compares at most 15 characters, so longer names that agree in those count as the same
    // program; a shorter name must match entirely. The first match in the order of the list is
    // returned.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return PROCESS_LIST_UNREADABLE;
    PROCESSENTRY32 entry{};
    // Must be set before the first call, which uses it to check the structure's size.
    entry.dwSize = sizeof(entry);
    if (!Process32First(snapshot, &entry)) {
        CloseHandle(snapshot);
        return PROCESS_LIST_UNREADABLE;
    }
    // Left out of the search, or a program looking for its own name would find itself.
    const DWORD self = GetCurrentProcessId();
    long found = 0;
    do {
        // Any user may name a program as ours: only the user's own count.
        if (std::strncmp(exeName.c_str(), entry.szExeFile, 15) == 0 &&
            entry.th32ProcessID != self && zvplat::isOwnUsersProcess(entry.th32ProcessID)) {
            found = static_cast<long>(entry.th32ProcessID);
            break;
        }
    } while (Process32Next(snapshot, &entry));
    CloseHandle(snapshot);
    return found;
}

bool Util::isProcessRunning(const std::string &exeName) {
    // An unreadable list gives -1 and thus counts as running, so a caller does not take an unknown
    // state for a free place.
    return findOtherProcess(exeName) != 0;
}

int32_t Util::startProgram(const std::string &path, const std::string &arg, bool wait) {
    std::string args[1] = {arg};
    // An empty arg is passed as no argument at all, not as one empty argument.
    return zvplat::spawnProgram(path, args, arg.empty() ? 0 : 1, wait);
}

std::string Util::getSysErrText(int32_t code) {
    char *buffer = nullptr;
    // The system allocates the text and stores its address in buffer, hence the cast of a pointer
    // to the pointer. Placeholders in the message stay as they are, because no arguments are given
    // for them.
    DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    // Copied before the system's buffer is freed; a code without a message gives the empty text.
    std::string text;
    if (n != 0 && buffer != nullptr)
        text.assign(buffer, n);
    if (buffer != nullptr)
        LocalFree(buffer);
    return text;
}
