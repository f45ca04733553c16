# Base services: logging, exceptions, locks, Util, INI files, translation,
# logging parameters.
set(ZV_GROUP_base_SOURCES
  ${ZV_SRC}/cnfg.cpp
  ${ZV_SRC}/exceptions.cpp
  ${ZV_SRC}/file_replace.cpp
  ${ZV_SRC}/ini_table.cpp
  ${ZV_SRC}/log_pars.cpp
  ${ZV_SRC}/logging.cpp
  ${ZV_SRC}/mutex.cpp
  ${ZV_SRC}/translation.cpp
  ${ZV_SRC}/util_reg.cpp
  ${ZV_SRC}/util_sys.cpp
  ${ZV_SRC}/util_text.cpp
  ${ZV_SRC}/worker_thread.cpp)
set(ZV_GROUP_base_NEEDS platform)
