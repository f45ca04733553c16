# Adds every direct or second-level sub-folder of DIR that holds a CMakeLists.txt.
# Each part of the tree owns its own CMakeLists.txt, so that adding a subsystem
# never means editing a shared list.
function(zv_add_subdirs dir)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS
       LIST_DIRECTORIES false
       ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(l ${lists})
    get_filename_component(d ${l} DIRECTORY)
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR}/${dir} ${d})
    string(REGEX MATCHALL "/" slashes "${rel}")
    list(LENGTH slashes depth)
    if(depth LESS 2)
      add_subdirectory(${d})
    endif()
  endforeach()
endfunction()

# zv_add_gtest(NAME src... LIBS lib...)
# One GoogleTest executable, registered with CTest test by test, linked with
# the shared test equipment (tests/support). Programs are named test_<group>
# and their sources test_<topic>.cpp; other names stop the configuration.
function(zv_add_gtest name)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  if(NOT name MATCHES "^test_[a-z0-9_]+$")
    message(FATAL_ERROR "test program '${name}': name it test_<group>")
  endif()
  foreach(src ${A_UNPARSED_ARGUMENTS})
    get_filename_component(file ${src} NAME)
    if(NOT file MATCHES "^test_[a-z0-9_]+\\.cpp$")
      message(FATAL_ERROR "test source '${src}' of ${name}: name it test_<topic>.cpp")
    endif()
  endforeach()
  add_executable(${name} ${A_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${A_LIBS} zv_test_support
    GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    ZV_FIXTURES_DIR="${ZV_FIXTURES_DIR}"
    ZV_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "ZV_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()
