# Device handling: the byte protocol (framing, frame readers and writers,
# initialisation and display, updates), the legacy ASCII protocol of the
# special devices, the device object with its threads, motion processing,
# keys and gestures, the application change, and the enumeration of the
# devices.
#
# The ASCII protocol belongs here and not in a group of its own: the device
# object creates it for the special devices, and it calls back into the device
# object, so neither stands without the other.
set(ZV_GROUP_device_SOURCES
  ${ZV_SRC}/device/dev_prot.cpp
  ${ZV_SRC}/device/dev_prot_read.cpp
  ${ZV_SRC}/device/dev_prot_write.cpp
  ${ZV_SRC}/device/dev_prot_init.cpp
  ${ZV_SRC}/device/dev_prot_update.cpp
  ${ZV_SRC}/device/dev_sm_prot.cpp
  ${ZV_SRC}/device/device.cpp
  ${ZV_SRC}/device/device_motion.cpp
  ${ZV_SRC}/device/device_keys.cpp
  ${ZV_SRC}/device/device_appl.cpp
  ${ZV_SRC}/device/device_enum.cpp)
# bmp: the display updates convert pictures.
set(ZV_GROUP_device_NEEDS devcom messages devpars settings bmp base)
