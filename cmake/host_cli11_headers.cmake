# CLI11 is headers only, so a cross build can use the host's copy, linked into
# the build tree alone as host_json_headers.cmake does for nlohmann-json.
find_path(host_cli11_include CLI/CLI.hpp PATHS /usr/include /usr/local/include
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(cli11_include_dir ${CMAKE_BINARY_DIR}/host-cli11/include)
file(MAKE_DIRECTORY ${cli11_include_dir})
file(CREATE_LINK ${host_cli11_include}/CLI ${cli11_include_dir}/CLI SYMBOLIC)
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${cli11_include_dir})
