# The parameter-set object and its .cfg files.
set(ZV_GROUP_devpars_SOURCES
  ${ZV_SRC}/devpars/dev_pars.cpp
  ${ZV_SRC}/devpars/dev_pars_file.cpp
  ${ZV_SRC}/devpars/dev_pars_keys.cpp
  ${ZV_SRC}/devpars/dev_pars_unsaved.cpp)
set(ZV_GROUP_devpars_NEEDS devpars_record settings)
