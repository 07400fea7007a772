# The names of the Windows installers (packaging/windows), which the tests
# under wine (tests/wine) install from the Windows build folder:
#   KORVALITH_MSI              korvalith-VERSION-x64.msi, the product's
#   KORVALITH_MSI_NEXT_VERSION the next patch version
#   KORVALITH_MSI_NEXT         tests/msi/korvalith-NEXT-x64.msi, the same
#                              programs as that version, for the upgrade case
# (all relative to the Windows build folder).
set(KORVALITH_MSI korvalith-${PROJECT_VERSION}-x64.msi)
if(PROJECT_VERSION_PATCH STREQUAL "")
  set(patch 0)
else()
  set(patch ${PROJECT_VERSION_PATCH})
endif()
math(EXPR next_patch "${patch} + 1")
set(KORVALITH_MSI_NEXT_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${next_patch})
set(KORVALITH_MSI_NEXT tests/msi/korvalith-${KORVALITH_MSI_NEXT_VERSION}-x64.msi)
