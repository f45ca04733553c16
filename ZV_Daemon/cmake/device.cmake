# Device handling: the device protocols of the byte protocol, the device
# object with its threads, and motion processing.
#
# Parts of the family live in files of their own. While one of them is not
# there yet, the build takes its stand-in interim_<file>.cpp instead, which
# gives inert results (nothing sent, nothing done), so that the rest can be
# built and tested. A file that joins later is listed here in place of its
# stand-in automatically.
set(zv_device_sources
  ${ZV_SRC}/dev_prot.cpp
  ${ZV_SRC}/dev_prot_read.cpp
  ${ZV_SRC}/device.cpp
  ${ZV_SRC}/device_motion.cpp)
foreach(part dev_prot_write dev_prot_init dev_prot_update device_keys device_appl device_enum)
  if(EXISTS ${ZV_SRC}/${part}.cpp)
    list(APPEND zv_device_sources ${ZV_SRC}/${part}.cpp)
  else()
    list(APPEND zv_device_sources ${ZV_SRC}/interim_${part}.cpp)
  endif()
endforeach()
add_library(zv_device STATIC ${zv_device_sources})
target_include_directories(zv_device PUBLIC ${ZV_SRC})
target_link_libraries(zv_device PUBLIC zv_devcom zv_messages zv_devpars zv_settings zv_base Threads::Threads)
