# The plain parameter-set record, the function types and the printers.
add_library(zv_devpars_record STATIC
  ${ZV_SRC}/zv_dev_pars.cpp
  ${ZV_SRC}/func_type.cpp
  ${ZV_SRC}/dev_pars_printer.cpp)
target_include_directories(zv_devpars_record PUBLIC ${ZV_SRC})
target_link_libraries(zv_devpars_record PUBLIC zv_base)
