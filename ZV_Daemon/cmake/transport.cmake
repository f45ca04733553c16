# Client transport as every deliverable that speaks the client protocol
# carries it: sockets, and message framing with the pending-message buffer.
set(ZV_GROUP_transport_SOURCES
  ${ZV_SRC}/transport/trncv_com.cpp
  ${ZV_SRC}/transport/trncv_owner.cpp
  ${ZV_SRC}/transport/trncv_prot.cpp)
set(ZV_GROUP_transport_NEEDS messages base)
