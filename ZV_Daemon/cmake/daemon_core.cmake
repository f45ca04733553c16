# Daemon core: the parts only the daemon's program links (its end of process
# for what the shared code reports).
add_library(zv_daemon_core STATIC
  ${ZV_SRC}/daemon_exit.cpp)
target_include_directories(zv_daemon_core PUBLIC ${ZV_SRC})
