# How test suites are registered: one GoogleTest executable per module and
# label, every test of it discovered and labelled alike. A suite's label is
# how scripts/test picks what each build runs (tests/CMakeLists.txt lists
# them), so a test goes into the executable of its label rather than into a
# filter that splits one executable between labels.

set(TESSALY_TEST_LABELS unit integration concurrency engine e2e package)

# tessaly_test(NAME LABEL SOURCES ... [LIBS ...] [DEFINITIONS ...]
#              [INCLUDES ...] [TIMEOUT seconds] [TEST_PREFIX prefix]
#              [DESKTOP_SESSION])
#
# Builds the executable NAME from SOURCES, linked with LIBS and GoogleTest's
# main, with the project's warnings, and registers each of its tests under
# LABEL. DEFINITIONS and INCLUDES are the executable's compile definitions
# and extra include folders; TIMEOUT is each test's; TEST_PREFIX goes in
# front of each test's name. With DESKTOP_SESSION every test runs in a
# private desktop session of its own (tests/desktop-session): a display, a
# session bus and a temporary HOME.
#
#   tessaly_test(signin_unit_tests unit
#     SOURCES stored_cookie_test.cpp cookie_store_test.cpp
#     LIBS tessaly_signin tessaly_test_support)
function(tessaly_test name label)
  cmake_parse_arguments(T "DESKTOP_SESSION" "TIMEOUT;TEST_PREFIX" "SOURCES;LIBS;DEFINITIONS;INCLUDES" ${ARGN})
  if(T_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tessaly_test(${name}): unknown arguments ${T_UNPARSED_ARGUMENTS}")
  endif()
  # One label per test: gtest_discover_tests splits a list given in its
  # PROPERTIES, so "unit;concurrency" would end up as unit alone.
  if(NOT label IN_LIST TESSALY_TEST_LABELS)
    message(FATAL_ERROR "tessaly_test(${name}): label '${label}' is not one of ${TESSALY_TEST_LABELS}")
  endif()
  if(NOT T_SOURCES)
    message(FATAL_ERROR "tessaly_test(${name}): no SOURCES")
  endif()

  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main)
  if(T_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${T_DEFINITIONS})
  endif()
  if(T_INCLUDES)
    target_include_directories(${name} PRIVATE ${T_INCLUDES})
  endif()
  tessaly_warnings(${name})

  set(properties LABELS ${label})
  if(T_TIMEOUT)
    list(APPEND properties TIMEOUT ${T_TIMEOUT})
  endif()
  set(discovery)
  if(T_TEST_PREFIX)
    list(APPEND discovery TEST_PREFIX "${T_TEST_PREFIX}")
  endif()
  if(T_DESKTOP_SESSION)
    # CMake puts the emulator in front of every command it makes from the
    # target: the listing and each discovered test. The listing starts a
    # session too, hence the longer discovery time-out.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${TESSALY_DESKTOP_SESSION}")
    list(APPEND discovery DISCOVERY_TIMEOUT 60)
  endif()
  gtest_discover_tests(${name} ${discovery} PROPERTIES ${properties})
endfunction()

# tessaly_test_process(NAME TARGET FILTER [NO_DISPLAY | WAYLAND])
#
# An engine test that runs the tests of TARGET matching the GoogleTest
# FILTER in one process, as the one test NAME. GTK starts once per process,
# so the engine suites are grouped into a few processes rather than a
# session per test. The process runs in a private desktop session (X11, or
# with WAYLAND the Wayland one: headless weston, no X server anywhere), or
# with NO_DISPLAY in none (no display and no Wayland socket). Criticals from
# GTK, GLib or WebKit are faults of ours until shown otherwise, so they
# abort; except in the Wayland session, where GTK reports one of its own at
# its start (its key map asks for a keyboard, and a headless compositor has
# no input seat).
function(tessaly_test_process name target filter)
  cmake_parse_arguments(T "NO_DISPLAY;WAYLAND" "" "" ${ARGN})
  set(environment "G_DEBUG=fatal-criticals")
  if(T_NO_DISPLAY)
    add_test(NAME ${name}
      COMMAND env -u DISPLAY -u WAYLAND_DISPLAY $<TARGET_FILE:${target}> --gtest_filter=${filter})
  elseif(T_WAYLAND)
    add_test(NAME ${name}
      COMMAND env TESSALY_SESSION_TYPE=wayland ${TESSALY_DESKTOP_SESSION} $<TARGET_FILE:${target}>
              --gtest_filter=${filter})
    set(environment)
  else()
    add_test(NAME ${name}
      COMMAND ${TESSALY_DESKTOP_SESSION} $<TARGET_FILE:${target}> --gtest_filter=${filter})
  endif()
  set_tests_properties(${name} PROPERTIES LABELS engine TIMEOUT 300 ENVIRONMENT "${environment}")
endfunction()
