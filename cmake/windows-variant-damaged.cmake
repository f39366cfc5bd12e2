# A test variant of the setup program whose fourth payload row is cut short, for the end-to-end
# test of a damaged installer. It is a whole build of its own in damaged4/, made from the same
# payload files as this build so that the rows before the damaged one are the very same files.
#
# Included by the Windows build; also run as a script (cmake -P) to configure and build it.

if(CMAKE_SCRIPT_MODE_FILE)
  # Inputs: SOURCE_DIR VARIANT_DIR TOOLCHAIN PAYLOAD_DIR DAMAGED_ROW
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${VARIANT_DIR} -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}
            -DCMAKE_BUILD_TYPE=Release -DQUILLON_PAYLOAD_DIR=${PAYLOAD_DIR} -DQUILLON_DAMAGE_PAYLOAD_ROW=${DAMAGED_ROW}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${VARIANT_DIR} --target quillon-setup COMMAND_ERROR_IS_FATAL ANY)
  return()
endif()

if(DEFINED payload_files_dir AND DEFINED payload_files AND QUILLON_DAMAGE_PAYLOAD_ROW EQUAL 0)
  # Always run: the inner build is incremental and follows every change of the sources.
  add_custom_target(damaged_variant_4
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DVARIANT_DIR=${CMAKE_BINARY_DIR}/damaged4
            -DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE} -DPAYLOAD_DIR=${payload_files_dir} -DDAMAGED_ROW=4
            -P ${CMAKE_CURRENT_LIST_FILE}
    DEPENDS ${payload_files}
    COMMENT "Building the setup program with a damaged fourth payload row"
    VERBATIM)

  function(quillon_wire_damaged_variant)
    if(TARGET e2e_tests)
      add_dependencies(e2e_tests damaged_variant_4)
    endif()
  endfunction()
  cmake_language(DEFER CALL quillon_wire_damaged_variant)
endif()
