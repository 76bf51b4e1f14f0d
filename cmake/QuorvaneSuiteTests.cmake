# The unit test programs' tests run one process for each test suite (all of a `TEST_F` fixture's
# tests, say), not one for each test: starting a test program, its libraries, Qt and, in the
# sanitized build, the sanitizers' own set-up and the leak check at its end, took more processor
# time than most of its tests do. Each suite's tests still run one after another in a process of
# their own suite, and a failure names the failed test; ctest lists the suites as `<suite>.*`.
#
# The suites are listed when ctest reads the tests, as `gtest_discover_tests(... DISCOVERY_MODE
# PRE_TEST)` lists tests: a program built anew, or given other test properties, is listed anew.
#   quorvane_suite_tests(<target> PROPERTIES <test property> <value>...)
function(quorvane_suite_tests target)
  cmake_parse_arguments(ARG "" "" "PROPERTIES" ${ARGN})
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites")
  string(CONCAT content
    "if(EXISTS \"$<TARGET_FILE:${target}>\")\n"
    "  if(NOT EXISTS \"${base}.cmake\" OR NOT \"${base}.cmake\" IS_NEWER_THAN \"$<TARGET_FILE:${target}>\"\n"
    "     OR NOT \"${base}.cmake\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
    "    set(suite_program [==[$<TARGET_FILE:${target}>]==])\n"
    "    set(suite_folder [==[${CMAKE_CURRENT_BINARY_DIR}]==])\n"
    "    set(suite_properties [==[${ARG_PROPERTIES}]==])\n"
    "    set(suite_tests_file [==[${base}.cmake]==])\n"
    "    include([==[${PROJECT_SOURCE_DIR}/cmake/QuorvaneListSuites.cmake]==])\n"
    "  endif()\n"
    "  include(\"${base}.cmake\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()
