# Run by CTest when it starts (a test include file): lists the test program's
# cases and adds one CTest test per GoogleTest suite, so that each suite runs
# in a process of its own.  A process per case would spend most of the run
# starting sanitized programs.  Expects EXE, PREFIX, WORKDIR, TIMEOUT and OUT.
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
foreach(line IN LISTS lines)
  # Suite lines start in column 0 and end in "." (a comment may follow:
  # "Suite/0.  # TypeParam = int"); case lines are indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    set(name "${PREFIX}:${suite}")
    string(APPEND script
      "add_test([=[${name}]=] [=[${EXE}]=] [=[--gtest_filter=${suite}.*]=])\n"
      "set_tests_properties([=[${name}]=] PROPERTIES WORKING_DIRECTORY [=[${WORKDIR}]=] TIMEOUT ${TIMEOUT})\n")
  endif()
endforeach()
file(WRITE "${OUT}" "${script}")
