# The device transport over the serial converter's driver, and the inert one.
add_library(zv_devcom STATIC
  ${ZV_SRC}/dev_com.cpp)
target_include_directories(zv_devcom PUBLIC ${ZV_SRC})
# zv_messages for the message that changes the line rate.
target_link_libraries(zv_devcom PUBLIC zv_base zv_messages zv_platform)
