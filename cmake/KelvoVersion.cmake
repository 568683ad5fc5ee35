# The version of a build: the release version of the project, then "+", the build's commit time
# in UTC as YYYYMMDDhhmmss and the commit itself ("0.1.0+20261217062552.g0123456789ab"). A later
# commit gets a later version than the one before, in the program's own order and in dpkg's, so
# a package of a later build installs as an upgrade. Without git (a source archive) the version
# is the release version alone.
#
# The commit's own time, not a count of the commits in its history: a shallow clone knows only
# part of the history, and a count would give its build an earlier version than a full clone's
# build of the same commit. The time is the committer's, which each new commit (merges included)
# takes when it is made. Versions of the count that came before ("0.1.0+12.g…", a few thousand at
# most) order before every time. The program compares versions without the commit's name, so two
# builds of one time are neither later than the other; dpkg orders them by the name's text.
#
# Run at build time (every build; each output is written only when its text changes, so nothing
# that uses it is made again while the commit stays the same):
#   cmake -DSOURCE=<source folder> -DRELEASE=<x.y.z> [-DGIT=<git>] [-DCOMMIT=<commit>]
#         [-DINFO_IN=<info file template> -DINFO_OUT=<info file>] [-DPACKAGE_OUT=<cmake file>]
#         [-DVERSION_OUT=<text file>] -P KelvoVersion.cmake
#   INFO_OUT     the info file, from its template with @KELVO_VERSION@ replaced
#   PACKAGE_OUT  a CMake file setting KELVO_BUILD_VERSION and KELVO_BUILD_DATE (the commit's date,
#                RFC 2822; empty without git) for cpack
#   VERSION_OUT  the version alone, one line
cmake_minimum_required(VERSION 3.25)
foreach(variable SOURCE RELEASE)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "KelvoVersion.cmake needs -D${variable}=...")
  endif()
endforeach()
if(NOT GIT)
  find_program(GIT git)
endif()
if(NOT COMMIT)
  set(COMMIT HEAD)
endif()

# One git command in the source folder; its output in `out`, empty when it fails. The folder may
# belong to another account (a CI checkout read by root): only read here, so it is trusted.
function(kelvo_git out)
  set(${out} "" PARENT_SCOPE)
  if(NOT GIT)
    return()
  endif()
  execute_process(COMMAND "${GIT}" -c safe.directory=* -C "${SOURCE}" ${ARGN}
                  OUTPUT_VARIABLE text ERROR_QUIET RESULT_VARIABLE failed
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT failed)
    set(${out} "${text}" PARENT_SCOPE)
  endif()
endfunction()

set(KELVO_VERSION "${RELEASE}")
set(KELVO_BUILD_DATE "")
# Only the source folder's own repository counts, not one it happens to lie in.
kelvo_git(top rev-parse --show-toplevel)
set(own FALSE)
if(top)
  file(REAL_PATH "${top}" top)
  file(REAL_PATH "${SOURCE}" source)
  if(top STREQUAL source)
    set(own TRUE)
  endif()
endif()
set(hash "")
if(own)
  kelvo_git(hash rev-parse --verify --quiet --short=12 "${COMMIT}^{commit}")
endif()
if(hash MATCHES "^[0-9a-f]+$")
  # format-local formats in the time zone of the environment: UTC, whatever the machine's is.
  set(ENV{TZ} UTC)
  kelvo_git(time log -1 --format=%cd --date=format-local:%Y%m%d%H%M%S "${COMMIT}")
  if(time MATCHES "^[0-9]+$")
    set(KELVO_VERSION "${RELEASE}+${time}.g${hash}")
    kelvo_git(KELVO_BUILD_DATE log -1 --format=%cD "${COMMIT}")
  endif()
endif()

# Writes `text` to `file` unless the file holds it already.
function(kelvo_write_if_changed file text)
  if(EXISTS "${file}")
    file(READ "${file}" old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${file}.new" "${text}")
  file(RENAME "${file}.new" "${file}")
endfunction()

if(INFO_OUT)
  file(READ "${INFO_IN}" template)
  string(REPLACE "@KELVO_VERSION@" "${KELVO_VERSION}" info "${template}")
  kelvo_write_if_changed("${INFO_OUT}" "${info}")
endif()
if(PACKAGE_OUT)
  kelvo_write_if_changed("${PACKAGE_OUT}"
    "set(KELVO_BUILD_VERSION \"${KELVO_VERSION}\")\nset(KELVO_BUILD_DATE \"${KELVO_BUILD_DATE}\")\n")
endif()
if(VERSION_OUT)
  kelvo_write_if_changed("${VERSION_OUT}" "${KELVO_VERSION}\n")
endif()
