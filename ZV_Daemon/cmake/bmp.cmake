# Display picture conversion (bitmap files to the display's RGB565 pixels).
add_library(zv_bmp STATIC
  ${ZV_SRC}/bmp_converter.cpp)
target_include_directories(zv_bmp PUBLIC ${ZV_SRC})
target_link_libraries(zv_bmp PUBLIC zv_base)
