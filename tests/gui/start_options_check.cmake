cmake_minimum_required(VERSION 3.25)

# korvalith --help and --version print and end with 0 where no display can be
# opened: no DISPLAY, no WAYLAND_DISPLAY, and the X11 platform asked for.
#   cmake -DWINDOW=.../korvalith -P start_options_check.cmake
foreach(option --help -h --version)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb
            "${WINDOW}" ${option}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 20)
  if(NOT result STREQUAL "0")
    message(FATAL_ERROR "korvalith ${option} ended with ${result}: ${err}")
  endif()
  if(option STREQUAL "--version")
    set(wanted "^korvalith [0-9]+\\.[0-9]+\n$")
  else()
    set(wanted "^Usage: korvalith .*--version")
  endif()
  if(NOT out MATCHES "${wanted}")
    message(FATAL_ERROR "korvalith ${option} printed: ${out}")
  endif()
  # The help names the port assignment files as the manual page does.
  if(NOT option STREQUAL "--version")
    foreach(file "$XDG_CONFIG_HOME/korvalith/ports.conf" "~/.config/korvalith/ports.conf"
                 "/etc/korvalith/ports.conf")
      string(FIND "${out}" "${file}" at)
      if(at EQUAL -1)
        message(FATAL_ERROR "korvalith ${option} does not name ${file}: ${out}")
      endif()
    endforeach()
  endif()
  if(NOT err STREQUAL "")
    message(FATAL_ERROR "korvalith ${option} wrote to stderr: ${err}")
  endif()
endforeach()
