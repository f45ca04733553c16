# The plain parameter-set record, the function types and the printers.
set(ZV_GROUP_devpars_record_SOURCES
  ${ZV_SRC}/devpars_record/zv_dev_pars.cpp
  ${ZV_SRC}/devpars_record/func_type.cpp
  ${ZV_SRC}/devpars_record/zv_dev_pars_printer.cpp)
set(ZV_GROUP_devpars_record_NEEDS base)
