# Writes a Ninja file that compiles every source of a build's compile
# database on its own with -fsyntax-only: the check that each source includes
# what it uses, which the builds in unity batches cannot show (a header read by
# an earlier source of the same batch hides a missing #include).
#
#   ninja -C <build> -t inputs all > <build>/inputs.txt
#   cmake -DDB=<build>/compile_commands.json -DINPUTS=<build>/inputs.txt \
#         -DOUT=<folder> -P ZvCompileEach.cmake
#   ninja -C <folder> -k 0 -j <jobs>
#
# The database is that of a configure without unity batches (each entry one
# source of one target, with that target's flags). INPUTS, when given, lists
# what the build's "all" reads: an entry whose source and object are both
# missing there belongs to a target left out of "all" (a probe that must not
# compile) and is skipped. A source that several targets compile (the
# platform's and the shared groups' sources, built once per library with
# that library's definitions) is checked once, with the flags of its first
# entry: the builds in batches compile every variant. Each check leaves
# a stamp (named by its source) and a dependency file in <folder>, so a
# second run checks only the sources whose text, headers or flags changed.
cmake_minimum_required(VERSION 3.25)

if(NOT DB OR NOT OUT)
  message(FATAL_ERROR "usage: cmake -DDB=<compile_commands.json> -DOUT=<folder> -P ${CMAKE_CURRENT_LIST_FILE}")
endif()

# CMake writes one key a line ("directory", "command", "file"); each line is
# read as a JSON object of its own, which undoes the string's escapes without
# parsing the whole database once per entry. The characters that a CMake list
# treats as its own (";" splits, brackets hold a split back) are put aside
# while the text is cut into lines.
file(READ "${DB}" text)
string(REPLACE ";" "<zv:sc>" text "${text}")
string(REPLACE "[" "<zv:lb>" text "${text}")
string(REPLACE "]" "<zv:rb>" text "${text}")
string(REPLACE "\n" ";" lines "${text}")

