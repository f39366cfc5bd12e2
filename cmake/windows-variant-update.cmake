# Update test variants: setup programs of builds 4 and 5 that trust a test key made at build
# time, with a detached Ed25519 signature (Base64) beside each program, so that the end-to-end
# tests can serve genuinely signed downloads. No private key is ever committed.
#
# Included by the Windows build; also run as a script (cmake -P) to build and sign one variant.

if(CMAKE_SCRIPT_MODE_FILE)
  # Inputs: SOURCE_DIR VARIANT_DIR BUILD_NUMBER KEY_DIR TOOLCHAIN DOWNLOAD_HOST PAYLOAD_DIR
  file(READ ${KEY_DIR}/key.pub public_key)
  string(STRIP "${public_key}" public_key)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${VARIANT_DIR} -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}
            -DCMAKE_BUILD_TYPE=Release -DQUILLON_BUILD_NUMBER=${BUILD_NUMBER} -DQUILLON_UPDATE_KEY=${public_key}
            -DQUILLON_DOWNLOAD_HOST=${DOWNLOAD_HOST} -DQUILLON_PAYLOAD_DIR=${PAYLOAD_DIR}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${VARIANT_DIR} --target quillon-setup --parallel ${jobs}
                  COMMAND_ERROR_IS_FATAL ANY)
  set(program ${VARIANT_DIR}/Quillon-Host-Setup.exe)
  execute_process(
    COMMAND sh -c "openssl pkeyutl -sign -rawin -inkey '${KEY_DIR}/key.pem' -in '${program}' | base64 -w0 > '${program}.sig'"
    COMMAND_ERROR_IS_FATAL ANY)
  return()
endif()

find_program(QUILLON_OPENSSL openssl REQUIRED)
set(update_key_dir ${CMAKE_BINARY_DIR}/update-test-key)
add_custom_command(
  OUTPUT ${update_key_dir}/key.pem ${update_key_dir}/key.pub ${update_key_dir}/not-a-program.bin
         ${update_key_dir}/not-a-program.bin.sig
  COMMAND ${CMAKE_COMMAND} -E make_directory ${update_key_dir}
  COMMAND ${QUILLON_OPENSSL} genpkey -algorithm ED25519 -out ${update_key_dir}/key.pem
  COMMAND sh -c "'${QUILLON_OPENSSL}' pkey -in '${update_key_dir}/key.pem' -pubout -outform DER | tail -c 32 | base64 > '${update_key_dir}/key.pub'"
  # A signed download that is no program at all: its build probe cannot start it.
  COMMAND sh -c "printf 'signed, but not a program' > '${update_key_dir}/not-a-program.bin'"
  COMMAND sh -c "'${QUILLON_OPENSSL}' pkeyutl -sign -rawin -inkey '${update_key_dir}/key.pem' -in '${update_key_dir}/not-a-program.bin' | base64 -w0 > '${update_key_dir}/not-a-program.bin.sig'"
  COMMENT "Making the update test key"
  VERBATIM)
add_custom_target(update_test_key DEPENDS ${update_key_dir}/key.pem ${update_key_dir}/not-a-program.bin.sig)

set(update_variants)
foreach(variant IN ITEMS updater4:4 build5:5)
  string(REPLACE ":" ";" parts ${variant})
  list(GET parts 0 variant_name)
  list(GET parts 1 variant_build)
  # Always run: the inner build is incremental and follows every change of the sources.
  add_custom_target(update_variant_${variant_name}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DVARIANT_DIR=${CMAKE_BINARY_DIR}/${variant_name}
            -DBUILD_NUMBER=${variant_build} -DKEY_DIR=${update_key_dir} -DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE}
            -DDOWNLOAD_HOST=${QUILLON_DOWNLOAD_HOST} -DPAYLOAD_DIR=${QUILLON_PAYLOAD_DIR}
            -P ${CMAKE_CURRENT_LIST_FILE}
    DEPENDS update_test_key
    COMMENT "Building the signed build-${variant_build} setup program for the update tests"
    VERBATIM)
  list(APPEND update_variants update_variant_${variant_name})
endforeach()

# The test targets are defined after the fragments; finish wiring them up at the end.
function(quillon_wire_update_tests)
  if(TARGET e2e_tests)
    add_dependencies(e2e_tests ${update_variants})
    target_link_libraries(e2e_tests PRIVATE ws2_32)
    target_compile_definitions(e2e_tests PRIVATE QUILLON_UPDATE_KEY_DIR="${update_key_dir}")
  endif()
  if(TARGET win_tests)
    target_link_libraries(win_tests PRIVATE ws2_32)
  endif()
endfunction()
cmake_language(DEFER CALL quillon_wire_update_tests)
