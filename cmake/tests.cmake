# The test framework and norvane_test, for both systems. On Linux each GoogleTest case becomes
# a ctest test; on Windows the binaries are listed in windows-tests.txt, which
# tools/test_windows.sh runs under Wine.
enable_testing()
if(WIN32)
  # No GoogleTest is packaged for mingw: Debian's GoogleTest sources, built with the cross
  # compiler as part of this build.
  set(NORVANE_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(${NORVANE_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Wine sees the build machine's root as drive Z:.
  set(NORVANE_TEST_PATH_PREFIX "Z:")
  set(NORVANE_TEST_C_LIBRARY msvcrt.dll)
else()
  find_package(GTest REQUIRED)
  include(GoogleTest)
  set(NORVANE_TEST_PATH_PREFIX "")
  set(NORVANE_TEST_C_LIBRARY libc.so.6)
endif()
set(NORVANE_TEST_DIR ${CMAKE_BINARY_DIR}/tests)
set_property(GLOBAL PROPERTY NORVANE_WINDOWS_TESTS "")

# A test binary: lives in tests/, runs against the libraries in dist/. Each GoogleTest case
# becomes one ctest test labelled "unit", unless DISPLAY is given: then the whole binary runs
# once on its own virtual X display (xvfb-run picks a free one) and is labelled "display".
# Display tests are Linux tests; the Windows build skips them.
function(norvane_test name)
  cmake_parse_arguments(T "DISPLAY" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  if(WIN32 AND T_DISPLAY)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main ${T_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    NORVANE_TEST_DATA="${NORVANE_TEST_PATH_PREFIX}${CMAKE_SOURCE_DIR}/tests/data"
    NORVANE_DIST_DIR="${NORVANE_TEST_PATH_PREFIX}${NORVANE_DIST}"
    NORVANE_SOURCE_DIR="${NORVANE_TEST_PATH_PREFIX}${CMAKE_SOURCE_DIR}"
    NORVANE_TEST_C_LIBRARY="${NORVANE_TEST_C_LIBRARY}"
    NORVANE_ORT_FILE="${NORVANE_ORT_INSTALLED_NAME}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${NORVANE_TEST_DIR})
  if(WIN32)
    # ENVIRONMENT: one VAR=value the binary runs with, passed on by the test script.
    set_property(GLOBAL APPEND PROPERTY NORVANE_WINDOWS_TESTS
      "${NORVANE_TEST_DIR}/${name}.exe ${T_ENVIRONMENT}")
    return()
  endif()
  set_target_properties(${name} PROPERTIES BUILD_RPATH "${NORVANE_DIST}")
  if(T_DISPLAY)
    target_link_libraries(${name} PRIVATE norvane_test_crash_report)
    if(NOT T_LABELS)
      set(T_LABELS display)
    endif()
    add_test(NAME ${name}
      COMMAND xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT 300)
    # ENVIRONMENT: one VAR=value the binary runs with.
    if(T_ENVIRONMENT)
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENVIRONMENT}")
    endif()
  else()
    if(NOT T_LABELS)
      set(T_LABELS unit)
    endif()
    # ENVIRONMENT: one VAR=value the binary's tests run with.
    set(_properties LABELS "${T_LABELS}")
    if(T_ENVIRONMENT)
      list(APPEND _properties ENVIRONMENT "${T_ENVIRONMENT}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR} PROPERTIES ${_properties})
  endif()
endfunction()
