# Checks a built setup program (cmake -P): it imports only DLLs that Windows keeps among its
# known DLLs, and it is at least as large as its compressed payload.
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
