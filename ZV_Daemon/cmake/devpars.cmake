# The parameter-set object and its .cfg files.
add_library(zv_devpars STATIC
  ${ZV_SRC}/dev_pars.cpp
  ${ZV_SRC}/dev_pars_file.cpp
  ${ZV_SRC}/dev_pars_keys.cpp)
target_include_directories(zv_devpars PUBLIC ${ZV_SRC})
target_link_libraries(zv_devpars PUBLIC zv_devpars_record zv_settings)
