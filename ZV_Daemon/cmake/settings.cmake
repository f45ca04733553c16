# Daemon settings: daemon.ini and its sister files, [LOGGING], the application
# and special-device lists, the settings folder and the upgrade prompt.
set(ZV_GROUP_settings_SOURCES
  ${ZV_SRC}/settings/settings.cpp
  ${ZV_SRC}/settings/settings_lists.cpp
  ${ZV_SRC}/settings/settings_log_pars.cpp
  ${ZV_SRC}/settings/settings_folder.cpp)
set(ZV_GROUP_settings_NEEDS base)
