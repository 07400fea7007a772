# The icon and version information of a Windows program, from one template
# (packaging/windows/program.rc.in):
#
#     korvalith_windows_resources(TARGET "What the program is")
set(KORVALITH_PRODUCT_NAME "Korvalith service tool")
set(KORVALITH_PUBLISHER "Korvalith service tool team")

function(korvalith_windows_resources target description)
  set(RC_TARGET ${target})
  set(RC_FILE_NAME ${target}.exe)
  set(RC_DESCRIPTION ${description})
  set(RC_ICON ${PROJECT_SOURCE_DIR}/app/resources/korvalith.ico)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${RC_ICON})
endfunction()
