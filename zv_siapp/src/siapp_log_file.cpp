#include "log_pars.h"

// The log file that the library's logging parameters name until its
// settings file says otherwise.
const char *zvDefaultLogFileName() {
    return "siapp_dll_log.txt";
}
