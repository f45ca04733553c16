// Identity, time, priority, user, locale and folders on Linux.
#include "zvplat/win_system.h"
#include "zvplat/thread_slot.h"

#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {
zvplat::ThreadSlot<DWORD> tLastError;

// Pseudo handles of the own process and thread, as the platform has them.
HANDLE const kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
HANDLE const kCurrentThread = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));
}  // namespace

DWORD GetLastError() {
    return tLastError;
}
// The calls here set the code when they fail and leave it alone on success, so it tells something
// only right after a failed call.
void SetLastError(DWORD code) {
    tLastError = code;
}

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(::getpid());
}
// The kernel's thread id, which equals the process id on the main thread; SetThreadPriority hands
// it to setpriority.
DWORD GetCurrentThreadId() {
    return static_cast<DWORD>(::syscall(SYS_gettid));
}
HANDLE GetCurrentProcess() {
    return kCurrentProcess;
}
HANDLE GetCurrentThread() {
    return kCurrentThread;
}

void Sleep(DWORD ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Milliseconds of a clock that setting the time does not move. The value wraps to 0 after 2^32 ms,
// about 49.7 days, so compare two readings by unsigned subtraction: from 0xFFFFFFF0 to 0x10 gives
// 0x20, 32 ms.
DWORD GetTickCount() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

BOOL SetPriorityClass(HANDLE process, DWORD priorityClass) {
    if (process != kCurrentProcess) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A class other than realtime and high gets nice 0. Going below the current nice value needs a
    // privilege or a raised limit, so a refusal is an expected result for an ordinary user.
    int nice = priorityClass == REALTIME_PRIORITY_CLASS ? -15
               : priorityClass == HIGH_PRIORITY_CLASS   ? -10
                                                        : 0;
    if (::setpriority(PRIO_PROCESS, 0, nice) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

// Each priority step is worth 5 nice steps with the sign turned: priority 2 gives -10, priority -2
// gives 10. Time critical is set apart because its large number would end at the most urgent value
// there is; the kernel itself limits nice to -20 to 19.
BOOL SetThreadPriority(HANDLE thread, int priority) {
    if (thread != kCurrentThread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A thread's nice value on Linux: lower is more urgent.
    int nice = priority >= THREAD_PRIORITY_TIME_CRITICAL ? -15 : -5 * priority;
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(GetCurrentThreadId()), nice) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

// On entry size holds the room in buffer, on return the length with the closing NUL. A four-letter
// name needs 5: with 4 the call fails, leaves buffer untouched and sets size to 5, so the caller
// can try again.
BOOL GetUserNameA(LPSTR buffer, LPDWORD size) {
    if (buffer == nullptr || size == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct passwd pw;
    struct passwd *result = nullptr;
    std::vector<char> work(16384);
    int rc = ::getpwuid_r(::geteuid(), &pw, work.data(), work.size(), &result);
    std::string name;
    // getpwuid_r returns 0 with a null result when the user has no entry, so both are tested. The
    // strings of pw lie in work, hence the copy into name.
    if (rc == 0 && result != nullptr) {
        name = pw.pw_name;
    } else if (const char *env = std::getenv("USER"); env != nullptr && *env != '\0') {
        name = env;
    } else {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (name.size() + 1 > *size) {
        *size = static_cast<DWORD>(name.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    *size = static_cast<DWORD>(name.size() + 1);
    return TRUE;
}

namespace zvplat {

// An exact match of language and region is tried first, then the language's main id, then US
// English: de_CH.UTF-8 gives 0x0807, de_BE gives 0x0407, and C gives 0x0409. The comparison is
// case-sensitive.
LANGID langIdOfLocale(const std::string &locale) {
    // language_REGION[.codeset][@modifier]
    std::string lang = locale.substr(0, locale.find_first_of(".@"));
    std::string region;
    size_t us = lang.find('_');
    if (us != std::string::npos) {
        region = lang.substr(us + 1);
        lang.resize(us);
    }
    struct Entry {
        const char *lang;
        const char *region;  // "" the language's main id
        LANGID id;
    };
    static const Entry table[] = {
        {"de", "", 0x0407},   {"de", "DE", 0x0407}, {"de", "CH", 0x0807}, {"de", "AT", 0x0C07},
        {"de", "LU", 0x1007}, {"de", "LI", 0x1407}, {"en", "", 0x0409},   {"en", "US", 0x0409},
        {"en", "GB", 0x0809}, {"en", "AU", 0x0C09}, {"en", "CA", 0x1009}, {"fr", "", 0x040C},
        {"fr", "CH", 0x100C}, {"it", "", 0x0410},   {"es", "", 0x0C0A},   {"nl", "", 0x0413},
        {"pl", "", 0x0415},   {"cs", "", 0x0405},   {"ja", "", 0x0411},   {"zh", "", 0x0804},
    };
    for (const auto &e : table) {
        if (lang == e.lang && region == e.region)
            return e.id;
    }
    for (const auto &e : table) {
        if (lang == e.lang && *e.region == '\0')
            return e.id;
    }
    return 0x0409;
}

}  // namespace zvplat

// The first variable that is not empty decides, even when its language is not in the table:
// LC_ALL=C gives 0x0409 although LANG names a German locale.
LANGID GetUserDefaultLangID() {
    for (const char *var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *value = std::getenv(var);
        if (value != nullptr && *value != '\0')
            return zvplat::langIdOfLocale(value);
    }
    return 0x0409;
}

LANGID GetUserDefaultUILanguage() {
    return GetUserDefaultLangID();
}

DWORD GetModuleFileNameA(HMODULE hModule, LPSTR fileName, DWORD size) {
    if (hModule != nullptr || fileName == nullptr || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    char path[4096];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    size_t len = static_cast<size_t>(n);
    // A cut path is reported by returning size itself, which a full path cannot reach: 8
    // characters with size 9 return 8 and fit, with size 8 the first 7 and a NUL are stored and 8
    // is returned with the error set.
    if (len + 1 > size) {
        std::memcpy(fileName, path, size - 1);
        fileName[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(fileName, path, len);
    fileName[len] = '\0';
    return static_cast<DWORD>(len);
}

DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPSTR buffer, DWORD size,
                     void *) {
    if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || buffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    char work[256];
    // This strerror_r returns the text, which need not lie in work, so the returned pointer is
    // used and not the array.
    const char *text = ::strerror_r(static_cast<int>(messageId), work, sizeof(work));
    // The system's texts end with a line end.
    std::string message = std::string(text) + "\r\n";
    // With this flag buffer is really the address of a char pointer, and size is not looked at.
    // The caller owns the memory and gives it back with LocalFree, which calls free; the
    // allocation here must therefore stay a malloc.
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        char *mem = static_cast<char *>(std::malloc(message.size() + 1));
        if (mem == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        std::memcpy(mem, message.c_str(), message.size() + 1);
        *reinterpret_cast<char **>(buffer) = mem;
        return static_cast<DWORD>(message.size());
    }
    if (message.size() + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, message.c_str(), message.size() + 1);
    return static_cast<DWORD>(message.size());
}

HANDLE LocalFree(HANDLE mem) {
    std::free(mem);
    return nullptr;
}

namespace zvplat {

std::string joinPath(const std::string &a, const std::string &b) {
    if (a.empty())
        return b;
    if (isPathSep(a.back()))
        return a + b;
    return a + kPathSep + b;
}

namespace {

// The working folder of the process when the layer was loaded: a program's
// start, or a library's load into its host. A relative profile folder names
// a folder from there, whatever working folder the program takes later (the
// daemon works in its program's folder). Plain bytes, set before any global
// object is built, so that nothing depends on the order of their building.
char gStartFolder[4096];

// 101 is the earliest priority open to programs, since those up to 100 are reserved. An empty
// string records that the folder could not be read.
[[gnu::constructor(101)]] void keepStartFolder() {
    if (::getcwd(gStartFolder, sizeof gStartFolder) == nullptr)
        gStartFolder[0] = '\0';
}

// folder as an absolute path, a relative one taken from the start folder;
// resolved as the kernel resolves it, without a trailing separator.
std::string fromStartFolder(const std::string &folder) {
    std::filesystem::path path(folder);
    if (path.is_relative()) {
        // Without a usable start folder the present working folder stands in. current_path throws
        // when there is none either, which absoluteFolder catches.
        const std::filesystem::path start = gStartFolder[0] == '/'
                                                ? std::filesystem::path(gStartFolder)
                                                : std::filesystem::current_path();
        path = start / path;
    }
    return zvplat::kernelPath(path.string());
}

}  // namespace

// Works part by part and accepts parts that do not exist yet. Links stay in the result unless a
// ".." follows them: when /a/link leads to /x/y, /a/link/../b becomes /x/b, while /a/link/b stays
// as it is. A ".." at the root stays at the root.
std::string kernelPath(const std::string &absolutePath) {
    namespace fs = std::filesystem;
    fs::path walked("/");
    for (const fs::path &part : fs::path(absolutePath).relative_path()) {
        const std::string name = part.string();
        if (name.empty() || name == ".")
            continue;
        if (name != "..") {
            walked /= part;
            continue;
        }
        // ".." leaves what the path so far leads to: a link's target, not
        // the folder the link lies in.
        struct stat st;
        if (::lstat(walked.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            std::error_code ec;
            // canonical fails for a link that leads nowhere; the ".." then just takes the link's
            // name off.
            const fs::path target = fs::canonical(walked, ec);
            if (!ec) {
                walked = target.parent_path();
                continue;
            }
        }
        // A folder (whose parent is the one named before it), or nothing
        // yet: a folder made along the path would be one.
        walked = walked.parent_path();
    }
    return walked.string();
}

std::string absoluteFolder(const std::string &folder) {
    // An empty name would otherwise count as relative and turn into the start folder.
    if (folder.empty())
        return folder;
    try {
        return fromStartFolder(folder);
    } catch (const std::exception &) {
        return folder;  // no working folder at all: left as it was named
    }
}

// Writes the absolute form back into the environment, where programs started later inherit it.
// setenv must not run while another thread reads the environment, so call this before threads
// start.
void anchorProfileEnvironment() {
    for (const char *name : {"USERPROFILE", "HOME"}) {
        const char *value = std::getenv(name);
        if (value == nullptr || *value == '\0' || *value == '/')
            continue;
        const std::string absolute = absoluteFolder(value);
        // absoluteFolder may hand back the relative name unchanged; the variable is then left
        // alone.
        if (!absolute.empty() && absolute[0] == '/')
            ::setenv(name, absolute.c_str(), 1);
    }
}

// USERPROFILE goes before HOME, and the user database comes last. The variables are read anew on
// each call; the result is empty when nothing names a folder.
std::string profileDir() {
    const char *profile = std::getenv("USERPROFILE");
    if (profile != nullptr && *profile != '\0')
        return absoluteFolder(profile);
    const char *home = std::getenv("HOME");
    if (home != nullptr && *home != '\0')
        return absoluteFolder(home);
    struct passwd pw;
    struct passwd *result = nullptr;
    std::vector<char> work(16384);
    if (::getpwuid_r(::geteuid(), &pw, work.data(), work.size(), &result) == 0 &&
        result != nullptr && pw.pw_dir != nullptr) {
        return pw.pw_dir;
    }
    return std::string();
}

std::string settingsDir() {
    return joinPath(profileDir(), "Zelvapad");
}

std::string exeDir() {
    char path[4096];
    // The buffer is as large as the one GetModuleFileNameA reads into, so the path is not cut here
    // and n is its length.
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path));
    if (n == 0)
        return std::string();
    std::string full(path, n);
    size_t pos = full.find_last_of('/');
    return pos == std::string::npos ? std::string() : full.substr(0, pos);
}

}  // namespace zvplat
