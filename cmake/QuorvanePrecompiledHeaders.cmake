# Precompiled headers: the Qt, QCoro, standard library and (for the tests) GoogleTest headers
# nearly every file includes are parsed once per build instead of once per file. Two hosts
# build them, one for the program's code and one for the test programs; every other target
# that uses Qt takes the matching one over, so that adding a target or a folder needs no edit
# here. QUORVANE_PRECOMPILED_HEADERS=OFF builds without them, which shows a missing include.
option(QUORVANE_PRECOMPILED_HEADERS "Precompile the Qt, QCoro, standard and GoogleTest headers" ON)
if(QUORVANE_PRECOMPILED_HEADERS)
  # The desktop's libraries ask for -pthread, and a precompiled header only fits files built with
  # the same threading flag: every file gets it.
  add_compile_options(-pthread)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/precompiled/empty.cpp CONTENT "// Only carries the precompiled headers.\n")
endif()

set(quorvane_precompiled_std
  <algorithm> <array> <chrono> <cmath> <coroutine> <exception> <functional> <limits> <map> <memory>
  <optional> <string> <utility> <vector>)
set(quorvane_precompiled_qt
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QHash> <QJsonArray> <QJsonDocument>
  <QJsonObject> <QList> <QObject> <QPointer> <QSet> <QString> <QStringList> <QTimeZone> <QTimer> <QUrl>
  <QUuid> <QVariantMap> <QDBusConnection> <QDBusMessage> <QNetworkReply> <QApplication> <QLabel>
  <QPainter> <QPushButton> <QHBoxLayout> <QVBoxLayout> <QWidget> <qcoro/qcorotask.h>)
set(quorvane_precompiled_links Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::DBus QCoro6::Core)
# Without a time stamp in it, a precompiled header built again from the same headers is the same
# file, and ccache finds what it built with the last one.
set(quorvane_precompiled_options "SHELL:-Xclang -fno-pch-timestamp")
set(quorvane_precompiled_test_headers <gtest/gtest.h> <gmock/gmock.h> <QTest> <QSignalSpy> <QTemporaryDir>)

# The test programs' host, made in tests/ like them: Qt's test library defines that folder as
# a macro, and a precompiled header only fits files built with the same value.
function(quorvane_precompiled_test_host)
  set_property(GLOBAL PROPERTY quorvane_precompiled_test_folder ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT QUORVANE_PRECOMPILED_HEADERS)
    return()
  endif()
  add_library(quorvane_precompiled_tests OBJECT ${PROJECT_BINARY_DIR}/precompiled/empty.cpp)
  target_link_libraries(quorvane_precompiled_tests PRIVATE quorvane_test_support ${quorvane_precompiled_links})
  target_compile_options(quorvane_precompiled_tests PRIVATE ${quorvane_precompiled_options} ${quorvane_test_code_options})
  target_precompile_headers(quorvane_precompiled_tests PRIVATE ${quorvane_precompiled_std} ${quorvane_precompiled_qt}
    ${quorvane_precompiled_test_headers})
endfunction()

# The test command's builds, plain and sanitized, compile the GoogleTest programs' own files
# without optimization (the program's code keeps the build's): the tests check the same, and
# optimizing those files, GoogleTest's macros for the most part, took most of each build's time.
option(QUORVANE_UNOPTIMIZED_TEST_CODE "Compile the GoogleTest programs' own files with -O0" OFF)
set(quorvane_test_code_options)
if(QUORVANE_UNOPTIMIZED_TEST_CODE)
  set(quorvane_test_code_options -O0)
endif()

# Call once every target is defined (at the end of the top-level CMakeLists.txt).
function(quorvane_share_precompiled_headers)
  if(QUORVANE_PRECOMPILED_HEADERS)
    add_library(quorvane_precompiled OBJECT ${PROJECT_BINARY_DIR}/precompiled/empty.cpp)
    target_link_libraries(quorvane_precompiled PRIVATE ${quorvane_precompiled_links})
    target_compile_options(quorvane_precompiled PRIVATE ${quorvane_precompiled_options})
    target_precompile_headers(quorvane_precompiled PRIVATE ${quorvane_precompiled_std} ${quorvane_precompiled_qt})
  endif()
  get_property(test_folder GLOBAL PROPERTY quorvane_precompiled_test_folder)

  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY)$"
         OR target MATCHES "^quorvane_precompiled")
        continue()
      endif()
      # Only targets built with Qt's flags (Qt asks for position-independent code) can take
      # headers precompiled with them.
      get_target_property(links ${target} LINK_LIBRARIES)
      get_target_property(own ${target} PRECOMPILE_HEADERS)
      if(NOT links MATCHES "(^|;)(Qt6::|QCoro6::|quorvane_)" OR own)
        continue()
      endif()
      # GoogleTest programs take the test host when they are made beside it; the test folder's
      # other programs (seeders, probes) keep GoogleTest's names out of theirs.
      get_target_property(sources ${target} SOURCES)
      set(test_program OFF)
      if(test_folder AND folder STREQUAL test_folder AND sources MATCHES "support/TestMain\\.cpp")
        set(test_program ON)
        target_compile_options(${target} PRIVATE ${quorvane_test_code_options})
      endif()
      if(NOT QUORVANE_PRECOMPILED_HEADERS)
        continue()
      elseif(test_program)
        target_precompile_headers(${target} REUSE_FROM quorvane_precompiled_tests)
      else()
        target_precompile_headers(${target} REUSE_FROM quorvane_precompiled)
      endif()
      # ccache reads the precompiled headers' list as text with the target's own flags, so every
      # header in it must be found from every target.
      foreach(library IN LISTS quorvane_precompiled_links)
        target_include_directories(${target} SYSTEM PRIVATE $<TARGET_PROPERTY:${library},INTERFACE_INCLUDE_DIRECTORIES>)
      endforeach()
    endforeach()
  endwhile()
endfunction()
