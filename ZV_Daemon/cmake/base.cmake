# Base services: logging, exceptions, locks, Util, INI files, translation,
# logging parameters.
add_library(zv_base STATIC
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
target_include_directories(zv_base PUBLIC ${ZV_SRC})
target_link_libraries(zv_base PUBLIC zv_platform Threads::Threads)
# Log lines name the source file relative to its deliverable's folder
# (src/daemon.cpp), other sources relative to the top of the tree.
target_compile_options(zv_base PUBLIC
  -fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=
  -fmacro-prefix-map=${CMAKE_SOURCE_DIR}/ZV_Daemon/=
  -fmacro-prefix-map=${CMAKE_SOURCE_DIR}/ZV_DLL/=
  -fmacro-prefix-map=${CMAKE_SOURCE_DIR}/zv_siapp/=
  -fmacro-prefix-map=${CMAKE_SOURCE_DIR}/cfg_upgrader/=
  -fmacro-prefix-map=${CMAKE_SOURCE_DIR}/common_sources/=)
