# Device handling: the byte protocol (framing, frame readers and writers,
# initialisation and display, updates), the device object with its threads,
# motion processing, keys and gestures, the application change, and the
# enumeration of the devices.
add_library(zv_device STATIC
  ${ZV_SRC}/dev_prot.cpp
  ${ZV_SRC}/dev_prot_read.cpp
  ${ZV_SRC}/dev_prot_write.cpp
  ${ZV_SRC}/dev_prot_init.cpp
  ${ZV_SRC}/dev_prot_update.cpp
  ${ZV_SRC}/device.cpp
  ${ZV_SRC}/device_motion.cpp
  ${ZV_SRC}/device_keys.cpp
  ${ZV_SRC}/device_appl.cpp
  ${ZV_SRC}/device_enum.cpp)
target_include_directories(zv_device PUBLIC ${ZV_SRC})
target_link_libraries(zv_device PUBLIC zv_devcom zv_messages zv_devpars zv_settings zv_base Threads::Threads)
