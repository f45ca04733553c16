// The [LOGGING] parameters of daemon.ini as versions 2.0.0 to 2.4.x kept
// them: the members, reader and writer of the current ones, with the
// defaults of those versions (a log of at most 500 kB, every switch off, no
// file filter). The client library of 2.0.0 and 2.1.1 logged into
// "zv_dll_log.txt", the daemons from 2.2.0 on into "zv_daemon_log.txt".
#pragma once

#include <ostream>

#include "log_pars.h"

class LegacyLogPars : public ::LogPars {
public:
    // Every member replaced: section "LOGGING", no folder, logFile, 500 kB,
    // all switches off, no file filter.
    void setLegacyDefaults(const char *logFile);

protected:
    explicit LegacyLogPars(const char *logFile) { setLegacyDefaults(logFile); }
};

// printLogPars with an empty prefix.
std::ostream &operator<<(std::ostream &os, const LegacyLogPars &logPars);

inline constexpr const char *LEGACY_DLL_LOG_FILE = "zv_dll_log.txt";
inline constexpr const char *LEGACY_DAEMON_LOG_FILE = "zv_daemon_log.txt";

#define ZV_LEGACY_LOG_PARS(ns, logFile)                                                            \
    namespace ns {                                                                                 \
    class LogPars : public LegacyLogPars {                                                         \
    public:                                                                                        \
        LogPars() : LegacyLogPars(logFile) {}                                                      \
    };                                                                                             \
    }

ZV_LEGACY_LOG_PARS(V200, LEGACY_DLL_LOG_FILE)
ZV_LEGACY_LOG_PARS(V211, LEGACY_DLL_LOG_FILE)
ZV_LEGACY_LOG_PARS(V220, LEGACY_DAEMON_LOG_FILE)
ZV_LEGACY_LOG_PARS(V230, LEGACY_DAEMON_LOG_FILE)
ZV_LEGACY_LOG_PARS(V240, LEGACY_DAEMON_LOG_FILE)

#undef ZV_LEGACY_LOG_PARS
