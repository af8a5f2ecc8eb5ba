# How the test code itself is compiled: the test programs, their helpers and the fuzz corpus
# replays (not the layers they test, which every build compiles as the programs ship them).
#
# Test code is compiled without optimization and with line tables only (-O0 -g1): it is most of
# what a test run compiles, optimizing it buys nothing a test measures, and a failing assertion or
# a sanitizer's report still names file and line. That about halves its compile time.
set(ULVEK_TEST_CODE_OPTIONS -O0 -g1 CACHE STRING "Compile options of the test code (a list)")

# Applies ULVEK_TEST_CODE_OPTIONS to every compiled target defined in <dir> and the folders below
# it, so that a test program added in the usual way gets them too. Call it after the folder's
# targets are defined.
function(ulvek_compile_as_test_code dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$")
      target_compile_options(${target} PRIVATE ${ULVEK_TEST_CODE_OPTIONS})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    ulvek_compile_as_test_code(${subdir})
  endforeach()
endfunction()
