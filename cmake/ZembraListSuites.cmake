# Run after a test program is built: lists its gtest cases and writes one ctest test per suite, so a program
# starts once per suite instead of once per case. The test is named <program>.<suite>, carries the program as
# its label, and runs the suite with --gtest_filter; its output names every failed or crashed case.
#
# Inputs (-D): EXECUTABLE, EXECUTOR (a list, may be empty), WORKING_DIR, CTEST_FILE, LABEL, TIMEOUT (seconds per
# case: a suite gets it once for each of its cases),
# ENVIRONMENT (a list), DISCOVERY_TIMEOUT, CASE_SUITES (a list of suites whose cases run one process each, named
# <program>.<Suite>.<Case>: suites whose cases depend on state a process keeps, such as a cache filled once).

cmake_minimum_required(VERSION 3.25)

# Listing runs no case: the leak check at exit of a sanitizer build would only add to every relink.
if(NOT DEFINED ENV{ASAN_OPTIONS})
  set(ENV{ASAN_OPTIONS} "detect_leaks=0")
endif()
set(command ${EXECUTOR} ${EXECUTABLE} --gtest_list_tests)
execute_process(
  COMMAND ${command}
  WORKING_DIRECTORY "${WORKING_DIR}"
  TIMEOUT ${DISCOVERY_TIMEOUT}
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${CTEST_FILE}")
  message(FATAL_ERROR "Listing the cases of ${EXECUTABLE} failed (${result}):\n${listing}\n${errors}")
endif()

# A listing is "Suite.\n  Case\n  Case\n"; typed and value-parameterised suites add "  # TypeParam = ..." or
# "  # GetParam() = ..." comments after the name, which are dropped.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
set(cases 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
  elseif(line MATCHES "^  ([^ #][^ ]*)" AND NOT suite STREQUAL "")
    math(EXPR cases "${cases} + 1")
    list(APPEND cases_of_${suite} "${CMAKE_MATCH_1}")
  endif()
endforeach()

list(LENGTH suites suites_count)

function(bracket out value)
  set(${out} "[==[${value}]==]" PARENT_SCOPE)
endfunction()

set(content "# Generated from the case list of ${EXECUTABLE}: ${cases} cases in ${suites_count} suites.\n")
set(runner "")
foreach(part IN LISTS EXECUTOR ITEMS "${EXECUTABLE}")
  bracket(quoted "${part}")
  string(APPEND runner " ${quoted}")
endforeach()
bracket(environment "${ENVIRONMENT}")
set(runs "")
foreach(suite IN LISTS suites)
  if(suite IN_LIST CASE_SUITES)
    foreach(case IN LISTS cases_of_${suite})
      list(APPEND runs "${suite}.${case}")
    endforeach()
  else()
    list(APPEND runs "${suite}")
  endif()
endforeach()
foreach(run IN LISTS runs)
  if(run MATCHES "\\.")
    bracket(filter "--gtest_filter=${run}")
    set(limit ${TIMEOUT})
  else()
    bracket(filter "--gtest_filter=${run}.*")
    list(LENGTH cases_of_${run} count)
    math(EXPR limit "${TIMEOUT} * (${count} + 1)")
  endif()
  bracket(name "${LABEL}.${run}")
  string(APPEND content "add_test(${name}${runner} ${filter})\n")
  string(APPEND content "set_tests_properties(${name} PROPERTIES LABELS ${LABEL} TIMEOUT ${limit}"
                        " WORKING_DIRECTORY [==[${WORKING_DIR}]==]")
  if(NOT ENVIRONMENT STREQUAL "")
    string(APPEND content " ENVIRONMENT ${environment}")
  endif()
  string(APPEND content ")\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${content}")
