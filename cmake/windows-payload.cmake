# The payload: the five host files, each compressed as one raw DEFLATE stream by the build-time
# tool pack_payload and assembled into the setup program's read-only data (target
# quillon_payload, which the setup program links).
#
# QUILLON_PAYLOAD_DIR names a folder with the real host's files; empty builds our stand-in host
# (payload/). QUILLON_DAMAGE_PAYLOAD_ROW cuts one row short for the damaged-installer tests.
#
# Also run as a script (cmake -P) by the test that checks the built setup program: it must import
# only DLLs that Windows keeps among its known DLLs, and it must hold the whole payload.

if(CMAKE_SCRIPT_MODE_FILE)
  # Inputs: PROGRAM OBJDUMP STREAMS_DIR
  cmake_minimum_required(VERSION 3.25)
  set(known_dlls advapi32 clbcatq combase comdlg32 coml2 difxapi gdi32 gdiplus imagehlp imm32 kernel32 msctf msvcrt
                 normaliz nsi ntdll ole32 oleaut32 psapi rpcrt4 sechost setupapi shcore shell32 shlwapi user32 wldap32
                 ws2_32)
  execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE dump COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "DLL Name: [^\n]+" import_lines "${dump}")
  set(foreign)
  foreach(line IN LISTS import_lines)
    string(REGEX REPLACE "^DLL Name: (.+)\\.[dD][lL][lL]$" "\\1" dll "${line}")
    string(TOLOWER "${dll}" dll)
    if(NOT dll IN_LIST known_dlls)
      list(APPEND foreign "${line}")
    endif()
  endforeach()
  if(foreign)
    message(FATAL_ERROR "${PROGRAM} imports DLLs that are not known system DLLs: ${foreign}")
  endif()

  file(SIZE ${PROGRAM} program_size)
  set(payload_size 0)
  foreach(row RANGE 1 5)
    file(SIZE ${STREAMS_DIR}/${row}.deflate row_size)
    math(EXPR payload_size "${payload_size} + ${row_size}")
  endforeach()
  if(program_size LESS payload_size)
    message(FATAL_ERROR "${PROGRAM} has ${program_size} bytes, less than its payload of ${payload_size}")
  endif()
  math(EXPR rest "${program_size} - ${payload_size}")
  list(LENGTH import_lines import_count)
  message("${import_count} system DLLs imported; ${program_size} bytes = payload ${payload_size} + program ${rest}")
  return()
endif()

include(ExternalProject)
enable_language(ASM)

if(NOT QUILLON_DAMAGE_PAYLOAD_ROW MATCHES "^[0-5]$")
  message(FATAL_ERROR "QUILLON_DAMAGE_PAYLOAD_ROW must be 0 (none) or a row from 1 to 5")
endif()

# Native build-time tools, made with the build machine's own compiler.
set(host_tools_dir ${CMAKE_BINARY_DIR}/host-tools)
set(pack_payload_exe ${host_tools_dir}/pack_payload)
ExternalProject_Add(host_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/tools
  BINARY_DIR ${host_tools_dir}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${pack_payload_exe})

set(payload_names "Quillon Host.exe" WebView2Loader.dll libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll)
if(QUILLON_PAYLOAD_DIR)
  set(payload_files_dir ${QUILLON_PAYLOAD_DIR})
  set(payload_files)
  foreach(name IN LISTS payload_names)
    if(NOT EXISTS "${QUILLON_PAYLOAD_DIR}/${name}")
      message(FATAL_ERROR "QUILLON_PAYLOAD_DIR has no \"${name}\"")
    endif()
    list(APPEND payload_files "${QUILLON_PAYLOAD_DIR}/${name}")
  endforeach()
