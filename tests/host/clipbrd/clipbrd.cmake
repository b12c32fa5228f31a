# The system clipboard as other programs see it: each test process starts its own Xvfb and reads
# the clipboard back with xclip and ImageMagick (apt: xvfb xclip imagemagick).
pkg_check_modules(TARVIK_CLIPBOARD_TEST_X11 REQUIRED IMPORTED_TARGET x11)
add_executable(clipboard_test ${CMAKE_CURRENT_LIST_DIR}/clipboard_test.cpp)
target_link_libraries(clipboard_test PRIVATE tarvik-host5 GTest::gtest_main PkgConfig::TARVIK_CLIPBOARD_TEST_X11)
target_include_directories(clipboard_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(clipboard_test PRIVATE TARVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  TARVIK_BINARY_DIR="${PROJECT_BINARY_DIR}" TARVIK_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
set_target_properties(clipboard_test PROPERTIES BUILD_RPATH "${PROJECT_BINARY_DIR}/lib")
gtest_discover_tests(clipboard_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
