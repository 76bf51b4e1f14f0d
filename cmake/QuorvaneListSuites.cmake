# Run by ctest as it reads the tests (see QuorvaneSuiteTests.cmake): lists the suites of the test
# program `suite_program` and writes `suite_tests_file`, one test for each suite, run in
# `suite_folder` with the test properties `suite_properties`.
# A program that cannot list its tests stops ctest with its own output, as a test list that
# left it out would pass without it.
execute_process(COMMAND "${suite_program}" --gtest_list_tests
  WORKING_DIRECTORY "${suite_folder}"
  TIMEOUT 120
  RESULT_VARIABLE status
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listing_errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${suite_program} could not list its tests (${status}):\n${listing}${listing_errors}")
endif()

# A suite's line starts in the first column and ends with a dot, perhaps followed by a comment
# ("TypedSuite/0.  # TypeParam = int"); its tests' lines are indented below it.
set(properties "")
foreach(word IN LISTS suite_properties)
  string(APPEND properties " [==[${word}]==]")
endforeach()
set(lines "")
string(REGEX MATCHALL "(^|\n)[^ \n#][^ \n]*\\." suites "${listing}")
foreach(suite IN LISTS suites)
  string(STRIP "${suite}" suite)
  string(REGEX REPLACE "\\.$" "" suite "${suite}")
  string(APPEND lines
    "add_test([==[${suite}.*]==] [==[${suite_program}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${suite}.*]==] PROPERTIES WORKING_DIRECTORY [==[${suite_folder}]==]${properties})\n")
endforeach()
file(WRITE "${suite_tests_file}" "${lines}")
