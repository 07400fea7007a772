# make package: one Debian package with the three programs, made by CPack from
# what `cmake --install` puts in place, so the package and an install into a
# prefix hold the same files.
include(GNUInstallDirs)

set(KORVALITH_PACKAGE_MAINTAINER "Korvalith service tool team <korvalith@example.com>"
    CACHE STRING "The Maintainer field of the Debian package: Name <address>")

# What Debian wants beside every package: the copyright and, packed, the
# changelog.
set(packed_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${packed_changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND sh -c "gzip -9nc < \"$1\" > \"$2\"" sh ${PROJECT_SOURCE_DIR}/packaging/changelog
          ${packed_changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(packed-changelog ALL DEPENDS ${packed_changelog})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${packed_changelog}
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT doc)

# The shipped programs resolve all their symbols at start, so the table of
# them can be read-only from then on.
foreach(program korvalith korvalith-cli korvalith-sim)
  if(TARGET ${program})
    target_link_options(${program} PRIVATE -Wl,-z,relro,-z,now)
  endif()
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvalith)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "service tool for Korvalith units on a serial line")
set(CPACK_PACKAGE_DESCRIPTION
  "Connects a PC to a Korvalith unit, a temperature-controlled device with a
serial boot loader, over RS-232 or a USB serial adapter: shows the versions
of the unit's boot loader and application, downloads Intel HEX firmware into
the unit, and uploads, edits and downloads the unit's configuration record.

The package holds the service window (korvalith), the same operations for
scripts and production lines (korvalith-cli) and a virtual unit on a
pseudo-terminal for training and trying the tool (korvalith-sim).")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # korvalith_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KORVALITH_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beyond the libraries the binaries link: the window's font (Tahoma), and
# Qt's platform plugins, which libqt6gui6 only recommends and without which
# the window can't open.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wine, fonts-paratype, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
