# The message model: head, type and code tables, every message class, the
# wire images and the factory from type id to message. A message reads and
# writes itself through a byte source and sink of its own (message_io.h),
# which the transport's framing implements: the model needs no transport.
set(ZV_GROUP_messages_SOURCES
  ${ZV_SRC}/messages/message.cpp
  ${ZV_SRC}/messages/message_types.cpp
  ${ZV_SRC}/messages/message_records.cpp
  ${ZV_SRC}/messages/message_classes.cpp
  ${ZV_SRC}/messages/message_factory.cpp)
set(ZV_GROUP_messages_NEEDS base devpars_record)
