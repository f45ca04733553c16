// The [LOGGING] parameters of daemon.ini as versions 2.5.x wrote them: the
// members, reader and writer of the current ones, with the defaults of that
// version (a log of at most 500 kB, zv_daemon_log.txt, everything off).
#pragma once

#include "log_pars.h"

namespace V250 {

class LogPars : public ::LogPars {
public:
    LogPars();

    // The section line and its thirteen lines, TAB and key in keyWidth, the
    // value in valueWidth.
    using ::LogPars::writeLogParsSection;
};

}  // namespace V250
