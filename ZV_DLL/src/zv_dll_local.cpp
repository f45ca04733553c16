// The exports that work inside the calling process and never talk to the
// daemon: is a program running, text values of the user's registry, and the
// parameters of this library's own log.
#include <cstring>
#include <mutex>
#include <string>

#include "log_pars.h"
#include "logging.h"
#include "util.h"
#include "zv_dll_state.h"
#include "zv_dll_status.h"

namespace {

// The size of the callers' buffers for the two log texts.
constexpr size_t LOG_TEXT_BUF = 256;

// Serialises the setters, so that the comparison and the re-initialisation
// of one are not mixed with another's.
std::mutex gLogParsSetMutex;

void copyText(char *to, const std::string &from) {
    std::strncpy(to, from.c_str(), LOG_TEXT_BUF);
}

// The ten switches of the log parameters in their export order.
bool *switchesOf(LogPars &pars, int i) {
    bool *all[] = {&pars.mIsLogToFile, &pars.mIsLogToCnsl, &pars.mIsWarning, &pars.mIsCreation,
                   &pars.mIsTrace,     &pars.mIsDevCom,    &pars.mIsIntCom,  &pars.mIsInfo,
                   &pars.mIsDebug,     &pars.mIsTmp};
    return all[i];
}

constexpr int SWITCH_NUM = 10;

}  // namespace

ZV_DLL_EXPORT int zvIsProcessRunning(const char *exeName, bool *isRunning) {
    *isRunning = Util::isProcessRunning(textOf(exeName));
    return ZV_OK;
}

ZV_DLL_EXPORT int zvSetCurrentUserRegValue(const char *keyPath, const char *valueName,
                                           const char *value) {
    int32_t rc = Util::writeRegSz(textOf(keyPath), textOf(valueName), textOf(value));
    return rc == 0 ? ZV_OK : ZV_REGISTRY_ERROR;
}

// A maximum length below 1 writes nothing; a text of maxLen or more bytes
// arrives cut and without a terminating NUL.
ZV_DLL_EXPORT int zvQueryCurrentUserRegValue(const char *keyPath, const char *valueName, int maxLen,
                                             char *value) {
    std::string text;
    if (Util::readRegSz(textOf(keyPath), textOf(valueName), text) != 0)
        return ZV_REGISTRY_ERROR;
    if (maxLen > 0)
        std::strncpy(value, text.c_str(), static_cast<size_t>(maxLen));
    return ZV_OK;
}

ZV_DLL_EXPORT int zvDelCurrentUserRegValue(const char *keyPath, const char *valueName) {
    int32_t rc = Util::deleteRegValue(textOf(keyPath), textOf(valueName));
    return rc == 0 ? ZV_OK : ZV_REGISTRY_ERROR;
}

ZV_DLL_EXPORT int zvGetDllLogPars(char *logFile, int *maxSize, bool *isLogToFile, bool *isLogToCnsl,
                                  bool *isWarning, bool *isCreation, bool *isTrace, bool *isDevCom,
                                  bool *isIntCom, bool *isInfo, bool *isDebug, bool *isTmp,
                                  char *exclFileToLog) {
    std::lock_guard<Mutex> lock(gLogging.mMutex);
    LogPars &pars = gLogging;
    bool *outs[SWITCH_NUM] = {isLogToFile, isLogToCnsl, isWarning, isCreation, isTrace,
                              isDevCom,    isIntCom,    isInfo,    isDebug,    isTmp};
    copyText(logFile, pars.mLogFile);
    *maxSize = pars.mMaxSize;
    for (int i = 0; i < SWITCH_NUM; ++i)
        *outs[i] = *switchesOf(pars, i);
    copyText(exclFileToLog, pars.mExclFileToLog);
    return ZV_OK;
}

// The new values reach the logger only; the settings file stays as it is.
// The logger reopens its file (and writes a header) only when one differs.
ZV_DLL_EXPORT int zvSetDllLogPars(const char *logFile, int maxSize, bool isLogToFile,
                                  bool isLogToCnsl, bool isWarning, bool isCreation, bool isTrace,
                                  bool isDevCom, bool isIntCom, bool isInfo, bool isDebug,
                                  bool isTmp, const char *exclFileToLog) {
    std::lock_guard<std::mutex> setLock(gLogParsSetMutex);
    const bool ins[SWITCH_NUM] = {isLogToFile, isLogToCnsl, isWarning, isCreation, isTrace,
                                  isDevCom,    isIntCom,    isInfo,    isDebug,    isTmp};
    LogPars next;
    bool isChanged = false;
    {
        std::lock_guard<Mutex> lock(gLogging.mMutex);
        next = static_cast<LogPars &>(gLogging);
        std::string file = textOf(logFile);
        std::string excl = textOf(exclFileToLog);
        isChanged = file != next.mLogFile || maxSize != next.mMaxSize;
        next.mLogFile = file;
        next.mMaxSize = maxSize;
        for (int i = 0; i < SWITCH_NUM; ++i) {
            isChanged = isChanged || ins[i] != *switchesOf(next, i);
            *switchesOf(next, i) = ins[i];
        }
        isChanged = isChanged || excl != next.mExclFileToLog;
        next.mExclFileToLog = excl;
    }
    if (isChanged)
        gLogging.init(next);
    return ZV_OK;
}
