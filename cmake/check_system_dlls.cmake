# Fails when a Windows program imports a DLL that Windows does not ship, so
# that the program runs from a folder of its own with nothing beside it.
#
#     cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DPROGRAM=korvalith-cli.exe -P check_system_dlls.cmake
cmake_minimum_required(VERSION 3.25)

# The window's Qt adds Direct3D, DXGI, DirectWrite, shcore, authz and wtsapi32, all part of
# Windows 10, the oldest Windows Qt 6 runs on.
set(system_dlls
  advapi32 authz bcrypt cfgmgr32 comctl32 comdlg32 crypt32 d2d1 d3d9 d3d11 dwmapi dwrite dxgi gdi32 imm32
  iphlpapi kernel32 msvcrt netapi32 ntdll ole32 oleaut32 setupapi shcore shell32 shlwapi user32
  userenv uxtheme version winmm ws2_32 wtsapi32)

execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
if(NOT imports)
  message(FATAL_ERROR "${PROGRAM}: no imported DLL found; is it a Windows program?")
endif()
set(foreign "")
foreach(line ${imports})
  string(REPLACE "DLL Name: " "" dll "${line}")
  string(TOLOWER "${dll}" name)
  string(REGEX REPLACE "\\.dll$" "" name "${name}")
  if(NOT name IN_LIST system_dlls AND NOT name MATCHES "^api-ms-win-")
    list(APPEND foreign ${dll})
  endif()
endforeach()
if(foreign)
  message(FATAL_ERROR "${PROGRAM} needs DLLs that Windows does not ship: ${foreign}")
endif()