function(_zv_ninja_escape out text)
  string(REPLACE "$" "$$" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(_zv_ninja_path out text)
  string(REPLACE "$" "$$" text "${text}")
  string(REPLACE " " "$ " text "${text}")
  string(REPLACE ":" "$:" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

get_filename_component(OUT "${OUT}" ABSOLUTE)
file(MAKE_DIRECTORY "${OUT}")
_zv_ninja_escape(eout "${OUT}")
set(inputs "")
if(INPUTS)
  file(STRINGS "${INPUTS}" inputs)
endif()

set(ninja "# written by ZvCompileEach.cmake from ${DB}\nhere = ${eout}\n")
string(APPEND ninja "rule check\n"
  "  command = cd \"$dir\" && $cmd -fsyntax-only -MD -MT $out -MF \"$here/$out.d\" && : > \"$here/$out\"\n"
  "  description = compile on its own: $src\n"
  "  depfile = $out.d\n"
  "  deps = gcc\n\n"
  "rule pch\n"
  "  command = cd \"$here\" && $cmd -x c++-header $in -o $out -MD -MF \"$here/$out.d\"\n"
  "  description = precompile: $in\n"
  "  depfile = $out.d\n"
  "  deps = gcc\n\n")

# A test source whose lines of the preprocessor begin with the include of
# gtest, or with includes of system headers and then that of gtest, reads
# gtest's headers before any line of its own and of its folder: for it the
# header is read first, from one precompiled copy (the system headers before
# it stand on their own, in any order), made with the same compiler options and
# gtest's own definitions (other definitions and the include folders aside:
# g++ checks the copy against them when it reads it, and passes over a copy
# that does not fit, reading the header as text). The source is compiled exactly as on its own, only sooner.
# Sets out to the name of the copy (pch_<hash>), or to "" for other sources.
set(pchs "")
function(_zv_gtest_first src cmd out)
  set(${out} "" PARENT_SCOPE)
  file(STRINGS "${src}" lines REGEX "^[ \t]*#")
  set(found OFF)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<gtest/gtest\\.h>[ \t]*$")
      set(found ON)
      break()
    elseif(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*<[^>]+>[ \t]*$"
           OR line MATCHES "<gmock/")
      return()
    endif()
  endforeach()
  if(NOT found)
    return()
  endif()
  separate_arguments(args UNIX_COMMAND "${cmd}")
  list(POP_FRONT args compiler)
  set(flags "")
  set(skip OFF)
  foreach(a IN LISTS args)
    if(skip)
      set(skip OFF)
    elseif(a STREQUAL "-c")
      set(skip ON)
    elseif(a MATCHES "^-DGTEST_" OR NOT a MATCHES "^-(D|I|isystem|fmacro-prefix-map=)")
      list(APPEND flags "${a}")
    endif()
  endforeach()
  list(JOIN flags " " flags)
  string(SHA1 hash "${compiler} ${flags}")
  string(SUBSTRING "${hash}" 0 12 hash)
  set(name pch_${hash})
  if(NOT name IN_LIST pchs)
    set(pchs ${pchs} ${name} PARENT_SCOPE)
    file(WRITE "${OUT}/${name}.h.new" "#include <gtest/gtest.h>\n")
    file(COPY_FILE "${OUT}/${name}.h.new" "${OUT}/${name}.h" ONLY_IF_DIFFERENT)
    file(REMOVE "${OUT}/${name}.h.new")
    _zv_ninja_escape(ecmd "${compiler} ${flags}")
    string(APPEND ninja "build ${name}.h.gch: pch ${name}.h\n  cmd = ${ecmd}\n")
    set(ninja "${ninja}" PARENT_SCOPE)
  endif()
  set(${out} ${name} PARENT_SCOPE)
endfunction()

set(seen "")
set(count 0)
set(dir "")
set(cmd "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^  \"(directory|command|file)\": ")
    continue()
  endif()
  set(key "${CMAKE_MATCH_1}")
  string(REPLACE "<zv:sc>" ";" line "${line}")
  string(REPLACE "<zv:lb>" "[" line "${line}")
  string(REPLACE "<zv:rb>" "]" line "${line}")
  string(REGEX REPLACE ",$" "" line "${line}")
  string(JSON value GET "{${line}}" "${key}")
  if(key STREQUAL "directory")
    set(dir "${value}")
  elseif(key STREQUAL "command")
    set(cmd "${value}")
  else()
    # "file" closes an entry.
    if(NOT cmd MATCHES " -o ([^ ]+) ")
      message(FATAL_ERROR "no -o in the command for ${value}: ${cmd}")
    endif()
    set(object "${CMAKE_MATCH_1}")
    string(REPLACE " -o ${object} " " " cmd "${cmd}")
    if(INPUTS AND NOT "${value}" IN_LIST inputs AND NOT "${object}" IN_LIST inputs)
      set(dir "")
      set(cmd "")
      continue()
    endif()
    string(SHA1 key "${value}")
    list(FIND seen "${key}" at)
    if(at EQUAL -1)
      list(APPEND seen "${key}")
      math(EXPR count "${count} + 1")
      _zv_gtest_first("${value}" "${cmd}" pch)
      set(after "")
      if(pch)
        string(APPEND cmd " -include ${OUT}/${pch}.h")
        set(after " | ${pch}.h.gch")
      endif()
      _zv_ninja_escape(ecmd "${cmd}")
      _zv_ninja_escape(edir "${dir}")
      _zv_ninja_escape(esrc "${value}")
      _zv_ninja_path(ein "${value}")
      string(APPEND ninja "build ${key}.ok: check ${ein}${after}\n"
        "  dir = ${edir}\n  cmd = ${ecmd}\n  src = ${esrc}\n")
    endif()
    set(dir "")
    set(cmd "")
  endif()
endforeach()

if(count EQUAL 0)
  message(FATAL_ERROR "no sources in ${DB}")
endif()
# Replaced only when it changes; the stamps are named by the source, so a
# second run checks again only what changed.
file(WRITE "${OUT}/build.ninja.new" "${ninja}")
file(COPY_FILE "${OUT}/build.ninja.new" "${OUT}/build.ninja" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}/build.ninja.new")
message(STATUS "${count} sources to compile on their own: ${OUT}/build.ninja")
