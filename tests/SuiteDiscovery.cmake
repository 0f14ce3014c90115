# Writes the CTest entries of one GoogleTest program: one entry per group of tests, run in one process with
# a --gtest_filter naming them, instead of one process per test. A group is one test suite, cut into
# chunks of at most CHUNK tests so that a long suite still spreads over the parallel jobs. Starting a
# sanitizer-built program costs about as much as many of its tests, so one process per test spent most of
# the suite's time starting programs.
#
# Run at build time, after the program is linked (tests/CMakeLists.txt, se_test_binary):
#   cmake -D EXE=<program> -D NAME=<program name> -D OUT=<file> -D CHUNK=<n> -D TIMEOUT_PER_TEST=<s>
#         -D SRC_DIR=<source tree> -D BIN_DIR=<build tree> -P SuiteDiscovery.cmake
# The programs find the tree and the build through SE_SOURCE_DIR and SE_BUILD_DIR.
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${EXE}" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE listing_err RESULT_VARIABLE rc TIMEOUT 120)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NAME}: listing its tests failed (${rc}): ${listing_err}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

set(ENV "SE_SOURCE_DIR=${SRC_DIR};SE_BUILD_DIR=${BIN_DIR}")
set(body "")
set(suite "")
set(group "")
set(count 0)
set(part 0)
set(total 0)

# Emits the entry of the group collected so far.
macro(flush_group)
  if(count GREATER 0)
    if(part EQUAL 0 AND NOT more_in_suite)
      set(test_name "${NAME}.${suite}")
    else()
      math(EXPR shown "${part} + 1")
      set(test_name "${NAME}.${suite}#${shown}")
    endif()
    math(EXPR timeout "120 + ${count} * ${TIMEOUT_PER_TEST}")
    string(APPEND body "add_test([=[${test_name}]=] [=[${EXE}]=] [=[--gtest_filter=${group}]=])\n")
    string(APPEND body "set_tests_properties([=[${test_name}]=] PROPERTIES TIMEOUT ${timeout} ENVIRONMENT [=[${ENV}]=])\n")
    math(EXPR part "${part} + 1")
    set(group "")
    set(count 0)
  endif()
endmacro()

# The suites and their tests, as lists first, so a suite's chunking knows its size.
set(suites "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(current "${CMAKE_MATCH_1}")
    list(APPEND suites "${current}")
    set(tests_${current} "")
  elseif(line MATCHES "^  ([^ #][^ ]*)( .*)?$")
    list(APPEND tests_${current} "${CMAKE_MATCH_1}")
  endif()
endforeach()

foreach(suite IN LISTS suites)
  if(suite MATCHES "^DISABLED_")
    continue()
  endif()
  set(part 0)
  list(LENGTH tests_${suite} n)
  if(n GREATER CHUNK)
    set(more_in_suite TRUE)
  else()
    set(more_in_suite FALSE)
  endif()
  foreach(t IN LISTS tests_${suite})
    if(t MATCHES "^DISABLED_")
      continue()
    endif()
    if(group STREQUAL "")
      set(group "${suite}.${t}")
    else()
      string(APPEND group ":${suite}.${t}")
    endif()
    math(EXPR count "${count} + 1")
    math(EXPR total "${total} + 1")
    if(count EQUAL CHUNK)
      flush_group()
    endif()
  endforeach()
  flush_group()
endforeach()

if(total EQUAL 0)
  message(FATAL_ERROR "${NAME}: no tests listed")
endif()
file(WRITE "${OUT}" "${body}")
