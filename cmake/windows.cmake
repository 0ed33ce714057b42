# What the Windows cross-build (cmake/mingw-w64-x86_64-posix.cmake) takes in place of the Linux
# build's packages. Included from the top CMakeLists.txt when building for Windows.

# nlohmann/json is header-only and the same for every target, but its CMake package puts the
# host's /usr/include on the include path, whose C library headers break the cross-compiler: the
# build gets a folder holding nothing but nlohmann/.
find_path(MIRVO_NLOHMANN_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT MIRVO_NLOHMANN_INCLUDE)
  message(FATAL_ERROR "nlohmann/json.hpp not found: run scripts/setup.sh (nlohmann-json3-dev)")
endif()
set(nlohmann_only ${PROJECT_BINARY_DIR}/nlohmann_only)
file(MAKE_DIRECTORY ${nlohmann_only})
file(CREATE_LINK ${MIRVO_NLOHMANN_INCLUDE}/nlohmann ${nlohmann_only}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${nlohmann_only})

# Every program stands alone: the C++ runtime, libgcc and winpthread linked in, so that only the
# system's own DLLs are imported.
add_link_options(-static)
# Wide-character Win32 calls by default, the API of Windows 10 (per-monitor DPI); the system
# headers' min/max macros would break std::min.
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00 WINVER=0x0A00)
