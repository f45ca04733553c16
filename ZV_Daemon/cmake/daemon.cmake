# The daemon program's own sources: the Daemon object with its checking
# thread and its one-shot client, its clients (list, request dispatch,
# routing), and the window side (main window, registered messages, message
# loop, tray, control panel, the foreground application and its menu file:
# daemon/desktop) and the macro player (daemon/macro). The program's entry is
# not here: it is the zv_daemon executable's own source.
set(ZV_GROUP_daemon_SOURCES
  ${ZV_SRC}/daemon/daemon.cpp
  ${ZV_SRC}/daemon/daemon_checking.cpp
  ${ZV_SRC}/daemon/daemon_clients.cpp
  ${ZV_SRC}/daemon/daemon_admission.cpp
  ${ZV_SRC}/daemon/daemon_dispatch.cpp
  ${ZV_SRC}/daemon/daemon_routing.cpp
  ${ZV_SRC}/daemon/daemon_devices.cpp
  ${ZV_SRC}/daemon/daemon_dev_msgs.cpp
  ${ZV_SRC}/daemon/daemon_handlers_axes.cpp
  ${ZV_SRC}/daemon/daemon_handlers_pars.cpp
  ${ZV_SRC}/daemon/daemon_handlers_state.cpp
  ${ZV_SRC}/daemon/daemon_exec_cmd.cpp
  ${ZV_SRC}/daemon/daemon_dev_msgs_mouse.cpp
  ${ZV_SRC}/daemon/daemon_cmd_line.cpp
  ${ZV_SRC}/daemon/macro/macro_handler.cpp
  ${ZV_SRC}/daemon/macro/macro_functions.cpp
  ${ZV_SRC}/daemon/macro/macro_sys_functions.cpp
  ${ZV_SRC}/daemon/macro/macro_strings.cpp
  ${ZV_SRC}/daemon/desktop/win_msg_handler.cpp
  ${ZV_SRC}/daemon/desktop/win_msg_handler_tray.cpp
  ${ZV_SRC}/daemon/desktop/win_msg_handler_panel.cpp
  ${ZV_SRC}/daemon/desktop/win_msg_handler_fg.cpp
  ${ZV_SRC}/daemon/desktop/daemon_foreground.cpp
  ${ZV_SRC}/daemon/desktop/daemon_menu_file.cpp
  ${ZV_SRC}/daemon/desktop/win_msg_handler_legacy.cpp)
set(ZV_GROUP_daemon_NEEDS clients transport messages device settings foreground daemon_core base platform)
