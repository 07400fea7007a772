# Manual pages kept in scdoc(5) form next to the code they describe. The
# project version is filled in, scdoc renders the page and gzip packs it as
# Debian keeps them; the page installs into share/man/manN.
include(GNUInstallDirs)
find_program(SCDOC_EXECUTABLE scdoc REQUIRED)
find_program(GZIP_EXECUTABLE gzip REQUIRED)

#   korvalith_man_page(SOURCE COMPONENT): SOURCE is NAME.N.scd, relative to the
#   calling folder; COMPONENT is the install component the page belongs to.
function(korvalith_man_page source component)
  get_filename_component(page ${source} NAME_WLE)  # NAME.N
  string(REGEX MATCH "[1-9]$" section ${page})
  set(filled ${CMAKE_CURRENT_BINARY_DIR}/${page}.scd)
  set(rendered ${CMAKE_BINARY_DIR}/man/${page})
  configure_file(${source} ${filled} @ONLY)
  add_custom_command(OUTPUT ${rendered}.gz
    COMMAND sh -c "\"$1\" < \"$2\" > \"$3\"" sh ${SCDOC_EXECUTABLE} ${filled} ${rendered}
    COMMAND ${GZIP_EXECUTABLE} -9nkf ${rendered}
    DEPENDS ${filled}
    COMMENT "Rendering the manual page ${page}"
    VERBATIM)
  add_custom_target(man-${page} ALL DEPENDS ${rendered}.gz)
  install(FILES ${rendered}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
          COMPONENT ${component})
endfunction()
