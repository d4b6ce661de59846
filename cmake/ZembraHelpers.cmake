set(ZEMBRA_LIST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/ZembraListSuites.cmake)
set(ZEMBRA_PCH_DIR ${CMAKE_CURRENT_LIST_DIR}/pch)

# Links every program with ZEMBRA_LINKER when the compiler takes it: lld and mold link the large sanitizer test
# programs several times faster than the default linker, which matters when one changed file relinks them all.
function(zembra_choose_linker)
  if(ZEMBRA_LINKER STREQUAL "")
    return()
  endif()
  include(CheckLinkerFlag)
  set(CMAKE_REQUIRED_QUIET ON)
  check_linker_flag(CXX "-fuse-ld=${ZEMBRA_LINKER}" ZEMBRA_LINKER_WORKS_${ZEMBRA_LINKER})
  if(ZEMBRA_LINKER_WORKS_${ZEMBRA_LINKER})
    add_link_options("-fuse-ld=${ZEMBRA_LINKER}")
  else()
    message(STATUS "Linker ${ZEMBRA_LINKER} not usable; linking with the compiler's default")
  endif()
endfunction()

# Warnings for project code (never for Qt's generated sources).
function(zembra_project_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor
                                           -Wno-missing-field-initializers)
  if(ZEMBRA_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Precompiled headers. A host target builds one of the headers in cmake/pch once, and the targets of its kind reuse
# it (REUSE_FROM). GCC takes a precompiled header only with the flags it was built with, so a host gets what the
# targets that reuse it get: the global flags (sanitizers), the project warnings, QT_NO_KEYWORDS and the Qt modules.
#
# zembra_add_pch_host(<host> <header> <libs>...): a host for <header>, with the compile flags of <libs>.
function(zembra_add_pch_host host header)
  add_library(${host} STATIC ${ZEMBRA_PCH_DIR}/Host.cpp)
  target_link_libraries(${host} PRIVATE ${ARGN})
  target_compile_definitions(${host} PRIVATE QT_NO_KEYWORDS)
  zembra_project_warnings(${host})
  target_precompile_headers(${host} PRIVATE ${ZEMBRA_PCH_DIR}/${header})
endfunction()

# zembra_use_pch(<target> <host>): <target> compiles with the header of <host>, when ZEMBRA_PCH is on.
function(zembra_use_pch target host)
  if(ZEMBRA_PCH)
    target_precompile_headers(${target} REUSE_FROM ${host})
  endif()
endfunction()

# zembra_export_headers(<target> <source_dir> <include_name>)
# Lets <target> and whoever links it write `#include "<include_name>/X.h"` for the headers directly in <source_dir>,
# and for nothing else: the target's include folder in the build tree holds <include_name>/ with one link per header.
# So a library sees its own headers and those of the libraries it links, never an upward or a sibling's header
# (nor those of a library in a subfolder, such as platform/gui under platform).
function(zembra_export_headers target source_dir include_name)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${include_name})
  file(GLOB headers LIST_DIRECTORIES false CONFIGURE_DEPENDS ${source_dir}/*.h)
  foreach(header ${headers})
    get_filename_component(name ${header} NAME)
    file(CREATE_LINK ${header} ${root}/${include_name}/${name} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# zembra_unity(<target>): with ZEMBRA_UNITY, <target> compiles its sources ZEMBRA_UNITY_BATCH at a time, each batch
# one file that includes them, so the headers and the inline code they share are compiled once per batch. A source
# whose file-local names clash with another's stays out of the batches (SKIP_UNITY_BUILD_INCLUSION). GCC takes the
# batched sources for headers and would warn about their anonymous-namespace types, which is right in a real
# header only; those targets go without that warning.
function(zembra_unity target)
  if(ZEMBRA_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZEMBRA_UNITY_BATCH})
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# zembra_add_library(<target> SOURCES ... [LIBS ...]) for the library of the current folder under src/.
function(zembra_add_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  file(RELATIVE_PATH include_name ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  zembra_export_headers(${target} ${CMAKE_CURRENT_SOURCE_DIR} ${include_name})
  target_link_libraries(${target} PUBLIC ${ARG_LIBS})
  target_compile_definitions(${target} PUBLIC QT_NO_KEYWORDS)
  zembra_project_warnings(${target})
  zembra_unity(${target})
  if("Qt6::Widgets" IN_LIST ARG_LIBS)
    zembra_use_pch(${target} zembra_pch_widgets)
  else()
    zembra_use_pch(${target} zembra_pch_core)
  endif()
endfunction()

# zembra_register_suites(<target> [TIMEOUT <seconds per case>] [ENVIRONMENT <VAR=value>...]): registers a gtest program with
# ctest as one test per gtest suite, named <target>.<Suite> and labelled <target>. The suites are listed when the
# program is built, so new test files and cases are picked up without touching CMake. A suite runs in one process
# (its cases share it, as they do when the program runs whole); a failed or crashed case is named in the suite's
# output. A CROSSCOMPILING_EMULATOR of the target (dbus-run-session, xvfb-run) wraps the listing and every suite.
# The suites named in the target's ZEMBRA_CASE_SUITES property run one process per case instead.
function(zembra_register_suites target)
  cmake_parse_arguments(ARG "" "TIMEOUT" "ENVIRONMENT" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  get_property(executor TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR)
  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS "${ctest_file}"
    COMMAND "${CMAKE_COMMAND}"
            -D "EXECUTABLE=$<TARGET_FILE:${target}>"
            -D "EXECUTOR=${executor}"
            -D "WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}"
            -D "CTEST_FILE=${ctest_file}"
            -D "LABEL=${target}"
            -D "TIMEOUT=${ARG_TIMEOUT}"
            -D "ENVIRONMENT=${ARG_ENVIRONMENT}"
            -D "DISCOVERY_TIMEOUT=60"
            -D "CASE_SUITES=$<TARGET_PROPERTY:${target},ZEMBRA_CASE_SUITES>"
            -P "${ZEMBRA_LIST_SUITES_SCRIPT}"
    VERBATIM)
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  file(WRITE "${include_file}"
    "if(EXISTS \"${ctest_file}\")\n"
    "  include(\"${ctest_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# zembra_add_test(<target> SOURCES ... [LIBS ...]): one gtest binary, its suites registered with ctest.
# The shared test main fixes the offscreen platform and the Europe/Berlin zone unless the environment already
# names them.
function(zembra_add_test target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} zembra_test_support GTest::gtest GTest::gmock)
  zembra_project_warnings(${target})
  zembra_use_pch(${target} zembra_pch_test)
  zembra_register_suites(${target})
endfunction()

# zembra_add_gui_test(<target> SOURCES ... [LIBS ...] [DBUS]): a widget test binary with a QApplication main on
# the offscreen platform. With DBUS, discovery and every case run inside their own `dbus-run-session`.
function(zembra_add_gui_test target)
  cmake_parse_arguments(ARG "DBUS" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} zembra_gui_test_support GTest::gtest GTest::gmock)
  zembra_project_warnings(${target})
  zembra_use_pch(${target} zembra_pch_gui_test)
  if(ARG_DBUS)
    find_program(ZEMBRA_DBUS_RUN_SESSION dbus-run-session REQUIRED)
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${ZEMBRA_DBUS_RUN_SESSION};--")
  endif()
  if(ARG_DBUS)
    # Each case of these needs a session bus of its own (services and names the case registers), so each keeps a
    # process and a bus per case.
    gtest_discover_tests(${target}
      DISCOVERY_TIMEOUT 60
      NO_PRETTY_VALUES
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                 TIMEOUT 120)
  else()
    zembra_register_suites(${target} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()
