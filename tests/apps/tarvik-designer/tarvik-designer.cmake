# The design environment: form files, package loading, the designer's command line and forms
# shown on an X display (a private Xvfb).
foreach(flavour ${TARVIK_FLAVOURS})
  tarvik_test(formfile_test${flavour} ${flavour} ${CMAKE_CURRENT_LIST_DIR}/formfile_test.cpp)

  # The loader is tested in a program that does not link the package: it only loads it.
  add_executable(package_loader_test${flavour} ${CMAKE_CURRENT_LIST_DIR}/package_loader_test.cpp)
  target_link_libraries(package_loader_test${flavour} PRIVATE tarvik-host${flavour} GTest::gtest GTest::gtest_main)
  target_include_directories(package_loader_test${flavour} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(package_loader_test${flavour} PRIVATE TARVIK_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set_target_properties(package_loader_test${flavour} PROPERTIES BUILD_RPATH "${PROJECT_BINARY_DIR}/lib")
  add_dependencies(package_loader_test${flavour} Tarvik5 Tarvik3)
  gtest_discover_tests(package_loader_test${flavour} DISCOVERY_TIMEOUT 60)
endforeach()

tarvik_test(designer_cli_test 5 ${CMAKE_CURRENT_LIST_DIR}/designer_cli_test.cpp)
add_dependencies(designer_cli_test tarvik-designer tarvik-designer3 Tarvik3)

# Every command that writes a file at every kind of target, parallel edits, the picture bound.
tarvik_test(outputs_test 5 ${CMAKE_CURRENT_LIST_DIR}/outputs_test.cpp)
add_dependencies(outputs_test tarvik tarvik-designer tarvik-xwindow tarvik-print)

pkg_check_modules(TARVIK_TEST_X11 REQUIRED IMPORTED_TARGET x11)
tarvik_test(window_test 5 ${CMAKE_CURRENT_LIST_DIR}/window_test.cpp ${CMAKE_CURRENT_LIST_DIR}/xclient.cpp)
target_link_libraries(window_test PRIVATE PkgConfig::TARVIK_TEST_X11)
add_dependencies(window_test tarvik tarvik-designer tarvik-xwindow)
