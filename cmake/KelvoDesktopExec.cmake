# The Exec value that names `program` in a desktop entry: the path bare when it
# holds no reserved character (xdg-open's generic mode, used on every desktop it
# does not know, cannot read a quoted one), else quoted with ", `, $ and \
# escaped. Then the string escapes of the entry format, and % doubled so no part
# of the path reads as a field code.
function(kelvo_desktop_exec program out)
  set(reserved " \t\n\"'\\><~|&;$*?#()`")
  set(quote FALSE)
  string(LENGTH "${reserved}" count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(SUBSTRING "${reserved}" ${i} 1 character)
    string(FIND "${program}" "${character}" at)
    if(at GREATER -1)
      set(quote TRUE)
    endif()
  endforeach()
  set(value "${program}")
  if(quote)
    foreach(character "\\" "\"" "`" "$")
      string(REPLACE "${character}" "\\${character}" value "${value}")
    endforeach()
    set(value "\"${value}\"")
  endif()
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  string(REPLACE "\t" "\\t" value "${value}")
  string(REPLACE "%" "%%" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# Writes to `output` the desktop entry of resources/ (the "kelvo:" link handler) that starts
# `program`.
function(kelvo_desktop_entry program output)
  kelvo_desktop_exec("${program}" KELVO_EXEC)
  configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../resources/dev.kelvo.agent.desktop.in"
                 "${output}" @ONLY)
endfunction()

# Run as a script, writes one entry (scripts/register-url-scheme.sh does, for a build):
#   cmake -DPROGRAM=<absolute path> -DOUTPUT=<entry file> -P KelvoDesktopExec.cmake
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  kelvo_desktop_entry("${PROGRAM}" "${OUTPUT}")
endif()
