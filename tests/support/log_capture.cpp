/*
 * Picks log switches through a table that pairs entry types with members, hands the result to the
 * global logger, and later gives the logger back the settings copied at construction. Since
 * gLogging is shared, captures whose lifetimes overlap must stop in the reverse order of their
 * start.
 */
#include "log_capture.h"

#include "file_util.h"

namespace zvtest {

namespace {

struct TypeSwitch {
    LogType mType;
    bool LogPars::*mSwitch;
};

// Errors have no switch: they are always written.
constexpr TypeSwitch TYPE_SWITCHES[] = {
    {WRN, &LogPars::mIsWarning}, {CRT, &LogPars::mIsCreation}, {TRC, &LogPars::mIsTrace},
    {DCM, &LogPars::mIsDevCom},  {ICM, &LogPars::mIsIntCom},   {INF, &LogPars::mIsInfo},
    {DBG, &LogPars::mIsDebug},   {TMP, &LogPars::mIsTmp},
};

// Large enough that no test's log is ever moved to a backup while captured.
constexpr int32_t CAPTURE_MAX_SIZE = 100000;

}  // namespace

LogCapture::LogCapture(const std::string &prefix, const std::string &fileName,
                       std::initializer_list<LogType> types)
    : mDir(prefix), mFileName(fileName), mSaved(gLogging) {
    LogPars pars;
    pars.mSettingsDirPath = mDir.path();
    pars.mLogFile = fileName;
    pars.mMaxSize = CAPTURE_MAX_SIZE;
    pars.mIsLogToFile = true;
    pars.mIsLogToCnsl = false;
    for (LogType type : types) {
        for (const TypeSwitch &row : TYPE_SWITCHES) {
            if (row.mType == type)
                pars.*row.mSwitch = true;
        }
    }
    gLogging.init(pars);
}

LogCapture::~LogCapture() {
    stop();
}

std::string LogCapture::stop() {
    // The flag makes the restore happen once: the destructor after an explicit stop() must not
    // overwrite settings put in force since.
    if (mIsOn) {
        gLogging.init(mSaved);
        mIsOn = false;
    }
    return text();
}

std::string LogCapture::text() const {
    return readFile(path());
}

}  // namespace zvtest
