# Test executables: one per library, so a kernel test links no application code.
find_package(GTest REQUIRED)

# Oracle code: a few suites check the libraries against the test's own dense
# sampling, basis sums and brute-force minima, run millions of times.  At -O0
# that code, not the code under test, takes most of the run, so these sources
# build at -O1 like the libraries (without the precompiled header, whose
# flags differ).  They stay out of the unity batches in every configuration,
# so that each folder's batches are the same in every build: a source that
# leans on an include of its batch neighbour fails the same way everywhere.
foreach(pair
    "kv_tests:kv/kv_test_util.cpp kv/solid_props.cpp kv/kv_srf_util.cpp kv/kv_curve_util.cpp kv/span_fixtures.cpp kv/ply2_test.cpp kv/closest_test.cpp kv/romberg_test.cpp kv/mrefi_test.cpp kv/tribez_test.cpp"
    "gk_tests:gk/fitter_test.cpp gk/arc_length_test.cpp gk/rail_frame_test.cpp gk/closest_test.cpp"
    "app_tests:render/quickshade_test.cpp")
  string(REPLACE ":" ";" parts "${pair}")
  list(GET parts 1 names)
  separate_arguments(names)
  list(TRANSFORM names PREPEND ${CMAKE_SOURCE_DIR}/tests/)
  set_source_files_properties(${names} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  if(BRONT_TEST_CXX_FLAGS MATCHES "-O0")
    set_source_files_properties(${names} PROPERTIES COMPILE_OPTIONS -O1 SKIP_PRECOMPILE_HEADERS ON)
  endif()
endforeach()

# The tree's folders, for the tests that read its files: in a header of the
# build folder that only those tests include, not on every compile line,
# so that the compiler cache serves the other sources from a clone of the
# tree in another folder.
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/test_paths/bront_test_paths.h CONTENT
"// Generated: where the tests find the tree's files.
#pragma once
#define BRONT_SOURCE_DIR \"${CMAKE_SOURCE_DIR}\"
#define BRONT_TEST_DATA \"${CMAKE_SOURCE_DIR}/tests/data\"
")

function(bront_test_exe name)
  cmake_parse_arguments(T "" "" "DIRS;LIBS" ${ARGN})
  set(files)
  foreach(dir ${T_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
    list(APPEND files ${found})
  endforeach()
  if(NOT files)
    return()
  endif()
  add_executable(${name} ${files})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  separate_arguments(test_flags UNIX_COMMAND "${BRONT_TEST_CXX_FLAGS} ${BRONT_TEST_WARNING_FLAGS} ${BRONT_TEST_SANITIZE_FLAGS}")
  target_compile_options(${name} PRIVATE ${test_flags})
  # Every test source includes GoogleTest: parse it once per program.
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h>)
  bront_unity_groups(${name} "${CMAKE_SOURCE_DIR}/tests" ${files})
  target_include_directories(${name} PRIVATE ${CMAKE_BINARY_DIR}/test_paths)
  # One CTest test per run of a few suites, found when CTest starts (the
  # program lists its cases); see gtest_suites.cmake.
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"execute_process(COMMAND \"${CMAKE_COMMAND}\" -DEXE=$<TARGET_FILE:${name}> -DPREFIX=${name}
  -DWORKDIR=${CMAKE_BINARY_DIR} -DTIMEOUT=600 -DOUT=${list_file}
  -P ${CMAKE_SOURCE_DIR}/tests/gtest_suites.cmake)
include(\"${list_file}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# Shared fixtures: the headless platform harness and its helpers.
file(GLOB TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
# The drawing writer needs nothing of the platform: a library of its own, so
# the reader's tests link the reader and it alone.
list(FILTER TEST_SUPPORT_SOURCES EXCLUDE REGEX "/dwg_writer\\.cpp$")
add_library(dwg_fixture STATIC ${CMAKE_SOURCE_DIR}/tests/support/dwg_writer.cpp)
target_include_directories(dwg_fixture PUBLIC ${CMAKE_SOURCE_DIR}/tests)
separate_arguments(dwg_fixture_flags UNIX_COMMAND "${BRONT_TEST_CXX_FLAGS} ${BRONT_TEST_WARNING_FLAGS} ${BRONT_TEST_SANITIZE_FLAGS}")
target_compile_options(dwg_fixture PRIVATE ${dwg_fixture_flags})
if(TEST_SUPPORT_SOURCES)
  add_library(test_support STATIC ${TEST_SUPPORT_SOURCES})
  target_include_directories(test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(test_support PUBLIC platform GTest::gtest)
  separate_arguments(test_flags UNIX_COMMAND "${BRONT_TEST_CXX_FLAGS} ${BRONT_TEST_WARNING_FLAGS} ${BRONT_TEST_SANITIZE_FLAGS}")
  target_compile_options(test_support PRIVATE ${test_flags})
  set(SUPPORT test_support)
else()
  set(SUPPORT)
endif()

# The walls between the folders: every quoted include against the table in
# tests/walls/walls.txt.
add_test(NAME include_walls
         COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR} -P ${CMAKE_SOURCE_DIR}/tests/walls/check_walls.cmake)

# Each test source's names in a namespace of its own (unity batches).
add_test(NAME test_namespaces
         COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR} -P ${CMAKE_SOURCE_DIR}/tests/check_test_namespaces.cmake)

# Each source and header changed since the merge base with main compiles by
# itself, with its batch's flags (the batches hide a missing include).
add_test(NAME compile_alone
         COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR} -DBUILD=${CMAKE_BINARY_DIR}
                 -P ${CMAKE_SOURCE_DIR}/tests/compile_alone.cmake)

bront_test_exe(gk_tests DIRS gk LIBS gk)
bront_test_exe(kv_tests DIRS kv LIBS kv)
bront_test_exe(dwg_tests DIRS dwg LIBS dwg dwg_fixture)
bront_test_exe(platform_tests DIRS platform LIBS platform ${SUPPORT})
# The display back end's smoke test needs an X server: run it under a
# virtual one when xvfb-run is installed (it skips itself without a display).
# The X libraries SDL loads and unloads at run time keep allocations that the
# leak checker cannot attribute, so leak checking is off for this one run.
find_program(XVFB_RUN xvfb-run)
if(TARGET platform_tests AND XVFB_RUN)
  add_test(NAME display_smoke COMMAND ${XVFB_RUN} -a $<TARGET_FILE:platform_tests> --gtest_filter=DisplaySmoke.*)
  set_tests_properties(display_smoke PROPERTIES TIMEOUT 120 RESOURCE_LOCK xvfb
                       ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
  # A dialog shown on the display, read back from the X server and clicked
  # through it (xdotool, ImageMagick's import).
  add_test(NAME display_dialog_smoke COMMAND ${XVFB_RUN} -a bash ${CMAKE_SOURCE_DIR}/tests/platform/display_smoke.sh
           $<TARGET_FILE:platform_tests>)
  set_tests_properties(display_dialog_smoke PROPERTIES TIMEOUT 120 RESOURCE_LOCK xvfb
                       ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
endif()
bront_test_exe(app_tests DIRS core shell document view commands files gi render palettes raster app
               LIBS bront_app ${SUPPORT} dwg_fixture)
# The Text command's tests read glyph outlines with FreeType themselves.
target_link_libraries(app_tests PRIVATE PkgConfig::FREETYPE)
# The real program on a 1024 x 768 display, its window reaching past the
# display's edges: viewport frames dragged through the X server.
if(TARGET bront AND XVFB_RUN)
  add_test(NAME desktop_smoke COMMAND ${XVFB_RUN} -a -s "-screen 0 1024x768x24" bash
           ${CMAKE_SOURCE_DIR}/tests/app/desktop_smoke.sh $<TARGET_FILE:bront>)
  set_tests_properties(desktop_smoke PROPERTIES TIMEOUT 180 RESOURCE_LOCK xvfb
                       ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
endif()
if(TARGET app_tests AND XVFB_RUN)
  # The display window's picture on the display back end.
  add_test(NAME display_window_smoke COMMAND ${XVFB_RUN} -a $<TARGET_FILE:app_tests> --gtest_filter=DisplayWindowSmoke.*)
  set_tests_properties(display_window_smoke PROPERTIES TIMEOUT 120 RESOURCE_LOCK xvfb
                       ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
  # A floating toolbox over the running program's main window: seen on the
  # screen, clicked and dragged through the X server.
  add_test(NAME toolbox_display_smoke COMMAND ${XVFB_RUN} -a -s "-screen 0 1024x768x24" bash
           ${CMAKE_SOURCE_DIR}/tests/palettes/toolbox_smoke.sh $<TARGET_FILE:app_tests>)
  set_tests_properties(toolbox_display_smoke PROPERTIES TIMEOUT 180 RESOURCE_LOCK xvfb
                       ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
endif()
if(TARGET app_tests AND TARGET bront)
  # End-to-end tests start the real program.
  target_compile_definitions(app_tests PRIVATE BRONT_EXE="$<TARGET_FILE:bront>")
  add_dependencies(app_tests bront)
endif()
if(TARGET bront)
  # Two programs sharing one settings file exit at the same moment: the file
  # is always one program's whole file.  A few runs keep CTest quick; the
  # script's default count is for a longer hunt.
  add_test(NAME exit_race COMMAND bash ${CMAKE_SOURCE_DIR}/tests/shell/exit_race.sh
           $<TARGET_FILE:bront> 12)
  set_tests_properties(exit_race PROPERTIES TIMEOUT 300)
endif()

