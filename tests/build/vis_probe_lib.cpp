// A tiny shared library made the way a deliverable is made: its own copy of
// the base group with hidden symbols, its own log file name, and a few entry
// points that tell a host about the logger it carries.
#include "logging.h"

#define ZV_VIS_PROBE_EXPORT extern "C" __attribute__((visibility("default")))

// This library's log file; the base group's own default is the daemon's.
const char *zvDefaultLogFileName() {
    return "zv_vis_probe_log.txt";
}

ZV_VIS_PROBE_EXPORT const void *zvVisProbeLogger() {
    return &gLogging;
}

// The log file that logging parameters name unless told otherwise.
ZV_VIS_PROBE_EXPORT const char *zvVisProbeLogFile() {
    static const std::string name = LogPars().mLogFile;
    return name.c_str();
}

// Logs one INF line to this library's log file in dir; an empty dir ends
// logging to a file.
ZV_VIS_PROBE_EXPORT void zvVisProbeLog(const char *dir, const char *text) {
    LogPars pars;
    if (*dir != '\0') {
        pars.mSettingsDirPath = dir;
        pars.mIsLogToFile = true;
        pars.mIsInfo = true;
    }
    gLogging.init(pars);
    ZV_LOG(INF, "VisProbe", "log") << text << LOG_END;
}
