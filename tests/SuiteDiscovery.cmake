# Writes the CTest entries of one GoogleTest program: one entry per group of tests, run in one process with
# a --gtest_filter naming them, instead of one process per test. A suite longer than CHUNK tests is cut
# into chunks of CHUNK so that it still spreads over the parallel jobs; shorter suites that follow each
# other in the listing share one group while it holds at most CHUNK tests. Starting a sanitizer-built
# program costs about as much as many of its tests (its exit's leak check scans all its writable data), so
# one process per test, or per small suite, spent much of the suite's time starting programs.
#
# Run at build time, after the program is linked (tests/CMakeLists.txt, se_test_binary):
#   cmake -D EXE=<program> -D NAME=<program name> -D OUT=<file> -D CHUNK=<n> -D TIMEOUT_PER_TEST=<s>
#         -D SRC_DIR=<source tree> -D BIN_DIR=<build tree> [-D REALTIME=<regex> -D REALTIME_PROCESSORS=<n>
#         -D REALTIME_COST=<cost>] -P SuiteDiscovery.cmake
# The programs find the tree and the build through SE_SOURCE_DIR and SE_BUILD_DIR. An entry holding a suite
# whose name matches REALTIME (playback that must keep pace with real time) counts as REALTIME_PROCESSORS
# of the run's parallel jobs, so that fewer entries run beside it, and has the CTest cost REALTIME_COST, so
# that it starts as soon as that many jobs are free rather than last: CTest starts the costlier entries
# first, and one that needs several jobs is otherwise passed over while single entries take each job that
# frees, until the run's end, where it then runs almost alone.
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

# Emits one entry: NAME_ the entry's name, FILTER the tests' --gtest_filter, COUNT_ how many, SUITES_ the
# suites it holds.
function(emit_entry name_ filter count_ suites_)
  math(EXPR timeout "120 + ${count_} * ${TIMEOUT_PER_TEST}")
  set(more "")
  if(DEFINED REALTIME AND NOT REALTIME STREQUAL "")
    foreach(s IN LISTS suites_)
      if(s MATCHES "${REALTIME}")
        set(more " PROCESSORS ${REALTIME_PROCESSORS}")
        if(DEFINED REALTIME_COST)
          string(APPEND more " COST ${REALTIME_COST}")
        endif()
      endif()
    endforeach()
  endif()
  string(APPEND body "add_test([=[${name_}]=] [=[${EXE}]=] [=[--gtest_filter=${filter}]=])\n")
  string(APPEND body "set_tests_properties([=[${name_}]=] PROPERTIES TIMEOUT ${timeout}${more} ENVIRONMENT [=[${ENV}]=])\n")
  set(body "${body}" PARENT_SCOPE)
endfunction()

# The suites and their tests, as lists first, so a suite's chunking knows its size.
set(suites "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(current "${CMAKE_MATCH_1}")
    list(APPEND suites "${current}")
    set(tests_${current} "")
  elseif(line MATCHES "^  ([^ #][^ ]*)( .*)?$")
    set(test "${CMAKE_MATCH_1}")
    if(NOT test MATCHES "^DISABLED_")
      list(APPEND tests_${current} "${current}.${test}")
    endif()
  endif()
endforeach()

# Short suites gathered so far: their names (the entry is named after the first and the last), their tests.
set(packed_suites "")
set(packed_tests "")
set(packed_count 0)
macro(flush_packed)
  if(packed_count GREATER 0)
    list(GET packed_suites 0 first)
    list(GET packed_suites -1 last)
    if(first STREQUAL last)
      set(entry "${NAME}.${first}")
    else()
      set(entry "${NAME}.${first}..${last}")
    endif()
    string(REPLACE ";" ":" filter "${packed_tests}")
    emit_entry("${entry}" "${filter}" ${packed_count} "${packed_suites}")
    set(packed_suites "")
    set(packed_tests "")
    set(packed_count 0)
  endif()
endmacro()

set(total 0)
foreach(suite IN LISTS suites)
  if(suite MATCHES "^DISABLED_")
    continue()
  endif()
  list(LENGTH tests_${suite} n)
  if(n EQUAL 0)
    continue()
  endif()
  math(EXPR total "${total} + ${n}")
  if(n GREATER CHUNK)
    flush_packed()
    set(part 0)
    set(start 0)
    while(start LESS n)
      list(SUBLIST tests_${suite} ${start} ${CHUNK} chunk)
      list(LENGTH chunk count)
      math(EXPR part "${part} + 1")
      string(REPLACE ";" ":" filter "${chunk}")
      emit_entry("${NAME}.${suite}#${part}" "${filter}" ${count} "${suite}")
      math(EXPR start "${start} + ${CHUNK}")
    endwhile()
  else()
    math(EXPR after "${packed_count} + ${n}")
    if(after GREATER CHUNK)
      flush_packed()
    endif()
    list(APPEND packed_suites "${suite}")
    list(APPEND packed_tests ${tests_${suite}})
    math(EXPR packed_count "${packed_count} + ${n}")
  endif()
endforeach()
flush_packed()

if(total EQUAL 0)
  message(FATAL_ERROR "${NAME}: no tests listed")
endif()
file(WRITE "${OUT}" "${body}")
