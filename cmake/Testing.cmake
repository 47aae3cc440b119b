# netdiag_test(NAME name SOURCES ... LIBS ... [TIMEOUT s] [LABELS ...])
# One GoogleTest executable; each test case becomes a CTest test with a
# deadline, so a test that hangs fails instead of stalling the run.
function(netdiag_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${T_NAME} PRIVATE NETDIAG_SOURCE_DIR="${CMAKE_SOURCE_DIR}" NETDIAG_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(labels unit)
  if(T_LABELS)
    set(labels ${T_LABELS})
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${labels}")
endfunction()

# netdiag_test_executable(NAME name SOURCES ... LIBS ...): a GoogleTest
# executable whose cases are registered by the caller (for tests that need a
# wrapper such as the lab around them).
function(netdiag_test_executable)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${T_NAME} PRIVATE NETDIAG_SOURCE_DIR="${CMAKE_SOURCE_DIR}" NETDIAG_BINARY_DIR="${CMAKE_BINARY_DIR}")
endfunction()
