# The message model: head, type and code tables, every message class, the
# wire images and the factory from type id to message.
add_library(zv_messages STATIC
  ${ZV_SRC}/message.cpp
  ${ZV_SRC}/message_types.cpp
  ${ZV_SRC}/message_records.cpp
  ${ZV_SRC}/message_classes.cpp
  ${ZV_SRC}/message_factory.cpp)
target_include_directories(zv_messages PUBLIC ${ZV_SRC})
target_link_libraries(zv_messages PUBLIC zv_base zv_devpars_record)
# A message reads and writes itself through the framing (TrncvProt), which in
# turn builds messages: the two libraries need each other at link time.
target_link_libraries(zv_messages PUBLIC zv_transport)
