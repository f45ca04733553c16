// The [LOGGING] section of a settings file: reading it into the logging
// parameters, writing it and the text dump of the parameters.
#include <iomanip>
#include <sstream>

#include "cnfg.h"
#include "log_pars.h"
#include "settings.h"
#include "settings_internal.h"
#include "util.h"

using namespace settings_detail;

namespace {

// Drives reading and writing of the logging section from one table, so both handle the same keys
// in the same order. Each row ties a key and its trailing remark to a LogPars member through a
// ParMember, which converts between text and the member. Reading stores text through that link,
// and writing fetches it back. The text dump does not use the table: a new parameter needs a row
// here and a line of its own in printLogPars.
struct LogKey {
    const char *mKey;
    ParMember<LogPars> mMember;
    const char *mComment;
};

// Each of these macros fills just the member pointer that matches its kind and leaves the other
// two null, so kind and pointer cannot disagree within a row.
#define ZV_TEXT(m)                                                                                 \
    { ParKind::TEXT, &LogPars::m, nullptr, nullptr }
#define ZV_NUMBER(m)                                                                               \
    { ParKind::NUMBER, nullptr, &LogPars::m, nullptr }
#define ZV_SWITCH(m)                                                                               \
    { ParKind::SWITCH, nullptr, nullptr, &LogPars::m }

// Row order is the order of the lines in the written section.
const LogKey LOG_KEYS[] = {
    {"logFile", ZV_TEXT(mLogFile), "# name of log file"},
    {"maxSize", ZV_NUMBER(mMaxSize), "# max. size of log file (kB)"},
    {"logToFile", ZV_SWITCH(mIsLogToFile), "# log into log file:               off/on"},
    {"logToCnsl", ZV_SWITCH(mIsLogToCnsl), "# log to console:                  off/on"},
    {"warning", ZV_SWITCH(mIsWarning), "# log warnings:                    off/on"},
    {"creation", ZV_SWITCH(mIsCreation), "# log creation etc.:               off/on"},
    {"trace", ZV_SWITCH(mIsTrace), "# log trace data:                  off/on"},
    {"devcom", ZV_SWITCH(mIsDevCom), "# log device   communication data: off/on"},
    {"intcom", ZV_SWITCH(mIsIntCom), "# log internal communication data: off/on"},
    {"info", ZV_SWITCH(mIsInfo), "# log info data:                   off/on"},
    {"debug", ZV_SWITCH(mIsDebug), "# log debug data:                  off/on"},
    {"tmp", ZV_SWITCH(mIsTmp), "# log data of temporal interest:   off/on"},
    {"fileToLog", ZV_TEXT(mExclFileToLog), "# name of the exclusively logged file"},
};

#undef ZV_TEXT
#undef ZV_NUMBER
#undef ZV_SWITCH

}  // namespace

// Returns errCount plus the sum of the readParameter results, so a caller can chain sections and
// keep one running total. A failed key does not end the loop; the remaining keys are still read.
int LogPars::readLogParsSection(Cnfg &cnfg, int errCount) {
    LogPars &logPars = *this;
    int sum = 0;
    std::string value;
    for (const LogKey &k : LOG_KEYS) {
        int r = Settings::readParameter(&cnfg, nullptr, k.mKey, value, logPars.mSectionName);
        // The string is shared by all rows: without clearing it, text from an earlier key could
        // end up in this member.
        if (r != 0)
            value.clear();
        sum += r;
        k.mMember.set(logPars, value);
    }
    return errCount + sum;
}

void LogPars::writeLogParsSection(std::ostream &file, int keyWidth, int valueWidth) {
    const LogPars &logPars = *this;
    // Uses the same mSectionName that reading looks up, so a section written under a name is found
    // again under it.
    file << "[" << logPars.mSectionName << "]"
         << "\r\n";
    for (const LogKey &k : LOG_KEYS) {
        writeParLine(file, k.mKey, k.mMember.text(logPars), k.mComment, keyWidth, valueWidth);
    }
}

std::string printLogPars(const LogPars &p, const std::string &prefix) {
    struct Line {
        const char *mName;
        std::string mValue;
    };
    auto b = [](bool v) { return std::string(v ? "1" : "0"); };
    // Also lists mSectionName and mSettingsDirPath, which have no row in the key table.
    const Line lines[] = {
        {"mSectionName", p.mSectionName},
        {"mSettingsDirPath", p.mSettingsDirPath},
        {"mLogFile", p.mLogFile},
        {"mMaxSize", std::to_string(p.mMaxSize)},
        {"mIsLogToFile", b(p.mIsLogToFile)},
        {"mIsLogToCnsl", b(p.mIsLogToCnsl)},
        {"mIsWarning", b(p.mIsWarning)},
        {"mIsCreation", b(p.mIsCreation)},
        {"mIsTrace", b(p.mIsTrace)},
        {"mIsDevCom", b(p.mIsDevCom)},
        {"mIsIntCom", b(p.mIsIntCom)},
        {"mIsInfo", b(p.mIsInfo)},
        {"mIsDebug", b(p.mIsDebug)},
        {"mIsTmp", b(p.mIsTmp)},
        {"mExclFileToLog", p.mExclFileToLog},
    };
    std::ostringstream out;
    bool isFirst = true;
    for (const Line &l : lines) {
        // The break goes before every line but the first, so the result has no trailing newline.
        if (!isFirst)
            out << "\n";
        isFirst = false;
        // setw holds for one output only, hence its place inside the loop. The longest name,
        // mSettingsDirPath, has exactly 16 characters; mLogFile, with 8, gets 8 leading spaces,
        // which aligns the colons.
        out << prefix << std::right << std::setw(16) << l.mName << ": " << l.mValue;
    }
    return out.str();
}
