# The system clipboard as other programs see it: each test process starts its own Xvfb and reads
# the clipboard back with xclip and ImageMagick (apt: xvfb xclip imagemagick).
pkg_check_modules(TARVIK_CLIPBOARD_TEST_X11 REQUIRED IMPORTED_TARGET x11)
add_executable(clipboard_test ${CMAKE_CURRENT_LIST_DIR}/clipboard_test.cpp)
target_link_libraries(clipboard_test PRIVATE tarvik-host5 GTest::gtest_main PkgConfig::TARVIK_CLIPBOARD_TEST_X11)
set_target_properties(clipboard_test PROPERTIES BUILD_RPATH "${PROJECT_BINARY_DIR}/lib")
gtest_discover_tests(clipboard_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
