# Faults: saving where the file cannot be written, allocation failures, bad command lines, a
# clipboard or print queue that goes away. Each runs against both builds; the names carry the
# build ("vcl5/...", "vcl3/...").
pkg_check_modules(TARVIK_FAULTS_X11 REQUIRED IMPORTED_TARGET x11)
foreach(flavour ${TARVIK_FLAVOURS})
  set(name faults_test${flavour})
  add_executable(${name}
    ${CMAKE_CURRENT_LIST_DIR}/save_faults_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/memory_faults_test.cpp)
  # The command lines of both builds are run from the current build's suite, and the host's
  # clipboard, printer and form reader, the same in both, are tested with it.
  if(flavour EQUAL 5)
    target_sources(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/cli_faults_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/clipboard_faults_test.cpp ${CMAKE_CURRENT_LIST_DIR}/print_faults_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/formfile_faults_test.cpp)
    target_link_libraries(${name} PRIVATE PkgConfig::TARVIK_FAULTS_X11)
  endif()
  target_link_libraries(${name} PRIVATE tarvik-replaced-new Tarvik${flavour} tarvik-host${flavour} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(${name} PRIVATE
    TARVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TARVIK_BINARY_DIR="${PROJECT_BINARY_DIR}"
    TARVIK_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
  set_target_properties(${name} PROPERTIES BUILD_RPATH "${PROJECT_BINARY_DIR}/lib;${PROJECT_BINARY_DIR}/lib/vcl${flavour}")
  # The modules the scenarios load: system fonts, the clipboard, printing.
  add_dependencies(${name} tarvik-freetype tarvik-x11clip tarvik-png tarvik-print tarvik tarvik3)
  gtest_discover_tests(${name} TEST_PREFIX "vcl${flavour}/" DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "TARVIK_BIN=${PROJECT_BINARY_DIR}/bin" TIMEOUT 600)
endforeach()

# Many assignments of random content to one control, for the leak checkers: a million under
# LeakSanitizer (scripts/test-sanitize.sh), a hundred thousand under valgrind's memcheck
# (scripts/test-valgrind.sh).
add_executable(tarvik-assign-many ${CMAKE_CURRENT_LIST_DIR}/assign_many.cpp)
target_link_libraries(tarvik-assign-many PRIVATE Tarvik5 tarvik-host5)
set_target_properties(tarvik-assign-many PROPERTIES BUILD_RPATH "${PROJECT_BINARY_DIR}/lib;${PROJECT_BINARY_DIR}/lib/vcl5")
