/*
 * Builds logging parameters with both outputs and the type switches off, taking the file name from
 * a replaceable weak function.
 */
#include "log_pars.h"

__attribute__((weak)) const char *zvDefaultLogFileName() {
    return "zv_daemon_log.txt";
}

LogPars::LogPars()
    : mSectionName("LOGGING"), mLogFile(zvDefaultLogFileName()), mMaxSize(5000),
      mIsLogToFile(false), mIsLogToCnsl(false), mIsWarning(false), mIsCreation(false),
      mIsTrace(false), mIsDevCom(false), mIsIntCom(false), mIsInfo(false), mIsDebug(false),
      mIsTmp(false) {}
