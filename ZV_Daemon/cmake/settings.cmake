# Daemon settings: daemon.ini and its sister files, [LOGGING], the application
# and special-device lists, the settings folder and the upgrade prompt.
set(ZV_GROUP_settings_SOURCES
  ${ZV_SRC}/settings.cpp
  ${ZV_SRC}/settings_lists.cpp
  ${ZV_SRC}/settings_log_pars.cpp
  ${ZV_SRC}/settings_folder.cpp)
set(ZV_GROUP_settings_NEEDS base)
