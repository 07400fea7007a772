# nlohmann-json is headers only, so a cross build can use the host's copy. Its
# package would put the whole host include folder on the cross compiler's
# path; only the library's own folder is linked into the build tree instead.
find_path(host_json_include nlohmann/json.hpp PATHS /usr/include /usr/local/include
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(json_include_dir ${CMAKE_BINARY_DIR}/host-json/include)
file(MAKE_DIRECTORY ${json_include_dir})
file(CREATE_LINK ${host_json_include}/nlohmann ${json_include_dir}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${json_include_dir})
