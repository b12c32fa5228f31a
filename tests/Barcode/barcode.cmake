# The component's suites run against both builds.
foreach(flavour ${TARVIK_FLAVOURS})
  tarvik_test(barcode_test${flavour} ${flavour}
    ${CMAKE_CURRENT_LIST_DIR}/encoders_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/content_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/component_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/render_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/paint_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scanner_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/copy_test.cpp)
endforeach()

# The QR Code writer, read back by ZXing as a library (and by zbar and zint as programs); its
# allocations are counted through the replaced operator new.
find_package(ZXing REQUIRED)
tarvik_test(qrcode_test 5 ${CMAKE_CURRENT_LIST_DIR}/qrcode_test.cpp)
target_link_libraries(qrcode_test PRIVATE ZXing::ZXing tarvik-replaced-new)
