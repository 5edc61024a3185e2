# Run by CTest when it starts (a test include file): lists the test program's
# cases and adds one CTest test per run of up to SUITES_PER_TEST consecutive
# GoogleTest suites, each run in a process of its own.  Starting a sanitized
# program costs a few tenths of a second; one process per suite spent a
# fifth of the test time starting programs, one per case most of it.
# Expects EXE, PREFIX, WORKDIR, TIMEOUT and OUT.
set(SUITES_PER_TEST 6)
if(NOT EXISTS "${EXE}")
  file(WRITE "${OUT}" "add_test(${PREFIX}:NOT_BUILT ${PREFIX}_NOT_BUILT)\n")
  return()
endif()
# Listing again only when the program changed.
if(EXISTS "${OUT}" AND NOT "${EXE}" IS_NEWER_THAN "${OUT}")
  return()
endif()
execute_process(COMMAND "${EXE}" --gtest_list_tests WORKING_DIRECTORY "${WORKDIR}"
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc TIMEOUT 120
                ERROR_QUIET)
if(NOT rc EQUAL 0)
  file(WRITE "${OUT}" "add_test(${PREFIX}:LISTING_FAILED ${PREFIX}_LISTING_FAILED)\n")
  return()
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
set(group "")
function(flush_group)
  list(LENGTH group n)
  if(n EQUAL 0)
    return()
  endif()
  list(GET group 0 first)
  set(name "${PREFIX}:${first}")
  if(n GREATER 1)
    list(GET group -1 last)
    set(name "${name}..${last}")
  endif()
  list(TRANSFORM group APPEND ".*")
  list(JOIN group ":" filter)
  string(APPEND script
    "add_test([=[${name}]=] [=[${EXE}]=] [=[--gtest_filter=${filter}]=])\n"
    "set_tests_properties([=[${name}]=] PROPERTIES WORKING_DIRECTORY [=[${WORKDIR}]=] TIMEOUT ${TIMEOUT})\n")
  set(script "${script}" PARENT_SCOPE)
  set(group "" PARENT_SCOPE)
endfunction()
foreach(line IN LISTS lines)
  # Suite lines start in column 0 and end in "." (a comment may follow:
  # "Suite/0.  # TypeParam = int"); case lines are indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    list(APPEND group "${CMAKE_MATCH_1}")
    list(LENGTH group n)
    if(n EQUAL SUITES_PER_TEST)
      flush_group()
    endif()
  endif()
endforeach()
flush_group()
file(WRITE "${OUT}" "${script}")
