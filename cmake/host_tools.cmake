# Programs of the Windows build that run on the build machine, so they are compiled with the build
# machine's compiler, not the toolchain's. Each is one target, host_<name>, the only one that
# builds it: whatever runs a tool depends on that target. A tool's file listed alone by two
# targets would be built by both at once in a parallel build, and one would start it while the
# other was still writing it.
#
# Included from the top folder, so that no target of another folder ever takes a tool's compile
# in as its own (a custom command's output is built by each target of its folder that needs it).
find_program(QUILLON_HOST_CXX NAMES c++ g++ REQUIRED)
set(host_tools_dir ${CMAKE_BINARY_DIR}/host-tools)

# name SOURCES files... [HEADERS files...] [LIBRARIES flags...]: the target host_<name>, and
# <name>_exe, the program's path, in the caller's scope.
function(quillon_host_tool name)
  cmake_parse_arguments(arg "" "" "SOURCES;HEADERS;LIBRARIES" ${ARGN})
  set(exe ${host_tools_dir}/${name})
  add_custom_command(
    OUTPUT ${exe}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${host_tools_dir}
    COMMAND ${QUILLON_HOST_CXX} -std=c++20 -O2 -Wall -Wextra -I${PROJECT_SOURCE_DIR}/src -o ${exe} ${arg_SOURCES}
            ${arg_LIBRARIES}
    DEPENDS ${arg_SOURCES} ${arg_HEADERS}
    COMMENT "Building ${name} for the build machine"
    VERBATIM)
  add_custom_target(host_${name} DEPENDS ${exe})
  set(${name}_exe ${exe} PARENT_SCOPE)
endfunction()

set(host_tools_src ${PROJECT_SOURCE_DIR}/src)
# Packs each payload file as one raw DEFLATE stream (payload/).
quillon_host_tool(pack_payload SOURCES ${PROJECT_SOURCE_DIR}/tools/pack_payload.cpp LIBRARIES -ldeflate)
# Decodes the packed rows again with the setup program's own decoder (payload/).
quillon_host_tool(check_payload
  SOURCES ${PROJECT_SOURCE_DIR}/tools/check_payload.cpp ${host_tools_src}/install/inflate.cpp
  HEADERS ${host_tools_src}/install/inflate.h)
# Writes a linked program's digest of itself into its slot (src/install/program_digest.h).
quillon_host_tool(stamp_digest
  SOURCES ${PROJECT_SOURCE_DIR}/tools/stamp_digest.cpp ${PROJECT_SOURCE_DIR}/tools/slot_record.cpp
          ${host_tools_src}/install/program_digest.cpp ${host_tools_src}/install/program_digest_pattern.cpp
          ${host_tools_src}/crypto/sha512.cpp
  HEADERS ${PROJECT_SOURCE_DIR}/tools/slot_record.h ${host_tools_src}/install/program_digest.h
          ${host_tools_src}/crypto/sha512.h)
unset(host_tools_src)
