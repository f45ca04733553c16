# Daemon core: the parts only the daemon's program links (its end of process
# for what the shared code reports, the signals it is stopped with).
set(ZV_GROUP_daemon_core_SOURCES
  ${ZV_SRC}/daemon_core/daemon_core_exit.cpp
  ${ZV_SRC}/daemon_core/daemon_core_signals.cpp)
set(ZV_GROUP_daemon_core_NEEDS base)
