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

# zv_add_gtest(NAME src... LIBS lib... [LABELS label...])
# One GoogleTest executable, registered with CTest test by test, linked with
# the shared test equipment (tests/support). Programs are named test_<group>
# and their sources test_<topic>.cpp; other names stop the configuration.
# Each label goes on every test of the program (ctest -L / -LE select by it),
# and the target zv_tests_<label> builds all programs that carry it. The
# labels that scripts/test.sh reads:
#   threads  the program starts threads (its own, a simulated device's, the
#            product's); the ThreadSanitizer build runs these programs only
#   slow     the program takes seconds (device simulations, real waits); the
#            plain build leaves these to the sanitizer builds
#   m32      the program runs the 32-bit copies too (the client library, the
#            probes), which only a build without sanitizers makes
#   plain    the program checks the product's logic by starting its programs
#            so often that under a sanitizer it would take minutes; the
#            sanitizer builds leave it to the plain build
#   loads    the program loads and unloads the product's shared libraries
#            in its own process (dlopen, dlclose); the AddressSanitizer build
#            runs these programs again in a fixed environment, once as it is
#            and once with 60 variables more (see scripts/test.sh)
# The normal build of scripts/test.sh builds and runs the programs labelled
# m32 or plain only, the sanitizer builds all others.
# Death tests need no label: the plain build skips tests named *DeathTest*.
# TIMEOUT s: the longest a test of the program may run (default: what ctest
# is given, 300 s in scripts/test.sh), for programs whose tables start the
# product's programs some hundred times per test.
function(zv_add_gtest name)
  cmake_parse_arguments(A "" "TIMEOUT" "LIBS;LABELS" ${ARGN})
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
  target_compile_options(${name} PRIVATE ${ZV_TEST_OWN_FLAGS})
  if(ZV_TEST_PCH)
    # CMake adds -Winvalid-pch: a header that g++ refuses is a warning, not
    # a silent full parse.
    target_precompile_headers(${name} REUSE_FROM zv_gtest_pch)
  endif()
  target_compile_definitions(${name} PRIVATE
    ZV_FIXTURES_DIR="${ZV_FIXTURES_DIR}"
    ZV_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(timeout_property)
  if(A_TIMEOUT)
    set(timeout_property TIMEOUT ${A_TIMEOUT})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_LIST ${name}_TESTS
    PROPERTIES ENVIRONMENT "ZV_BINARY_DIR=${CMAKE_BINARY_DIR}" ${timeout_property})
  if(A_LABELS)
    # The labels go on the discovered tests when CTest reads them (the
    # discovery's own PROPERTIES cannot carry a list).
    set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${labels_file}
      "if(${name}_TESTS)\n"
      "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${A_LABELS}\")\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
  endif()
  foreach(label ${A_LABELS})
    if(NOT TARGET zv_tests_${label})
      add_custom_target(zv_tests_${label})
    endif()
    add_dependencies(zv_tests_${label} ${name})
  endforeach()
endfunction()

# ZV_TEST_OPT_FLAGS: the optimisation of the test programs' own sources
# (the code under test, the simulators and the rest of tests/support keep the
# build's). A test source is assertions and set-up, run a few times; most of
# a build's compile time is spent optimising gtest's macros in them. The
# precompiled header below is made with the same flags, else g++ refuses it.
set(ZV_TEST_OPT_FLAGS "-O0" CACHE STRING "compile options of the test programs' own sources")

# ZV_TEST_OWN_FLAGS: ZV_TEST_OPT_FLAGS and, in a build with UndefinedBehaviorSanitizer,
# no such checks in the test programs' own sources. Its checks are for the
# product: its sources, every program a test starts (the daemon, the tools,
# the probes) and tests/support keep them. In a test source at -O0 they are
# spent on gtest's macros, and made that build's test programs compile 40 %
# slower. AddressSanitizer and ThreadSanitizer keep checking the tests' own
# code (a test that writes past a buffer or races the daemon's thread is
# still caught). An inline function of a product header that a test source
# calls is compiled there without these checks too, and in that test
# program the linker may take this copy for the product's calls as well.
set(ZV_TEST_OWN_FLAGS ${ZV_TEST_OPT_FLAGS})
if(ZV_SANITIZE MATCHES "undefined")
  list(APPEND ZV_TEST_OWN_FLAGS -fno-sanitize=undefined)
endif()

# zv_gtest_pch: gtest's and gmock's headers, precompiled once for all test
# programs (they are the bulk of what a test source reads). The holder is a
# program of its own, made here at the top of the tree, so that its flags are
# those of every test program (the build's options, -fPIE): g++ takes a
# precompiled header only from a compile with the same flags. Used where the
# sources are compiled in batches (the sanitizer builds); the plain build
# reads the headers in each source, as it reads every other header, so that
# a test source's missing #include shows there.
option(ZV_TEST_PCH "test programs share one precompiled gtest/gmock header" ${ZV_UNITY_BUILD})
if(ZV_TEST_PCH AND NOT TARGET zv_gtest_pch)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/zv_gtest_pch_main.cpp
       CONTENT "int main() { return 0; }\n")
  add_executable(zv_gtest_pch EXCLUDE_FROM_ALL ${CMAKE_BINARY_DIR}/zv_gtest_pch_main.cpp)
  target_link_libraries(zv_gtest_pch PRIVATE GTest::gtest GTest::gmock Threads::Threads)
  target_compile_options(zv_gtest_pch PRIVATE ${ZV_TEST_OWN_FLAGS})
  target_precompile_headers(zv_gtest_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
endif()

# zv_programs: every target of "all" outside tests/ (the deliverables, the
# tools, the benchmarks, the Java classes), without the test programs and
# their equipment. The normal build of scripts/test.sh builds these and the
# programs labelled m32 or plain (zv_tests_m32, zv_tests_plain); the
# sanitizer builds build the test programs. Called at the end of the top-level CMakeLists.txt, once
# every folder is read.
function(zv_add_programs_target)
  set(found)
  set(dirs ${CMAKE_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(excluded DIRECTORY ${dir} PROPERTY EXCLUDE_FROM_ALL)
    string(FIND "${dir}/" "${CMAKE_SOURCE_DIR}/tests/" at)
    if(excluded OR at EQUAL 0)
      continue()
    endif()
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      get_target_property(type ${t} TYPE)
      get_target_property(excluded ${t} EXCLUDE_FROM_ALL)
      if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT excluded AND NOT t MATCHES "^zv_tests_")
        list(APPEND found ${t})
      endif()
    endforeach()
  endwhile()
  add_custom_target(zv_programs)
  add_dependencies(zv_programs ${found})
endfunction()
