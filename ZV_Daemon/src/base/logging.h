// The diagnostic log of a deliverable: one global logger gLogging, one line of
// fixed columns per entry, a size limit with a ".bak" backup, and a filter by
// type and by source file.
//
//   ZV_LOG(TRC, "Daemon", "reloadIniFile") << "Invoked." << LOG_END;
//
// A statement evaluates none of its values unless the logger is alive, the
// entry passes the filters and the console or an open log file takes it.
// Within one statement nothing may log, create an exception object or throw:
// the entry lock is held until LOG_END.
#pragma once
#include <atomic>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include "log_pars.h"
#include "mutex.h"
#include "util.h"

enum LogType : int {
    ERR = 0,
    WRN = 1,
    CRT = 2,
    TRC = 3,
    DCM = 4,
    ICM = 5,
    INF = 6,
    DBG = 7,
    TMP = 8
};

// The live marker of the logger: holds ZV_LOGGING_MAGIC while gLogging exists.
inline constexpr int ZV_LOGGING_MAGIC = 314159;

// The end and hex markers are values of their own types, so that no int that
// happens to hold a marker's old number can end or change an entry.
struct LogEndMarker {};
struct LogHexMarker {};
inline constexpr LogEndMarker LOG_END{};
inline constexpr LogHexMarker LOG_HEX{};

// The logger's first members are the LogPars values, so it can be handed to
// init() as its own parameter record.
class Logging : public LogPars {
public:
    Logging();
    ~Logging();
    Logging(const Logging &) = delete;
    Logging &operator=(const Logging &) = delete;

    // Takes new parameters and reopens the log file. Safe while other threads log.
    void init(const LogPars &pars);
    // The filter; true starts an entry with the lock held until LOG_END.
    // Cold: a statement's text is built only for a type the filter lets
    // through, and that code is kept apart from the paths around it.
    [[gnu::cold]] bool isToLog(LogType type, const char *file, const std::string &prefix);
    // The filter alone, without the lock and without starting an entry.
    bool passes(LogType type, const char *file) const;
    // Around a fork in a process with other threads: the entry lock is taken
    // before the fork (an entry under way ends first), so that the child
    // never inherits it held by a thread that does not exist there; it is
    // released in the parent and in the child after the fork.
    void lockForFork();
    void unlockAfterFork();

    Logging &operator<<(const std::string &text);
    Logging &operator<<(const char *text);
    Logging &operator<<(char *text) { return *this << static_cast<const char *>(text); }
    Logging &operator<<(int value);
    Logging &operator<<(LogEndMarker);
    Logging &operator<<(LogHexMarker);
    template <typename T> Logging &operator<<(const T &value) {
        static_assert(!std::is_same_v<T, Logging>, "a logger cannot be streamed");
        *mEntryStream << value;
        return *this;
    }
    // Stream manipulators (std::hex, std::setw(...) and the like).
    Logging &operator<<(std::ios_base &(*manip)(std::ios_base &)) {
        *mEntryStream << manip;
        return *this;
    }
    Logging &operator<<(std::ostream &(*manip)(std::ostream &)) {
        *mEntryStream << manip;
        return *this;
    }

    void writeLine(const std::string &line);
    int backupLogFile();
    void writeHeader();
    bool isLogTypeOn(LogType type) const;
    bool isLogToCnsl() const { return mIsLogToCnsl; }

    std::string mLogFilePath;
    std::unique_ptr<std::ostringstream> mEntryStream;
    std::unique_ptr<std::ofstream> mFileStream;
    Mutex mMutex;
    bool mIsHexDump;

private:
    bool openFile();
    void reportOnce(const std::string &text);
    bool hasSink() const;
    void updateFilter();

    // The type switches as read without the lock by every statement; init()
    // renews them.
    std::atomic<uint32_t> mTypeMask{0};
    bool mIsReported = false;
};

extern Logging gLogging;
extern std::atomic<int> gLoggingMagic;

#define ZV_LOG(type, className, function)                                                          \
    if (gLoggingMagic.load(std::memory_order_acquire) != ZV_LOGGING_MAGIC ||                       \
        !gLogging.passes(static_cast<LogType>(type), __FILE__) ||                                  \
        !gLogging.isToLog(static_cast<LogType>(type), __FILE__,                                    \
                          Util::makeLogPrefix(__FILE__, __LINE__, (className), (function)))) {     \
    } else                                                                                         \
        gLogging
