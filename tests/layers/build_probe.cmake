# Builds one include probe of tests/layers and checks the outcome (cmake -P).
#   BUILD_DIR  the build folder        TARGET  the probe's target
#   EXPECT     build | fail             MISSING_HEADER  what a failing probe must fail to find
# The compiler's messages in English, whatever language the tests run in (the Windows build's run
# in Chinese), so that the missing header is recognised below.
set(ENV{LC_ALL} C)
set(ENV{LANGUAGE} C)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(EXPECT STREQUAL "build")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${TARGET} includes only its own layer and the ones below, "
                        "yet did not build:\n${output}")
  endif()
  message(STATUS "${TARGET} built, as it should")
  return()
endif()

if(result EQUAL 0)
  message(FATAL_ERROR "${TARGET} includes ${MISSING_HEADER} from a layer above, yet it built:\n"
                      "${output}")
endif()
# The compilers' words for a header they cannot find: gcc and mingw "No such file or directory",
# clang "file not found".
string(FIND "${output}" "${MISSING_HEADER}" header_named)
string(REGEX MATCH "No such file or directory|file not found" not_found "${output}")
if(header_named EQUAL -1 OR NOT not_found)
  message(FATAL_ERROR "${TARGET} failed, but not for want of ${MISSING_HEADER}:\n${output}")
endif()
message(STATUS "${TARGET} failed to compile for want of ${MISSING_HEADER}, as it should")
