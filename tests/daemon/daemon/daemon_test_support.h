// The daemon tests' fixture: a service Daemon built in this process in a
// private profile (tests/support/service_daemon.h).
#pragma once

#include "service_daemon.h"

namespace daemon_test {

using ServiceDaemonTest = zvtest::ServiceDaemonTest;

}  // namespace daemon_test
