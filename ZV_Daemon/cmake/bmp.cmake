# Display picture conversion (bitmap files to the display's RGB565 pixels).
set(ZV_GROUP_bmp_SOURCES
  ${ZV_SRC}/bmp/bmp_converter.cpp)
set(ZV_GROUP_bmp_NEEDS base)
