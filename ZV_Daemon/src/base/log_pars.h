// The logging parameters of one deliverable: the [LOGGING] section of its
// settings file, copied by value into the logger.
#pragma once
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

class Cnfg;

// The default log file name of the deliverable. The base library defines it
// weakly as "zv_daemon_log.txt"; a deliverable with a log file of its own
// defines this function in one of its sources (a strong definition wins).
const char *zvDefaultLogFileName();

class LogPars {
public:
    LogPars();

    std::string mSectionName;
    std::string mSettingsDirPath;
    std::string mLogFile;
    int32_t mMaxSize;
    bool mIsLogToFile;
    bool mIsLogToCnsl;
    bool mIsWarning;
    bool mIsCreation;
    bool mIsTrace;
    bool mIsDevCom;
    bool mIsIntCom;
    bool mIsInfo;
    bool mIsDebug;
    bool mIsTmp;
    std::string mExclFileToLog;

    // Reading and writing of the section belong to the settings code, which
    // defines these two with the rest of the settings files. With complaints,
    // numbers are read with the checks of the current settings files (a bad
    // value named there, the default used); without, as older versions read
    // them.
    int readLogParsSection(Cnfg &cnfg, int errCount,
                           std::vector<std::string> *complaints = nullptr);
    void writeLogParsSection(std::ostream &file, int keyWidth, int valueWidth);
};
