/*
 * Sets log parameters to their state in versions 2.0.0 to 2.4.x and prints them.
 */
#include "log_pars_2x.h"

#include "settings.h"

void LegacyLogPars::setLegacyDefaults(const char *logFile) {
    mSectionName = "LOGGING";
    mSettingsDirPath.clear();
    mLogFile = logFile;
    mMaxSize = 500;
    // The list holds addresses, so the loop clears the members themselves, not copies.
    for (bool *isOn : {&mIsLogToFile, &mIsLogToCnsl, &mIsWarning, &mIsCreation, &mIsTrace,
                       &mIsDevCom, &mIsIntCom, &mIsInfo, &mIsDebug, &mIsTmp})
        *isOn = false;
    mExclFileToLog.clear();
}

std::ostream &operator<<(std::ostream &os, const LegacyLogPars &logPars) {
    return os << printLogPars(logPars, "");
}
