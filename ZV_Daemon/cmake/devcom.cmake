# The device transport over the serial converter's driver, and the inert one.
set(ZV_GROUP_devcom_SOURCES
  ${ZV_SRC}/devcom/dev_com.cpp)
# messages: the message that changes the line rate.
set(ZV_GROUP_devcom_NEEDS base messages platform)
