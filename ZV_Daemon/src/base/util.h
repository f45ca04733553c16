// Util: the system's stateless helpers. System services (environment, time,
// folders, processes, message boxes), registry helpers, and text and bit helpers.
// They never write the log (the logger stands on them); failures go as one line
// to standard output or standard error, where a helper says so.
#pragma once
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>
#include <windows.h>

// One string value found in a registry key.
struct RegSzValue {
    std::string mName;
    std::string mValue;
};

// One key in which getRegSzKeys found matching values.
struct RegSzKey {
    std::string mKeyPath;
    std::vector<RegSzValue> mValues;
};

class Util {
public:
    // ---- process, user, threads ----
    // The layer's profile folder ($USERPROFILE, else $HOME), as an absolute
    // path.
    static std::string getUserProfileDir();
    // Empty after its failure line.
    static std::string getUserName();
    static int32_t getProcessId();
    static int32_t getThreadId();
    static void sleepMs(int32_t ms);
    static void raisePriority();
    static void stopForDebugging();
    static int showMessage(HWND owner, const std::string &text, const std::string &caption,
                           UINT type);

    // ---- time ----
    static std::string getDateStr();
    // Milliseconds of the system clock in 32 bits (wraps), or of the clock
    // set with setTimeSource.
    static int32_t getTimeMs();
    // Puts a clock and a pause of the caller's in place of the system's, for
    // getTimeMs and sleepMs (tests that must not wait); null restores the system's.
    using NowMsFn = int32_t (*)();
    using SleepMsFn = void (*)(int32_t ms);
    static void setTimeSource(NowMsFn nowMs, SleepMsFn sleepMs);
    static std::string timeToStr(long sec, long usec);
    static std::string getTimeStr();
    static std::string makeLogPrefix(const char *file, int line, const char *className,
                                     const char *function);

    // ---- files and folders (splitting accepts '/' and '\\') ----
    static constexpr char PATH_SEP = zvplat::kPathSep;
    static std::string joinPath(const std::string &dir, const std::string &name);
    static bool fileExists(const std::string &path);
    static bool isDirThere(const std::string &dir);
    // The same for a caller that makes the folder when it is missing: a
    // missing folder is no failure then, and only other failures (no right
    // to list it, a file in its place) write the line.
    static bool isDirThereToMake(const std::string &dir);
    static bool createDir(const std::string &dir);
    // Takes the folder away from its place without deleting anything: it is
    // renamed, beside itself, to "<dir>_removed_<n>" with the smallest n >= 1
    // that names nothing yet (a symbolic link is renamed itself, its target
    // stays as it is); that name goes to movedTo. 0 when done, else the
    // errno of the failure (the folder then stays where it was).
    static int removeFolders(const std::string &dir, std::string &movedTo);
    // Copies the folder src with all its subfolders into dst (created if missing).
    static bool xcopy(const std::string &src, const std::string &dst);
    // Removes the folder with all it holds; 0 done, else a nonzero code.
    static int32_t rmdir(const std::string &dir);
    static std::string getDir(const std::string &path);
    static std::string getFileName(const std::string &path);
    static std::string getExtension(const std::string &path);
    // Whether text from outside (a device, a client, daemon.ini) may become one
    // level of a path: not empty, at most maxLen bytes, not "." or "..", no
    // separator ('/' or '\\') and no control character. The refusals below
    // add to that where a caller needs more.
    static constexpr unsigned NAME_NO_DOUBLE_DOT = 1;  // ".." anywhere in the name
    static constexpr unsigned NAME_NO_COLON = 2;       // ':' (a drive or stream colon)
    static bool isSafeName(const std::string &name, size_t maxLen, unsigned refusals = 0);

    // ---- other processes ----
    // Another process of this user that runs the program exeName: its id;
    // 0 when there is none, PROCESS_LIST_UNREADABLE when the list cannot be
    // read. Other users' processes never count.
    static constexpr long PROCESS_LIST_UNREADABLE = -1;
    static long findOtherProcess(const std::string &exeName);
    // findOtherProcess found one (or could not read the list).
    static bool isProcessRunning(const std::string &exeName);
    static int32_t startProgram(const std::string &path, const std::string &arg, bool wait);
    static std::string getSysErrText(int32_t code);

