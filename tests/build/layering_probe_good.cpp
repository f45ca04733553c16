// The counterpart of layering_probe_bad.cpp: the same kind of source finds
// the headers of its own group (messages) and of the groups it needs (the
// parameter-set record, the base services), so the other file fails for the
// one include it adds and for nothing else.
#include "logging.h"
#include "message_types.h"
#include "zv_dev_pars.h"

int zvLayeringProbeGood() {
    return DATA_RATE_CODE_NUM;
}
