# Project-wide helpers: warnings and sanitizers for the project's own targets.

if(VOXLET_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(VOXLET_SANITIZE STREQUAL "fuzzer")
  # Coverage for libFuzzer on every project file; only the fuzz targets link the fuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(VOXLET_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
  set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

# Warnings on the project's own code only (third-party headers come in as SYSTEM).
function(voxlet_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion)
endfunction()

# Adds the sources of one subsystem folder to a static library: every .cpp, plus the files with
# this OS's suffixes (on Linux _x11.cpp, _wayland.cpp and _linux.cpp for what both share; on macOS
# _mac.mm and _mac.cpp); files with another OS's suffix are left out. Linux builds both of its
# backends and the session picks one at run time. EXCLUDE names files that a library of their own
# takes.
function(voxlet_library name)
  cmake_parse_arguments(ARG "" "" "LIBS;EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  list(FILTER srcs EXCLUDE REGEX "_(x11|wayland|linux|mac)\\.cpp$")
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(VOXLET_OS STREQUAL "mac")
    file(GLOB os_srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_mac.mm" "${CMAKE_CURRENT_SOURCE_DIR}/*_mac.cpp")
  else()
    file(GLOB os_srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_x11.cpp"
      "${CMAKE_CURRENT_SOURCE_DIR}/*_wayland.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*_linux.cpp")
  endif()
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "/${excluded}$")
    list(FILTER os_srcs EXCLUDE REGEX "/${excluded}$")
  endforeach()
  if(NOT srcs AND NOT os_srcs)
    # A subsystem still without sources: an empty translation unit keeps the target valid.
    set(empty "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
    file(WRITE "${empty}" "")
    set(srcs "${empty}")
  endif()
  add_library(${name} STATIC ${srcs} ${os_srcs})
  target_include_directories(${name} PUBLIC "${VOXLET_SOURCE_DIR}/.." "${VOXLET_GENERATED_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  voxlet_warnings(${name})
endfunction()
