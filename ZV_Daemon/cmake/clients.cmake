# The daemon's endpoints of its connected clients: socket clients with their
# reading threads, and legacy window-message applications. Only the daemon
# carries them; the client libraries link the transport alone.
set(ZV_GROUP_clients_SOURCES
  ${ZV_SRC}/clients/client_transceiver.cpp)
set(ZV_GROUP_clients_NEEDS transport messages base)