else()
  add_subdirectory(${PROJECT_SOURCE_DIR}/payload ${CMAKE_BINARY_DIR}/payload-build)
  set(payload_files_dir ${CMAKE_BINARY_DIR}/payload-files)
  set(payload_files)
  foreach(name IN LISTS payload_names)
    list(APPEND payload_files "${payload_files_dir}/${name}")
  endforeach()
  # The stand-in needs the toolchain's runtime DLLs. The toolchain ships them with debugging
  # information (libstdc++ about 24 MB); a host's release ships them without.
  set(mingw_runtime_dlls
    /usr/lib/gcc/x86_64-w64-mingw32/12-posix/libgcc_s_seh-1.dll
    /usr/lib/gcc/x86_64-w64-mingw32/12-posix/libstdc++-6.dll
    /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll)
  find_program(QUILLON_MINGW_STRIP x86_64-w64-mingw32-strip REQUIRED)
  set(copy_runtime_dlls)
  foreach(dll IN LISTS mingw_runtime_dlls)
    get_filename_component(name ${dll} NAME)
    list(APPEND copy_runtime_dlls COMMAND ${QUILLON_MINGW_STRIP} --strip-debug -o ${payload_files_dir}/${name} ${dll})
  endforeach()
  add_custom_command(
    OUTPUT ${payload_files}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${payload_files_dir}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:standin_host> "${payload_files_dir}/Quillon Host.exe"
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:standin_webview2loader> ${payload_files_dir}/WebView2Loader.dll
    ${copy_runtime_dlls}
    DEPENDS standin_host standin_webview2loader $<TARGET_FILE:standin_host> $<TARGET_FILE:standin_webview2loader>
            ${mingw_runtime_dlls}
    COMMENT "Gathering the stand-in payload"
    VERBATIM)
endif()

# A change of the damage setting must repack even with generators that ignore command changes.
set(payload_streams_dir ${CMAKE_BINARY_DIR}/payload-streams)
file(CONFIGURE OUTPUT ${payload_streams_dir}/settings.txt CONTENT "damaged row ${QUILLON_DAMAGE_PAYLOAD_ROW}\n")
set(payload_streams)
foreach(row RANGE 1 5)
  list(APPEND payload_streams ${payload_streams_dir}/${row}.deflate)
endforeach()
add_custom_command(
  OUTPUT ${payload_streams_dir}/payload.S ${payload_streams}
  COMMAND ${pack_payload_exe} --out ${payload_streams_dir} --damage-row ${QUILLON_DAMAGE_PAYLOAD_ROW} ${payload_files}
  DEPENDS host_tools ${pack_payload_exe} ${payload_files} ${payload_streams_dir}/settings.txt
  COMMENT "Compressing the payload"
  VERBATIM)
set_source_files_properties(${payload_streams_dir}/payload.S PROPERTIES OBJECT_DEPENDS "${payload_streams}")

# The table's source refers to the assembled rows, so only the setup program may link it: take
# it out of quillon_win, which the in-process tests link without a payload.
set(payload_table_source ${PROJECT_SOURCE_DIR}/src/win/payload_table.cpp)
get_target_property(win_library_sources quillon_win SOURCES)
list(REMOVE_ITEM win_library_sources ${payload_table_source})
set_property(TARGET quillon_win PROPERTY SOURCES ${win_library_sources})

add_library(quillon_payload STATIC ${payload_table_source} ${payload_streams_dir}/payload.S)
target_link_libraries(quillon_payload PUBLIC quillon_win)
target_compile_options(quillon_payload PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra>)

# The in-process payload tests also unpack the built streams from disk.
function(quillon_wire_payload_tests)
  if(TARGET win_tests)
    add_dependencies(win_tests quillon_payload)
    target_compile_definitions(win_tests PRIVATE QUILLON_PAYLOAD_FILES_DIR="${payload_files_dir}"
      QUILLON_PAYLOAD_STREAMS_DIR="${payload_streams_dir}" QUILLON_DAMAGED_PAYLOAD_ROW=${QUILLON_DAMAGE_PAYLOAD_ROW})
  endif()
endfunction()
cmake_language(DEFER CALL quillon_wire_payload_tests)

find_program(QUILLON_MINGW_OBJDUMP x86_64-w64-mingw32-objdump REQUIRED)
add_test(NAME ${test_prefix}setup_program_imports_only_system_dlls_and_holds_the_payload
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:quillon-setup> -DOBJDUMP=${QUILLON_MINGW_OBJDUMP}
          -DSTREAMS_DIR=${payload_streams_dir} -P ${CMAKE_CURRENT_LIST_FILE})