    // ---- registry ----
    static int32_t writeRegSz(const std::string &subKey, const std::string &valueName,
                              const std::string &value);
    static int32_t deleteRegValue(const std::string &subKey, const std::string &valueName);
    static int32_t readRegSz(const std::string &subKey, const std::string &valueName,
                             std::string &value);
    // The daemon's installation folder; the folder of the running executable
    // when the registry does not name one.
    static std::string getInstallDir();
    static std::string getRegRootName(HKEY root);
    static int32_t openRegKey(HKEY root, bool view64, const std::string &subKey, HKEY &key);
    static int32_t getRegSzValues(HKEY key, const std::string &name,
                                  std::vector<RegSzValue> &values);
    // Searches at most REG_SEARCH_MAX_DEPTH levels below the start key.
    static int32_t getRegSzKeys(HKEY root, const std::string &subKey, bool view64, int32_t depth,
                                const std::string &valueName, std::vector<RegSzKey> &keys);
    static constexpr int32_t REG_SEARCH_MAX_DEPTH = 32;

    // ---- value texts of the settings files ----
    static std::string boolToOnOff(bool value);
    static bool onOffToBool(const std::string &text);
    static std::string dirValToStr(int32_t value);
    static int32_t strToDirVal(const std::string &text);
    static std::string rotValToStr(int32_t value);
    static int32_t strToRotVal(const std::string &text);
    static std::string navModeToStr(uint32_t value);
    static int32_t strToNavMode(const std::string &text);

    // ---- number texts ----
    static std::string toString(int32_t value);
    static std::string toString(const void *pointer);
    static std::string intToBaseStr(int32_t value, uint32_t base);

    // ---- texts and character arrays ----
    // Copies at most dstSize characters, without a terminator.
    static void copyToBuf(const std::string &text, char *dst, size_t dstSize);
    template <size_t N> static void copyToBuf(const std::string &text, char (&dst)[N]) {
        copyToBuf(text, dst, N);
    }
    static char *strncpy0(char *dst, const char *src, int32_t n);
    static std::string getRawBytes(const void *bytes, int32_t length);
    static std::string getRawBytes24(const void *bytes);
    static std::string getRawBytes4(const void *bytes);
    static bool contains(const std::vector<std::string> &list, const std::string &text);
    static std::string toString(const std::wstring &text);
    static std::wstring toString(const std::string &text);

    // ---- German letters ----
    static void umlautsToDisplayCodes(std::string &text);
    // In place; never reads past the terminator, never writes past 255 characters.
    static void utf8ToLatin1(char *text);
    static char utf8ToLatin1(int32_t lead, uint32_t next);

    // ---- bits (8-, 16-, 32- and 64-bit forms; the width is the value's type) ----
    template <typename T>
    requires std::is_integral_v<T>
    static T setBit(T value, int bit) {
        return static_cast<T>(static_cast<std::make_unsigned_t<T>>(value) |
                              (std::make_unsigned_t<T>(1) << bit));
    }
    template <typename T>
    requires std::is_integral_v<T>
    static T clearBit(T value, int bit) {
        return static_cast<T>(static_cast<std::make_unsigned_t<T>>(value) &
                              ~(std::make_unsigned_t<T>(1) << bit));
    }
    template <typename T>
    requires std::is_integral_v<T>
    static bool isBitSet(T value, int bit) {
        return ((static_cast<std::make_unsigned_t<T>>(value) >> bit) & 1u) != 0;
    }
    template <typename T>
    requires std::is_integral_v<T>
    static std::string getBitString(T value) {
        constexpr int bits = static_cast<int>(sizeof(T) * 8);
        std::string text(bits, '0');
        for (int i = 0; i < bits; ++i) {
            if (isBitSet(value, i))
                text[bits - 1 - i] = '1';
        }
        return text;
    }
    static int getParity(uint32_t value);
};
