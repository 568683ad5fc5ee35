# Shared helpers: every library is one folder of sources, every test binary one
# folder of tests. New source files are picked up without editing CMake.

function(kelvo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wnon-virtual-dtor
                                           -Wimplicit-fallthrough)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wshadow=local)
  endif()
  if(KELVO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

function(kelvo_sanitize target)
  if(KELVO_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                                             -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# Precompiled library headers for one-off builds (CI): most of a translation unit's time here is
# spent parsing Boost and GoogleTest. Off by default, since the compiler cache does not keep
# objects built with a precompiled header.
option(KELVO_PCH "Precompile the heavy library headers" OFF)
# Asio is compiled in kelvo_platform (asio_impl.cpp): targets that do not link it (kelvo_base and
# its tests, option PLAIN_PCH) precompile no Asio header, whose inline code would call into it.
set(KELVO_PCH_PLAIN_HEADERS <algorithm> <chrono> <functional> <map> <memory> <optional> <string>
    <string_view> <vector> <boost/json/value.hpp>)
set(KELVO_PCH_HEADERS ${KELVO_PCH_PLAIN_HEADERS} <boost/asio/any_io_executor.hpp>
    <boost/asio/awaitable.hpp> <boost/asio/co_spawn.hpp> <boost/signals2.hpp>)

# kelvo_pch(<target> [PLAIN] [headers...])
function(kelvo_pch target)
  cmake_parse_arguments(ARG "PLAIN" "" "" ${ARGN})
  if(KELVO_PCH)
    if(ARG_PLAIN)
      target_precompile_headers(${target} PRIVATE ${KELVO_PCH_PLAIN_HEADERS} ${ARG_UNPARSED_ARGUMENTS})
    else()
      target_precompile_headers(${target} PRIVATE ${KELVO_PCH_HEADERS} ${ARG_UNPARSED_ARGUMENTS})
    endif()
  endif()
endfunction()

# The files of <folder> and of each of its listed subfolders that match <pattern>.
function(kelvo_glob out folder subfolders pattern)
  set(globs ${folder}/${pattern})
  foreach(sub IN LISTS subfolders)
    list(APPEND globs ${folder}/${sub}/${pattern})
  endforeach()
  file(GLOB files CONFIGURE_DEPENDS ${globs})
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# kelvo_library(<name> <folder> [PLAIN_PCH] [SUBDIRS ...] [DEPS ...] [PRIVATE_DEPS ...]): a
# static library of <folder>/*.cpp and <folder>/<subdir>/*.cpp for each listed subfolder.
function(kelvo_library name folder)
  cmake_parse_arguments(ARG "PLAIN_PCH" "" "SUBDIRS;DEPS;PRIVATE_DEPS" ${ARGN})
  kelvo_glob(sources ${folder} "${ARG_SUBDIRS}" *.cpp)
  kelvo_glob(headers ${folder} "${ARG_SUBDIRS}" *.hpp)
  if(NOT sources)
    # A folder of headers only, until its first source lands.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources} ${headers})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  kelvo_warnings(${name})
  kelvo_sanitize(${name})
  if(ARG_PLAIN_PCH)
    kelvo_pch(${name} PLAIN)
  else()
    kelvo_pch(${name})
  endif()
endfunction()

# kelvo_tests(<name> <folder> <label> [PLAIN_PCH] [TIMEOUT <s>] [SUBDIRS ...] [DEPS ...]): one GoogleTest binary of
# <folder>/*_test.cpp (label "unit") or <folder>/*_itest.cpp (label "desktop",
# run inside the desktop session), and the same in each listed subfolder. Desktop
# tests take turns: they share one pointer, one keyboard focus, one secret store
# and one pause key, so a window or key press of one would reach another. TIMEOUT: seconds each
# test may take (120), for binaries whose tests move large data on a busy machine.
function(kelvo_tests name folder label)
  cmake_parse_arguments(ARG "PLAIN_PCH" "TIMEOUT" "SUBDIRS;DEPS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if(label STREQUAL "desktop")
    kelvo_glob(sources ${folder} "${ARG_SUBDIRS}" *_itest.cpp)
  else()
    kelvo_glob(sources ${folder} "${ARG_SUBDIRS}" *_test.cpp)
  endif()
  if(NOT sources)
    return()
  endif()
  kelvo_glob(support ${folder} "${ARG_SUBDIRS}" *_support.cpp)
  add_executable(${name} ${sources} ${support})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE KELVO_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
                                             KELVO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  kelvo_warnings(${name})
  kelvo_sanitize(${name})
  if(ARG_PLAIN_PCH)
    kelvo_pch(${name} PLAIN <gmock/gmock.h> <gtest/gtest.h>)
  else()
    kelvo_pch(${name} <gmock/gmock.h> <gtest/gtest.h>)
  endif()
  set(properties LABELS ${label} TIMEOUT ${ARG_TIMEOUT})
  if(label STREQUAL "desktop")
    list(APPEND properties RESOURCE_LOCK desktop_session)
  endif()
  # Listing the tests of an instrumented binary takes seconds on a busy machine.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES ${properties})
endfunction()
