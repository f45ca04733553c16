#include "log_pars_v250.h"

namespace V250 {

// Section name, empty folder, switches off and no file filter are the
// current defaults as well.
LogPars::LogPars() {
    mLogFile = "zv_daemon_log.txt";
    mMaxSize = 500;
}

}  // namespace V250
