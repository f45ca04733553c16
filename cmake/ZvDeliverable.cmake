# Building the shared sources of ZV_Daemon/src for one deliverable.
#
# Every deliverable (the daemon, the client API library in 64 and 32 bits, the
# SiApp library, the plug-in, the upgrader) carries its own copy of the
# groups it needs, with its own defaults, with hidden symbols (two of our
# libraries loaded into one host never share a global) and, for the 32-bit
# client library, with -m32. A group that reads none of a deliverable's
# definitions compiles to the same objects for every deliverable of one
# bitness: it is compiled once (zvhid_<group>, zvhid32_<group>) and each
# deliverable links those objects into itself, as it does the platform's.
#
# A group is described by ZV_Daemon/cmake/<group>.cmake, which only sets two
# variables and creates no target:
#   ZV_GROUP_<group>_SOURCES  its sources (${ZV_SRC}/<group>/<file>.cpp ...)
#   ZV_GROUP_<group>_NEEDS    the groups it calls into; "platform" stands for
#                             the deliverable's copy of the platform layer
# Groups may need each other in a cycle; the order of the files is of no
# account.
#
# Each group keeps its sources and headers in its own folder under
# ZV_Daemon/src (the daemon's in daemon/ and its parts daemon/desktop/ and
# daemon/macro/). The folders of a group's sources are its include path, given
# to the groups that need it and to its users: a source finds the headers of
# its own group and of the groups it needs, and no others, so that an include
# of a group not needed fails to compile.
#
# zv_add_shared_groups(<prefix>
#                      GROUPS <group>... | ALL
#                      [DEFINITIONS <name[=value]>...]
#                      [M32] [OBJECT] [TARGETS_VAR <var>]
#                      [HOST_FAMILIES <family>...])
#
# creates the library <prefix>_<group> for every named group and every group
# that these need (for a group that reads none of DEFINITIONS: a static
# library of the shared objects zvhid_<group>, or, with OBJECT, zvhid_<group>
# itself), and the platform copy <prefix>_platform (an interface
# target over one <prefix>plat_<family> library per family under platform/).
# The platform folder makes zv_platform itself; a deliverable with the prefix
# "zv" (the daemon) uses that one.
#   DEFINITIONS  compile definitions of this deliverable, given to its users
#                too: the settings variant (ZV_SETTINGS_BUILD_ZV_DLL,
#                ZV_SETTINGS_BUILD_SIAPP_DLL, ZV_SETTINGS_BUILD_CFG_UPGRADER)
#                and its own names.
#   M32          compile and link with -m32 (only where ZV_HAVE_M32 is set).
#   OBJECT       object libraries instead of static ones; the deliverable then
#                links every target of TARGETS_VAR itself.
#   TARGETS_VAR  receives the targets made, groups first, then the platform.
#   HOST_FAMILIES  platform families of which the deliverable carries no copy:
#                a library loaded into a host program takes them from the
#                program (which exports them), so that the process has one of
#                each (one window system). Links to them are dropped.

include_guard(GLOBAL)

get_filename_component(ZV_SHARED_SRC_DIR ${CMAKE_CURRENT_LIST_DIR}/../ZV_Daemon/src ABSOLUTE)
get_filename_component(ZV_SHARED_GROUPS_DIR ${CMAKE_CURRENT_LIST_DIR}/../ZV_Daemon/cmake ABSOLUTE)

# Log lines name a source file relative to its deliverable's folder
# (src/daemon.cpp), other sources relative to the top of the tree. The groups'
# folders under ZV_Daemon/src are not named: their sources keep the column
# src/<file> (the compiler takes the last map that fits, so these come last).
set(ZV_MACRO_PREFIX_MAPS
  -fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=
  -fmacro-prefix-map=${CMAKE_SOURCE_DIR}/ZV_Daemon/=
  -fmacro-prefix-map=${CMAKE_SOURCE_DIR}/ZV_DLL/=
  -fmacro-prefix-map=${CMAKE_SOURCE_DIR}/zv_siapp/=
  -fmacro-prefix-map=${CMAKE_SOURCE_DIR}/cfg_upgrader/=
  -fmacro-prefix-map=${CMAKE_SOURCE_DIR}/common_sources/=)
