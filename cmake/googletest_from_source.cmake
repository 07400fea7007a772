# GoogleTest and GoogleMock built from Debian's source (googletest), for a
# cross build that has no GoogleTest of its own: GTest::gtest, GTest::gmock.
if(NOT TARGET GTest::gmock)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # Built with its own warning flags, not the project's -Werror set.
  set_target_properties(gtest gtest_main gmock gmock_main PROPERTIES COMPILE_OPTIONS "")
endif()
