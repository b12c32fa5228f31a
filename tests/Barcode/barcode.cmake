# The component's suites run against both builds.
foreach(flavour ${TARVIK_FLAVOURS})
  tarvik_test(barcode_test${flavour} ${flavour}
    ${CMAKE_CURRENT_LIST_DIR}/encoders_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/symbology_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/content_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/component_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/render_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/paint_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scanner_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/svg_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/copy_test.cpp)
endforeach()

# The encoders of the other linear codes are the current build's only (Barcode/Flavour.h). Their
# suites take zint, ZXing (its writer and its reader, as a library) and zbarimg as oracles.
find_package(ZXing REQUIRED)
tarvik_test(linear_test5 5
  ${CMAKE_CURRENT_LIST_DIR}/code128_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/code128_planner_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gs1_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/upc_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/itf14_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/label_symbols_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/module_width_test.cpp)
target_link_libraries(linear_test5 PRIVATE ZXing::ZXing)
target_compile_definitions(linear_test5 PRIVATE ZX_USE_UTF8=1)
# The QR Code writer, read back by ZXing as a library (and by zbar and zint as programs); its
# allocations are counted through the replaced operator new.
tarvik_test(qrcode_test 5 ${CMAKE_CURRENT_LIST_DIR}/qrcode_test.cpp)
target_link_libraries(qrcode_test PRIVATE ZXing::ZXing tarvik-replaced-new)
# The Data Matrix writer: its symbols are read with the ZXing library and dmtxread, and held
# against libzint's (test oracles only).
find_path(ZINT_INCLUDE_DIR zint.h REQUIRED)
find_library(ZINT_LIBRARY zint REQUIRED)
tarvik_test(datamatrix_test 5 ${CMAKE_CURRENT_LIST_DIR}/datamatrix_test.cpp)
target_link_libraries(datamatrix_test PRIVATE ZXing::ZXing ${ZINT_LIBRARY})
target_include_directories(datamatrix_test PRIVATE ${ZINT_INCLUDE_DIR})
# The control with QR Code and Data Matrix, its pictures read back by ZXing, and the command
# line's files by zbar, dmtxread and ZXing.
tarvik_test(matrix_symbols_test 5 ${CMAKE_CURRENT_LIST_DIR}/matrix_symbols_test.cpp)
target_link_libraries(matrix_symbols_test PRIVATE ZXing::ZXing)
target_compile_definitions(matrix_symbols_test PRIVATE ZX_USE_UTF8=1)
add_dependencies(matrix_symbols_test tarvik tarvik3 tarvik-designer tarvik-designer3)
