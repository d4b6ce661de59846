# Warnings for project code (never for Qt's generated sources).
function(zembra_project_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor
                                           -Wno-missing-field-initializers)
  if(ZEMBRA_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# zembra_add_library(<target> SOURCES ... [LIBS ...])
function(zembra_add_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_LIBS})
  target_compile_definitions(${target} PUBLIC QT_NO_KEYWORDS)
  zembra_project_warnings(${target})
endfunction()

# zembra_add_test(<target> SOURCES ... [LIBS ...]): one gtest binary, its cases registered with ctest.
# Every test process sees ZEMBRA_RUNNING_TESTS=1 (read by isRunningTests()); the shared test main also fixes
# the offscreen platform and the Europe/Berlin zone unless the environment already names them.
function(zembra_add_test target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} zembra_test_support GTest::gtest GTest::gmock)
  zembra_project_warnings(${target})
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES
    PROPERTIES ENVIRONMENT "ZEMBRA_RUNNING_TESTS=1"
               TIMEOUT 120)
endfunction()

# zembra_add_gui_test(<target> SOURCES ... [LIBS ...] [DBUS]): a widget test binary with a QApplication main on
# the offscreen platform. With DBUS, discovery and every case run inside their own `dbus-run-session`.
function(zembra_add_gui_test target)
  cmake_parse_arguments(ARG "DBUS" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} zembra_gui_test_support GTest::gtest GTest::gmock)
  zembra_project_warnings(${target})
  if(ARG_DBUS)
    find_program(ZEMBRA_DBUS_RUN_SESSION dbus-run-session REQUIRED)
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${ZEMBRA_DBUS_RUN_SESSION};--")
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES
    PROPERTIES ENVIRONMENT "ZEMBRA_RUNNING_TESTS=1;QT_QPA_PLATFORM=offscreen"
               TIMEOUT 120)
endfunction()
