# Printing: the device functions, the printer and its PDF and CUPS output, and the component's
# printing in both builds. Test names carry the build ("vcl5/...", "vcl3/...").
function(tarvik_print_test name flavour)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE Tarvik${flavour} tarvik-host${flavour} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  target_compile_definitions(${name} PRIVATE
    TARVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TARVIK_BINARY_DIR="${PROJECT_BINARY_DIR}"
    TARVIK_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
  set_target_properties(${name} PROPERTIES BUILD_RPATH "${PROJECT_BINARY_DIR}/lib;${PROJECT_BINARY_DIR}/lib/vcl${flavour}")
  # The printer loads its backend module at run time.
  add_dependencies(${name} tarvik-print)
  gtest_discover_tests(${name} TEST_PREFIX "vcl${flavour}/" DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "TARVIK_BIN=${PROJECT_BINARY_DIR}/bin" TIMEOUT 300)
endfunction()

foreach(flavour ${TARVIK_FLAVOURS})
  tarvik_print_test(print_test${flavour} ${flavour} ${CMAKE_CURRENT_LIST_DIR}/barcode_print_test.cpp)
endforeach()

# The host's printing is the same in both builds; it is tested against the current one.
tarvik_print_test(printer_test 5
  ${CMAKE_CURRENT_LIST_DIR}/gdi_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/printer_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cups_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli_print_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sheet_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/module_print_test.cpp

  ${CMAKE_CURRENT_LIST_DIR}/page_shapes_test.cpp)
# The command line's print command is run as built.
add_dependencies(printer_test tarvik tarvik3)
