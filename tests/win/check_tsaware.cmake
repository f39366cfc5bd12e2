# Checks a built setup program (cmake -P): it is marked terminal-server aware, so that Windows
# never gives it a per-user Windows folder on a Remote Desktop host.
# Inputs: PROGRAM OBJDUMP
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE dump COMMAND_ERROR_IS_FATAL ANY)
if(NOT dump MATCHES "TERMINAL_SERVICE_AWARE")
  message(FATAL_ERROR "${PROGRAM} is not marked terminal-server aware")
endif()
