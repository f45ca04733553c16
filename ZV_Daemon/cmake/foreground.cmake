# Which program is in front: the application id of a window's process and the
# titles of the suite's own windows. The daemon and the SiApp library follow
# the foreground window with the same source.
set(ZV_GROUP_foreground_SOURCES
  ${ZV_SRC}/foreground/foreground_finder.cpp)
set(ZV_GROUP_foreground_NEEDS base platform)
