# Client transport: sockets, message framing with the pending-message buffer,
# and the daemon's client endpoints.
add_library(zv_transport STATIC
  ${ZV_SRC}/trncv_com.cpp
  ${ZV_SRC}/trncv_prot.cpp
  ${ZV_SRC}/transceiver.cpp)
target_include_directories(zv_transport PUBLIC ${ZV_SRC})
target_link_libraries(zv_transport PUBLIC zv_messages zv_base Threads::Threads)
