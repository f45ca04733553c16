# The legacy ASCII protocol of the special devices.
add_library(zv_devsm STATIC
  ${ZV_SRC}/dev_sm_prot.cpp)
target_include_directories(zv_devsm PUBLIC ${ZV_SRC})
target_link_libraries(zv_devsm PUBLIC zv_device)
# The device object creates this protocol for the special devices, and the
# updates of the device library convert pictures, so the device library needs
# both in turn (static libraries may depend on each other in a cycle).
if(TARGET zv_device)
  target_link_libraries(zv_device PUBLIC zv_devsm zv_bmp)
endif()
