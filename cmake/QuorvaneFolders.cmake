# Each source folder is one static library made of every .cpp in it, so that adding a file
# needs no edit here. A folder with no sources yet is skipped.
function(quorvane_folder_library name folder)
  cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${folder}/*.h)
  if(NOT sources)
    return()
  endif()
  add_library(${name} STATIC ${sources} ${headers})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  set(links)
  foreach(dep IN LISTS ARG_LINK)
    if(TARGET ${dep} OR dep MATCHES "::")
      list(APPEND links ${dep})
    endif()
  endforeach()
  target_link_libraries(${name} PUBLIC ${links})
endfunction()

# One test program per test folder, its tests run a suite to a process (QuorvaneSuiteTests.cmake);
# tests under a folder's `session/` need a private D-Bus session (calendar store, keyring) and are
# labelled so the session runner can take them apart.
function(quorvane_folder_tests name folder)
  cmake_parse_arguments(ARG "WIDGETS" "" "LINK" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  if(sources)
    add_executable(${name} ${sources} ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp)
    target_link_libraries(${name} PRIVATE quorvane_test_support ${ARG_LINK})
    if(ARG_WIDGETS)
      target_compile_definitions(${name} PRIVATE QUORVANE_TEST_WIDGETS
        QUORVANE_ARTIFACT_DIR="${PROJECT_BINARY_DIR}/artifacts")
      target_link_libraries(${name} PRIVATE Qt6::Widgets)
    endif()
    # A suite's tests take longer together than one test's time limit allows.
    quorvane_suite_tests(${name} PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen LABELS unit TIMEOUT 900)
  endif()
  # Tests under a folder's `display/` drive real windows on an X display with a window manager;
  # tests/run-tests.sh starts Xvfb and openbox for them and exports DISPLAY. Screenshots go to
  # <build>/artifacts.
  file(GLOB display_sources CONFIGURE_DEPENDS ${folder}/display/*.cpp)
  if(display_sources)
    add_executable(${name}_display ${display_sources} ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp)
    target_compile_definitions(${name}_display PRIVATE QUORVANE_TEST_WIDGETS
      QUORVANE_ARTIFACT_DIR="${PROJECT_BINARY_DIR}/artifacts")
    target_link_libraries(${name}_display PRIVATE quorvane_test_support Qt6::Widgets ${ARG_LINK})
    gtest_discover_tests(${name}_display DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=xcb LABELS display RUN_SERIAL TRUE)
  endif()
  file(GLOB session_sources CONFIGURE_DEPENDS ${folder}/session/*.cpp)
  if(session_sources)
    add_executable(${name}_session ${session_sources} ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp)
    target_link_libraries(${name}_session PRIVATE quorvane_test_support ${ARG_LINK})
    gtest_discover_tests(${name}_session DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS session)
  endif()
endfunction()

# The whole-program tests (label program) each bring an X display and a private session of their
# own (tests/app/program/program-display.sh) and mostly wait for a meeting's trigger: they run
# side by side (tests/run-tests.sh), never one after another, whatever a test asked for. Called
# once every test of the current folder is added.
function(quorvane_program_tests_side_by_side)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} LABELS labels)
    if("program" IN_LIST labels)
      set_tests_properties(${test} PROPERTIES RUN_SERIAL FALSE)
    endif()
  endforeach()
endfunction()

# The test command compiles each target's files in batches of eight, one compiler run a batch
# (CMAKE_UNITY_BUILD): the files of a folder share most of their headers and templates, and a
# batch reads and instantiates them once. A file that gives a file-local name (in an anonymous
# namespace, or static) that an earlier file of its batch gives too cannot share the batch, nor
# can one whose own names an earlier file's `using` makes ambiguous: these are compiled on their
# own. A new clash shows in the test command's build alone, as a redefinition or an ambiguous
# name: add the file here.
set(quorvane_compiled_apart
  src/accounts/LoopbackOAuthRequest.cpp
  src/calendar/CompositeCalendarSelections.cpp
  src/windows/RemoteCalendarAccountsView.cpp
  tests/accounts/TestCloudCalendarBackend.cpp
  tests/accounts/TestRemoteOAuthClientIDStore.cpp
  tests/app/TestAppModelFileHealth.cpp
  tests/app/TestAppModelPreferenceLocks.cpp
  tests/app/TestAppModelSelectionWrites.cpp
  tests/app/TestAppModelSettings.cpp
  tests/app/TestAppModelStartup.cpp
  tests/app/TestAppModelState.cpp
  tests/app/TestCalendarTicksOnFailedReload.cpp
  tests/app/TestProgramLaunch.cpp
  tests/app/TestStatusItemFailures.cpp
  tests/calendar/TestCalendarReconciliationRecords.cpp
  tests/calendar/TestCalendarRepositoryError.cpp
  tests/calendar/TestCalendarSelectionResolver.cpp
  tests/calendar/TestCompositeOccurrences.cpp
  tests/platform/TestPreferenceFileHealth.cpp
  tests/platform/TestStoresOnPreferenceFile.cpp
  tests/providers/TestInternetDateTime.cpp
  tests/providers/TestMicrosoftGraphCalendarClient.cpp
  tests/records/TestMeetingLinkDetector.cpp
  tests/records/TestNotifierSettings.cpp
  tests/records/TestRemoteCalendarRecords.cpp
  tests/records/TestSettingsStore.cpp
  tests/records/TestUnreadableStores.cpp
  tests/records/TestVersionedDefaults.cpp
  tests/scheduling/TestDeliveredAlerts.cpp
  tests/scheduling/TestOpenAlerts.cpp
  tests/windows/TestFocusKeeper.cpp
  tests/windows/TestGeneralSettings.cpp
  tests/windows/TestOnboardingController.cpp
  tests/windows/TestOnboardingPages.cpp
  tests/windows/TestRefusedChanges.cpp
  tests/windows/display/TestWindowsOnDisplay.cpp
)

# Marks the files above for the targets of the current folder (a file's properties belong to the
# folder that adds its target).
function(quorvane_compile_apart_where_batched)
  list(TRANSFORM quorvane_compiled_apart PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE files)
  set_source_files_properties(${files} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
