# Daemon settings: daemon.ini and its sister files, [LOGGING], the application
# and special-device lists, the settings folder and the upgrade prompt.
add_library(zv_settings STATIC
  ${ZV_SRC}/settings.cpp
  ${ZV_SRC}/settings_lists.cpp
  ${ZV_SRC}/settings_log_pars.cpp
  ${ZV_SRC}/settings_folder.cpp)
target_include_directories(zv_settings PUBLIC ${ZV_SRC})
target_link_libraries(zv_settings PUBLIC zv_base)
