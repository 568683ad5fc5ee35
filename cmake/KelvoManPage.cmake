# Writes the manual page (section 1) of one program from what its --help says, compressed as
# Debian's tools do (gzip -9n: no name, no time stamp). Run at build time:
#   cmake -DHELP2MAN=... -DPROGRAM=<executable> -DSUMMARY=<one line> -DINFO_FILE=<info file>
#         -DOUTPUT=<name>.1.gz -P KelvoManPage.cmake
# The version is the build's, from KelvoAgent's info file.
# The page is dated by SOURCE_DATE_EPOCH when it is set, so a reproducible build makes the same one.
foreach(variable HELP2MAN PROGRAM SUMMARY INFO_FILE OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "KelvoManPage.cmake needs -D${variable}=...")
  endif()
endforeach()

get_filename_component(name "${PROGRAM}" NAME)
file(READ "${INFO_FILE}" info)
string(JSON VERSION GET "${info}" CFBundleShortVersionString)
string(REGEX REPLACE "\\.gz$" "" page "${OUTPUT}")
# The version is given rather than asked for: not every program answers --version.
execute_process(
  COMMAND "${HELP2MAN}" --no-info --section=1 "--name=${SUMMARY}" "--version-string=${VERSION}"
          "--output=${page}" "${PROGRAM}"
  RESULT_VARIABLE failed ERROR_VARIABLE problem)
if(failed)
  message(FATAL_ERROR "help2man could not write the manual page of ${name}: ${problem}")
endif()
execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip could not compress ${page}")
endif()
