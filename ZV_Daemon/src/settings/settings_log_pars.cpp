// The [LOGGING] section of a settings file: reading it into the logging
// parameters, writing it and the text dump of the parameters.
#include <iomanip>
#include <sstream>

#include "cnfg.h"
#include "ini_table.h"
#include "log_pars.h"
#include "settings.h"
#include "settings_internal.h"
#include "settings_keys.h"
#include "util.h"

using namespace settings_detail;

namespace {

#define ZV_LOG_ROW(key, member, coding, def, comment)                                              \
    {                                                                                              \
        "LOGGING", key, #member, IniCoding::coding, iniMember<&LogPars::member>(), INI_INT32_MIN,  \
            INI_INT32_MAX, def, comment                                                            \
    }

// The keys in the order in which they are read and written; a null default
// stands for the deliverable's log file. maxSize below 10 kB would keep only
// a few lines: the checked reading takes the default for it.
constexpr IniKeyRow LOG_KEY_ROWS[] = {
    ZV_LOG_ROW("logFile", mLogFile, TEXT, nullptr, "# name of log file"),
    {"LOGGING", "maxSize", "mMaxSize", IniCoding::DECIMAL, iniMember<&LogPars::mMaxSize>(), 10,
     INI_INT32_MAX, "5000", "# max. size of log file (kB)"},
    ZV_LOG_ROW("logToFile", mIsLogToFile, ON_OFF, "off",
               "# log into log file:               off/on"),
    ZV_LOG_ROW("logToCnsl", mIsLogToCnsl, ON_OFF, "off",
               "# log to console:                  off/on"),
    ZV_LOG_ROW("warning", mIsWarning, ON_OFF, "off", "# log warnings:                    off/on"),
    ZV_LOG_ROW("creation", mIsCreation, ON_OFF, "off", "# log creation etc.:               off/on"),
    ZV_LOG_ROW("trace", mIsTrace, ON_OFF, "off", "# log trace data:                  off/on"),
    ZV_LOG_ROW("devcom", mIsDevCom, ON_OFF, "off", "# log device   communication data: off/on"),
    ZV_LOG_ROW("intcom", mIsIntCom, ON_OFF, "off", "# log internal communication data: off/on"),
    ZV_LOG_ROW("info", mIsInfo, ON_OFF, "off", "# log info data:                   off/on"),
    ZV_LOG_ROW("debug", mIsDebug, ON_OFF, "off", "# log debug data:                  off/on"),
    ZV_LOG_ROW("tmp", mIsTmp, ON_OFF, "off", "# log data of temporal interest:   off/on"),
    ZV_LOG_ROW("fileToLog", mExclFileToLog, TEXT, "", "# name of the exclusively logged file"),
};

#undef ZV_LOG_ROW

}  // namespace

IniTable getLogKeyTable() {
    static const IniTable table = checkedIniTable("[LOGGING]", LOG_KEY_ROWS);
    return table;
}

int LogPars::readLogParsSection(Cnfg &cnfg, int errCount, std::vector<std::string> *complaints) {
    // A key that is not found reads as empty, 0 or off (with complaints: a
    // missing maxSize as its default, since 0 would keep one line).
    const std::string &section = mSectionName;
    auto lookUp = [&](const IniKeyRow &row, std::string &value) {
        return Settings::readParameter(&cnfg, nullptr, row.mKey, value, section);
    };
    if (complaints == nullptr)
        return errCount + iniReadSection(getLogKeyTable(), "LOGGING", this, lookUp);
    return errCount +
           iniReadCheckedSection(getLogKeyTable(), "LOGGING", this, lookUp,
                                 [&](const std::string &line) { complaints->push_back(line); });
}

void LogPars::writeLogParsSection(std::ostream &file, int keyWidth, int valueWidth) {
    file << "[" << mSectionName << "]" << INI_LINE_END;
    std::string lines;
    const IniLineLayout layout = {keyWidth, valueWidth, true, " = "};
    // The rows are those of the section name LOGGING whatever mSectionName says.
    iniWriteSection(lines, getLogKeyTable(), "LOGGING", this, layout);
    file << lines;
}

std::string printLogPars(const LogPars &p, const std::string &prefix) {
    struct Line {
        const char *mName;
        std::string mValue;
    };
    auto b = [](bool v) { return std::string(v ? "1" : "0"); };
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
        if (!isFirst)
            out << "\n";
        isFirst = false;
        out << prefix << std::right << std::setw(16) << l.mName << ": " << l.mValue;
    }
    return out.str();
}
