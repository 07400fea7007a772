cmake_minimum_required(VERSION 3.25)

# Installs the window's component into PREFIX and checks what a desktop needs:
# the binary, the 32 x 32 icon, a desktop entry that names both, and the
# regular Tahoma face in the program's own font folder.
#   cmake -DBUILD_DIR=... -DPREFIX=... -P install_check.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" --component window
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(binary "${PREFIX}/bin/korvalith")
set(icon "${PREFIX}/share/icons/hicolor/32x32/apps/korvalith.png")
set(entry "${PREFIX}/share/applications/korvalith.desktop")
set(font "${PREFIX}/share/korvalith/fonts/tahoma.ttf")
foreach(path "${binary}" "${icon}" "${entry}" "${font}")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()

# PNG header: width and height are the big-endian words at bytes 16 and 20.
file(READ "${icon}" header LIMIT 24 HEX)
string(SUBSTRING "${header}" 32 16 size)
if(NOT size STREQUAL "0000002000000020")
  message(FATAL_ERROR "the icon is not 32 x 32: ${size}")
endif()

file(STRINGS "${entry}" lines)
foreach(wanted "[Desktop Entry]" "Type=Application" "Exec=korvalith" "Icon=korvalith")
  if(NOT wanted IN_LIST lines)
    message(FATAL_ERROR "desktop entry lacks '${wanted}'")
  endif()
endforeach()
