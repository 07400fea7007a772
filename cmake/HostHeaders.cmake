# Header-only libraries (nlohmann-json, CLI11) for a cross build come from the
# host. Their packages would put the whole host include folder on the cross
# compiler's path; only the library's own folder is linked into the build tree
# instead, under an imported target of the package's name.
#
#   korvalith_host_headers(TARGET PROBE): PROBE is a header the library's
#   folder holds ("nlohmann/json.hpp"); its first part is the folder linked.
function(korvalith_host_headers target probe)
  if(TARGET ${target})
    return()
  endif()
  string(MAKE_C_IDENTIFIER ${target} id)
  string(REGEX REPLACE "/.*" "" folder ${probe})
  find_path(host_include_${id} ${probe} PATHS /usr/include /usr/local/include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(include_dir ${CMAKE_BINARY_DIR}/host-headers/${id}/include)
  file(MAKE_DIRECTORY ${include_dir})
  file(CREATE_LINK ${host_include_${id}}/${folder} ${include_dir}/${folder} SYMBOLIC)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${target} SYSTEM INTERFACE ${include_dir})
endfunction()
