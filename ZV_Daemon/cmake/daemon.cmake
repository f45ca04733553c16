# The daemon program's own sources: the Daemon object with its checking
# thread and its one-shot client, its clients (list, request dispatch,
# routing), and the window side (main window, registered messages, message
# loop, tray, control panel) with the titles of the suite's own windows. The
# program's entry is not here: it is the
# zv_daemon executable's own source.
set(ZV_GROUP_daemon_SOURCES
  ${ZV_SRC}/daemon.cpp
  ${ZV_SRC}/daemon_checking.cpp
  ${ZV_SRC}/daemon_clients.cpp
  ${ZV_SRC}/daemon_dispatch.cpp
  ${ZV_SRC}/daemon_routing.cpp
  ${ZV_SRC}/daemon_devices.cpp
  ${ZV_SRC}/daemon_dev_msgs.cpp
  ${ZV_SRC}/daemon_handlers_axes.cpp
  ${ZV_SRC}/daemon_handlers_pars.cpp
  ${ZV_SRC}/daemon_handlers_state.cpp
  ${ZV_SRC}/daemon_exec_cmd.cpp
  ${ZV_SRC}/daemon_mouse.cpp
  ${ZV_SRC}/daemon_cmd_line.cpp
  ${ZV_SRC}/macro_handler.cpp
  ${ZV_SRC}/macro_functions.cpp
  ${ZV_SRC}/sys_functions.cpp
  ${ZV_SRC}/macro_strings.cpp
  ${ZV_SRC}/win_msg_handler.cpp
  ${ZV_SRC}/win_msg_handler_tray.cpp
  ${ZV_SRC}/win_msg_handler_panel.cpp
  ${ZV_SRC}/win_msg_handler_fg.cpp
  ${ZV_SRC}/daemon_foreground.cpp
  ${ZV_SRC}/daemon_menu_file.cpp
  ${ZV_SRC}/win_msg_handler_legacy.cpp
  ${ZV_SRC}/process_id_finder.cpp)
set(ZV_GROUP_daemon_NEEDS clients transport messages device settings daemon_core base platform)
