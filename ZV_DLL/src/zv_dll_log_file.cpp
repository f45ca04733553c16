#include "log_pars.h"

// The log file that this library's logging parameters name unless its
// settings file says otherwise.
const char *zvDefaultLogFileName() {
    return "zv_dll_log.txt";
}