file(GLOB_RECURSE _zv_src_files LIST_DIRECTORIES true ${ZV_SHARED_SRC_DIR}/*)
foreach(_zv_dir ${_zv_src_files})
  if(IS_DIRECTORY ${_zv_dir})
    list(APPEND ZV_MACRO_PREFIX_MAPS -fmacro-prefix-map=${_zv_dir}/=src/)
  endif()
endforeach()

# Sets ZV_HAVE_M32 in the caller's scope: whether a threaded C++ program
# compiles and links with -m32 under this build's sanitizer flags (ThreadSanitizer
# has no 32-bit runtime, and g++-multilib may be missing).
function(zv_check_m32)
  set(flags -m32 -pthread)
  if(ZV_SANITIZE)
    list(APPEND flags -fsanitize=${ZV_SANITIZE})
  endif()
  include(CheckCXXSourceCompiles)
  list(JOIN flags " " CMAKE_REQUIRED_FLAGS)
  set(CMAKE_REQUIRED_LINK_OPTIONS ${flags})
  check_cxx_source_compiles([[
    #include <string>
    #include <thread>
    static_assert(sizeof(void *) == 4);
    int main() {
        std::string s("x");
        std::thread t([&] { s += 'y'; });
        t.join();
        return s.size() == 2 ? 0 : 1;
    }]] ZV_M32_WORKS)
  set(ZV_HAVE_M32 ${ZV_M32_WORKS} PARENT_SCOPE)
endfunction()

# Reads every group file into the calling function's scope and lists the
# groups in zv_known_groups.
macro(_zv_load_groups)
  set(ZV_SRC ${ZV_SHARED_SRC_DIR})
  file(GLOB _zv_group_files CONFIGURE_DEPENDS ${ZV_SHARED_GROUPS_DIR}/*.cmake)
  list(SORT _zv_group_files)
  set(zv_known_groups)
  foreach(_zv_file ${_zv_group_files})
    get_filename_component(_zv_group ${_zv_file} NAME_WE)
    file(READ ${_zv_file} _zv_text)
    string(FIND "${_zv_text}" "ZV_GROUP_${_zv_group}_SOURCES" _zv_at)
    if(_zv_at EQUAL -1)
      message(FATAL_ERROR "${_zv_file}: a group file sets ZV_GROUP_${_zv_group}_SOURCES and "
                          "ZV_GROUP_${_zv_group}_NEEDS and creates no target "
                          "(see cmake/ZvDeliverable.cmake)")
    endif()
    include(${_zv_file})
    list(APPEND zv_known_groups ${_zv_group})
  endforeach()
endmacro()

# The named groups and every group they need, in the order first met.
function(_zv_group_closure out)
  set(todo ${ARGN})
  set(done)
  while(todo)
    list(POP_FRONT todo g)
    if(g IN_LIST done OR g STREQUAL "platform")
      continue()
    endif()
    if(NOT g IN_LIST zv_known_groups)
      message(FATAL_ERROR "zv_add_shared_groups: no group '${g}' in ${ZV_SHARED_GROUPS_DIR}")
    endif()
    list(APPEND done ${g})
    list(APPEND todo ${ZV_GROUP_${g}_NEEDS})
  endwhile()
  set(${out} ${done} PARENT_SCOPE)
endfunction()

# zv_no_unique_symbols(<target>...): the compiles of these targets make no
# unique symbols. g++ gives a template's static data and the static variables
# of an inline function (the standard library's among them, which keep
# default visibility whatever the build's) the binding STB_GNU_UNIQUE, and
# the dynamic loader keeps a library that defines such a symbol loaded until
# the process ends: dlclose would not unload it, and every library a host
# loads may be unloaded again (the client libraries, the SiApp library, the
# plug-in and its host layer). Nothing is lost by it: our libraries share no
# such object with another. (A g++ switch: clang makes no such symbols.)
# tests/build checks the libraries for these symbols.
function(zv_no_unique_symbols)
  foreach(t ${ARGN})
    target_compile_options(${t} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
  endforeach()
endfunction()

# What makes a library part of the deliverable: its definitions, hidden
# symbols, no unique symbols, and -m32 for the compiler and for every link
# that uses it.
function(_zv_deliverable_properties target)
  cmake_parse_arguments(A "M32" "" "DEFINITIONS" ${ARGN})
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON)
  zv_no_unique_symbols(${target})
  if(A_DEFINITIONS)
    target_compile_definitions(${target} PUBLIC ${A_DEFINITIONS})
  endif()
  if(A_M32)
    target_compile_options(${target} PUBLIC -m32)
    target_link_options(${target} PUBLIC -m32)
  endif()
endfunction()

# <prefix>_platform: every platform family that the platform folder gathers
# in zv_platform, built as this deliverable's: hidden, position independent,
# -m32 for a 32-bit deliverable. Each family's sources, include folders,
# definitions and links are taken from its own target.
#
# The platform reads none of a deliverable's definitions, so the deliverables
# whose copies differ in nothing else (all but the SiApp library, which leaves
# families to its host) share one compile per family and bitness: the object
# library zvhidplat_<family> (64 bits) or zvhid32plat_<family> (32 bits). A
# library still carries a copy of its own, since each links these objects in
# itself. A deliverable of static libraries gets <prefix>plat_<family>, an
# archive of the shared objects; one of object libraries links the shared
# ones directly. A deliverable that leaves families to its host compiles its
# own copy of the others.
function(_zv_add_platform prefix kind out)
  cmake_parse_arguments(A "M32" "" "DEFINITIONS" ${ARGN})
  set(made)
  if(NOT TARGET ${prefix}_platform)
    add_library(${prefix}_platform INTERFACE)
    get_target_property(incs zv_platform INTERFACE_INCLUDE_DIRECTORIES)
    target_include_directories(${prefix}_platform INTERFACE ${incs})
    get_target_property(parts zv_platform INTERFACE_LINK_LIBRARIES)
    set(shared zvhid)
    if(A_M32)
      set(shared zvhid32)
    endif()
    foreach(part ${parts})
      if(part MATCHES "^zvplat_(.+)$")
        set(family ${CMAKE_MATCH_1})
        if(family IN_LIST _zv_host_families)
          continue()
        endif()
        if(_zv_host_families)
          _zv_copy_platform_family(${prefix} ${kind} ${family} ${ARGN})
          set(copy ${prefix}plat_${family})
        elseif(kind STREQUAL "OBJECT")
          _zv_shared_platform_family(${shared} ${family} ${ARGN})
          set(copy ${shared}plat_${family})
        else()
          _zv_shared_platform_family(${shared} ${family} ${ARGN})
          _zv_archive_platform_family(${prefix} ${shared} ${family} ${ARGN})
          set(copy ${prefix}plat_${family})
        endif()
        list(APPEND made ${copy})
        target_link_libraries(${prefix}_platform INTERFACE ${copy})
      else()
        target_link_libraries(${prefix}_platform INTERFACE ${part})
      endif()
    endforeach()
  endif()
  set(${out} ${made} PARENT_SCOPE)
endfunction()

# The properties of zvplat_<family> given to its copy <to>, with the links to
# other families made links to the copies named <prefix>plat_<family>, and
# none to the families left to the host.
function(_zv_take_platform_properties family to prefix)
  foreach(prop ${ARGN})
    get_target_property(value zvplat_${family} ${prop})
    if(value)
      string(REGEX REPLACE "(^|[^A-Za-z0-9_])zvplat_" "\\1${prefix}plat_" value "${value}")
      foreach(host ${_zv_host_families})
        list(REMOVE_ITEM value ${prefix}plat_${host})
      endforeach()
      set_property(TARGET ${to} PROPERTY ${prop} "${value}")
    endif()
  endforeach()
endfunction()

set(_ZV_PLATFORM_COMPILE_PROPERTIES INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS
    LINK_LIBRARIES)
set(_ZV_PLATFORM_USAGE_PROPERTIES INTERFACE_INCLUDE_DIRECTORIES INTERFACE_COMPILE_DEFINITIONS
    INTERFACE_COMPILE_OPTIONS INTERFACE_LINK_LIBRARIES)

function(_zv_platform_sources family out)
  get_target_property(dir zvplat_${family} SOURCE_DIR)
  get_target_property(srcs zvplat_${family} ZV_FAMILY_SOURCES)
  if(NOT srcs)
    get_target_property(srcs zvplat_${family} SOURCES)
  endif()
  set(abs)
  foreach(s ${srcs})
    if(NOT IS_ABSOLUTE ${s})
      set(s ${dir}/${s})
    endif()
    list(APPEND abs ${s})
  endforeach()
  set(${out} ${abs} PARENT_SCOPE)
endfunction()

# A deliverable's own copy of a family, compiled for it.
function(_zv_copy_platform_family prefix kind family)
  _zv_platform_sources(${family} srcs)
  add_library(${prefix}plat_${family} ${kind} ${srcs})
  _zv_take_platform_properties(${family} ${prefix}plat_${family} ${prefix}
    ${_ZV_PLATFORM_COMPILE_PROPERTIES} ${_ZV_PLATFORM_USAGE_PROPERTIES})
  _zv_deliverable_properties(${prefix}plat_${family} ${ARGN})
endfunction()

# What a shared compile takes of a deliverable's properties (the arguments of
# _zv_deliverable_properties): hidden symbols and the bitness, never the
# deliverable's definitions.
function(_zv_shared_properties target)
  cmake_parse_arguments(A "M32" "" "DEFINITIONS" ${ARGN})
  if(A_M32)
    _zv_deliverable_properties(${target} M32)
  else()
    _zv_deliverable_properties(${target})
  endif()
endfunction()

# The one compile of a family that the deliverables of one bitness share.
function(_zv_shared_platform_family shared family)
  if(TARGET ${shared}plat_${family})
    return()
  endif()
  _zv_platform_sources(${family} srcs)
  add_library(${shared}plat_${family} OBJECT ${srcs})
  _zv_take_platform_properties(${family} ${shared}plat_${family} ${shared}
    ${_ZV_PLATFORM_COMPILE_PROPERTIES} ${_ZV_PLATFORM_USAGE_PROPERTIES})
  _zv_shared_properties(${shared}plat_${family} ${ARGN})
endfunction()

# A deliverable's archive of the shared objects of a family, with the
# family's usage and this deliverable's definitions and bitness.
function(_zv_archive_platform_family prefix shared family)
  add_library(${prefix}plat_${family} STATIC $<TARGET_OBJECTS:${shared}plat_${family}>)
  _zv_take_platform_properties(${family} ${prefix}plat_${family} ${prefix}
    ${_ZV_PLATFORM_USAGE_PROPERTIES})
  _zv_deliverable_properties(${prefix}plat_${family} ${ARGN})
endfunction()

# The folders of a group's sources: its include path.
function(_zv_group_dirs group out)
  set(dirs)
  foreach(s ${ZV_GROUP_${group}_SOURCES})
    get_filename_component(d ${s} DIRECTORY)
    list(APPEND dirs ${d})
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  set(${out} ${dirs} PARENT_SCOPE)
endfunction()

# Sets out to ON when no source or header that a compile of the group reads
# (those of its own folders and of the groups it needs, all the way down)
# names one of the definitions given, OFF otherwise. The groups' include
# paths hold the layering, so that these are all the project's files such a
# compile can read besides the platform's, which read no definition of a
# deliverable.
function(_zv_group_reads_none group out)
  set(${out} ON PARENT_SCOPE)
  if(NOT ARGN)
    return()
  endif()
  _zv_group_closure(closure ${group})
  set(files)
  foreach(g ${closure})
    _zv_group_dirs(${g} dirs)
    foreach(d ${dirs})
      file(GLOB found ${d}/*.h ${d}/*.hpp ${d}/*.cpp ${d}/*.inc)
      list(APPEND files ${found})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES files)
  foreach(def ${ARGN})
    string(REGEX REPLACE "=.*$" "" def "${def}")
    foreach(f ${files})
      file(STRINGS ${f} hits REGEX "(^|[^A-Za-z0-9_])${def}([^A-Za-z0-9_]|$)")
      if(hits)
        set(${out} OFF PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
endfunction()

# The one compile of a group that the deliverables of one bitness share
# where the group reads none of their definitions: the object library
# <shared>_<group>, compiled as the deliverables' copies are (hidden,
# position independent, -m32 for 32 bits), without any deliverable's
# definitions. Its users see its folders, those of the groups it needs and
# the platform's headers.
function(_zv_shared_group shared group)
  if(TARGET ${shared}_${group})
    return()
  endif()
  add_library(${shared}_${group} OBJECT ${ZV_GROUP_${group}_SOURCES})
  _zv_group_dirs(${group} dirs)
  target_include_directories(${shared}_${group} PUBLIC ${dirs})
  target_compile_options(${shared}_${group} PUBLIC ${ZV_MACRO_PREFIX_MAPS})
  set(libs)
  foreach(n ${ZV_GROUP_${group}_NEEDS})
    if(n STREQUAL "platform")
      get_target_property(incs zv_platform INTERFACE_INCLUDE_DIRECTORIES)
      target_include_directories(${shared}_${group} PUBLIC ${incs})
    else()
      _zv_shared_group(${shared} ${n} ${ARGN})
      list(APPEND libs ${shared}_${n})
    endif()
  endforeach()
  target_link_libraries(${shared}_${group} PUBLIC ${libs} Threads::Threads)
  _zv_shared_properties(${shared}_${group} ${ARGN})
endfunction()

# zv_share_platform_families(EXCEPT <family>...)
# zv_platform's own copy of every family but those named: an archive of the
# shared 64-bit objects zvhidplat_<family>, compiled once for it and for the
# hidden-symbol deliverables. The daemon, the tools and the tests link these
# statically, where hidden symbols make no difference. The families named
# keep a compile of their own with visible symbols: those that a program
# exports to the libraries it loads. Called by platform/CMakeLists.txt once
# every family is made.
function(zv_share_platform_families)
  cmake_parse_arguments(A "" "" "EXCEPT" ${ARGN})
  get_target_property(parts zv_platform INTERFACE_LINK_LIBRARIES)
  set(families)
  foreach(part ${parts})
    if(part MATCHES "^zvplat_(.+)$")
      list(APPEND families ${CMAKE_MATCH_1})
    endif()
  endforeach()
  # Every shared family first: their links name each other.
  foreach(family ${families})
    _zv_shared_platform_family(zvhid ${family})
  endforeach()
  foreach(family ${families})
    if(family IN_LIST A_EXCEPT)
      continue()
    endif()
    _zv_platform_sources(${family} srcs)
    set_target_properties(zvplat_${family} PROPERTIES
      ZV_FAMILY_SOURCES "${srcs}"
      SOURCES $<TARGET_OBJECTS:zvhidplat_${family}>)
  endforeach()
endfunction()

# zv_require_exported_families(<family>...): stops the configuration unless
# zv_platform keeps each family named with visible symbols (a program that
# loads our libraries exports these to them).
function(zv_require_exported_families)
  get_property(exported GLOBAL PROPERTY ZV_PLATFORM_EXPORTED_FAMILIES)
  foreach(family ${ARGN})
    if(NOT family IN_LIST exported)
      message(FATAL_ERROR "platform family '${family}' is exported by a host program: add it "
                          "to ZV_PLATFORM_EXPORTED_FAMILIES in platform/CMakeLists.txt")
    endif()
  endforeach()
endfunction()

function(zv_add_shared_groups prefix)
  cmake_parse_arguments(A "M32;OBJECT" "TARGETS_VAR" "GROUPS;DEFINITIONS;HOST_FAMILIES" ${ARGN})
  if(A_UNPARSED_ARGUMENTS OR NOT A_GROUPS)
    message(FATAL_ERROR "zv_add_shared_groups(${prefix}): GROUPS missing, or unknown "
                        "arguments: ${A_UNPARSED_ARGUMENTS}")
  endif()
  if(A_M32 AND NOT ZV_HAVE_M32)
    message(FATAL_ERROR "zv_add_shared_groups(${prefix} M32): this build cannot make 32-bit "
                        "code; test ZV_HAVE_M32 before asking for it")
  endif()
  set(kind STATIC)
  if(A_OBJECT)
    set(kind OBJECT)
  endif()
  set(props DEFINITIONS ${A_DEFINITIONS})
  if(A_M32)
    list(APPEND props M32)
  endif()

  _zv_load_groups()
  if(A_GROUPS STREQUAL "ALL")
    set(A_GROUPS ${zv_known_groups})
  endif()
  _zv_group_closure(groups ${A_GROUPS})

  # All targets first, then the links between them, so that a group may need
  # one that is made after it, or one that needs it in turn.
  set(shared zvhid)
  if(A_M32)
    set(shared zvhid32)
  endif()
  set(made)
  foreach(g ${groups})
    _zv_group_dirs(${g} dirs)
    set(name_${g} ${prefix}_${g})
    _zv_group_reads_none(${g} is_shared ${A_DEFINITIONS})
    if(is_shared)
      _zv_shared_group(${shared} ${g} ${props})
      if(kind STREQUAL "OBJECT")
        # The deliverable links the shared objects themselves.
        set(name_${g} ${shared}_${g})
        list(APPEND made ${shared}_${g})
        continue()
      endif()
      add_library(${prefix}_${g} STATIC $<TARGET_OBJECTS:${shared}_${g}>)
    else()
      add_library(${prefix}_${g} ${kind} ${ZV_GROUP_${g}_SOURCES})
    endif()
    target_include_directories(${prefix}_${g} PUBLIC ${dirs})
    target_compile_options(${prefix}_${g} PUBLIC ${ZV_MACRO_PREFIX_MAPS})
    _zv_deliverable_properties(${prefix}_${g} ${props})
    list(APPEND made ${prefix}_${g})
  endforeach()
  foreach(g ${groups})
    if(NOT name_${g} STREQUAL "${prefix}_${g}")
      continue()
    endif()
    set(libs)
    foreach(n ${ZV_GROUP_${g}_NEEDS})
      if(n STREQUAL "platform")
        list(APPEND libs ${prefix}_platform)
      else()
        list(APPEND libs ${name_${n}})
      endif()
    endforeach()
    target_link_libraries(${prefix}_${g} PUBLIC ${libs} Threads::Threads)
  endforeach()

  set(_zv_host_families ${A_HOST_FAMILIES})
  _zv_add_platform(${prefix} ${kind} platform_made ${props})
  list(APPEND made ${platform_made})
  if(A_TARGETS_VAR)
    set(${A_TARGETS_VAR} ${made} PARENT_SCOPE)
  endif()
endfunction()
