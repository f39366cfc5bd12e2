# Programs of the Windows build that run on the build machine, so they are compiled with the build
# machine's compiler, not the toolchain's: the project tools/host, configured and built by one
# target, host_tools, the only one that builds them. Whatever runs a tool depends on that target.
# A tool's file built by two targets would be built by both at once in a parallel build, and one
# would start it while the other was still writing it.
#
# Included from the top folder, so that no target of another folder ever takes the tools' build
# in as its own. Sets <name>_exe, each tool's path, for pack_payload, check_payload and
# stamp_digest; a new tool is an executable in tools/host/CMakeLists.txt and a name below.
include(ExternalProject)
find_program(QUILLON_HOST_CXX NAMES c++ g++ REQUIRED)
set(host_tools_dir ${CMAKE_BINARY_DIR}/host-tools)
set(host_tool_names pack_payload check_payload stamp_digest)
set(host_tool_files)
foreach(name IN LISTS host_tool_names)
  set(${name}_exe ${host_tools_dir}/${name})
  list(APPEND host_tool_files ${host_tools_dir}/${name})
endforeach()
# Built every time: the tools' own build finds what changed in the sources it shares with the
# program, and leaves an unchanged tool's file alone.
ExternalProject_Add(host_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/tools/host
  BINARY_DIR ${host_tools_dir}
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${QUILLON_HOST_CXX} -DCMAKE_BUILD_TYPE=Release
             -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${host_tools_dir} -DQUILLON_SOURCE_DIR=${PROJECT_SOURCE_DIR}
  BUILD_BYPRODUCTS ${host_tool_files}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)
unset(host_tool_files)
