# Test programs under Wine: one run of each program instead of one per test case.
#
# Starting a program under Wine costs a second or more, and a test program lists dozens of test
# cases. In the Windows build gtest_discover_tests() therefore registers, for each call:
#  - one CTest entry windows.run.<program> (windows.run.<program>.<n> for a program's n-th call)
#    that runs the program once under Wine with the call's TEST_FILTER, its output and report kept
#    in <build>/<folder>/<program>-results/<n>/; it passes when the program ran to its end, and it
#    carries the call's PROPERTIES (fixtures, resource locks, environment, labels);
#  - the usual entry per test case, with the usual name, which starts no Wine: it prints what that
#    run printed for its test case and passes, fails or is skipped as the test case did there. It
#    needs the run's fixture, so CTest runs windows.run.<program> first, also for `ctest -R <name>`.
# A test program added in the usual way (add_executable, gtest_discover_tests) is batched too.
# scripts/windows/gtest-batch.sh does both halves.

# A batch runs every test case of its program, one after another.
set(ULVEK_WINDOWS_BATCH_TIMEOUT 1500 CACHE STRING "Time limit of one test program's run under Wine")

function(gtest_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 batch "" "TEST_FILTER" "PROPERTIES")
  get_property(calls TARGET ${target} PROPERTY ULVEK_BATCH_CALLS)
  if(NOT calls)
    set(calls 0)
  endif()
  math(EXPR calls "${calls} + 1")
  set_property(TARGET ${target} PROPERTY ULVEK_BATCH_CALLS ${calls})
  set(results_root ${CMAKE_CURRENT_BINARY_DIR}/${target}-results)
  set(results ${results_root}/${calls})
  set(run_name windows.run.${target})
  if(calls GREATER 1)
    string(APPEND run_name ".${calls}")
  endif()

  # The run carries the properties; the test case entries keep their labels.
  set(run_properties)
  set(case_labels)
  set(property_name)
  foreach(item IN LISTS batch_PROPERTIES)
    if(NOT property_name)
      set(property_name ${item})
      continue()
    endif()
    if(property_name STREQUAL "LABELS")
      list(APPEND case_labels ${item})
    endif()
    if(NOT property_name STREQUAL "TIMEOUT")
      list(APPEND run_properties ${property_name} "${item}")
    endif()
    set(property_name)
  endforeach()

  set(filter_argument)
  if(batch_TEST_FILTER)
    set(filter_argument "--gtest_filter=${batch_TEST_FILTER}")
  endif()
  add_test(NAME ${run_name}
           COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/windows/gtest-batch.sh run ${results}
                   $<TARGET_FILE:${target}> ${filter_argument}
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${run_name} PROPERTIES ${run_properties}
    TIMEOUT ${ULVEK_WINDOWS_BATCH_TIMEOUT} FIXTURES_SETUP ${run_name})

  # The per-case entries run the "emulator" that reads the run's output; discovery
  # (--gtest_list_tests) goes on to Wine.
  set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR
               bash ${CMAKE_SOURCE_DIR}/scripts/windows/gtest-batch.sh result ${results_root})
  set(case_properties FIXTURES_REQUIRED ${run_name} TIMEOUT 60)
  if(case_labels)
    list(APPEND case_properties LABELS "${case_labels}")
  endif()
  if(batch_TEST_FILTER)
    list(APPEND batch_UNPARSED_ARGUMENTS TEST_FILTER "${batch_TEST_FILTER}")
  endif()
  _gtest_discover_tests(${target} ${batch_UNPARSED_ARGUMENTS} PROPERTIES ${case_properties})
endfunction()
