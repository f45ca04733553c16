# Base services: logging, exceptions, locks, Util, INI files, translation,
# logging parameters.
set(ZV_GROUP_base_SOURCES
  ${ZV_SRC}/base/cnfg.cpp
  ${ZV_SRC}/base/daemon_lock.cpp
  ${ZV_SRC}/base/exceptions.cpp
  ${ZV_SRC}/base/file_replace.cpp
  ${ZV_SRC}/base/ini_table.cpp
  ${ZV_SRC}/base/log_limit.cpp
  ${ZV_SRC}/base/log_pars.cpp
  ${ZV_SRC}/base/logging.cpp
  ${ZV_SRC}/base/mutex.cpp
  ${ZV_SRC}/base/translation.cpp
  ${ZV_SRC}/base/util_reg.cpp
  ${ZV_SRC}/base/util_sys.cpp
  ${ZV_SRC}/base/util_text.cpp
  ${ZV_SRC}/base/worker_thread.cpp)
set(ZV_GROUP_base_NEEDS platform)
