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

# The Data Matrix encoder, once (it is the same in both builds): its symbols are read with the
# ZXing library and dmtxread, and held against libzint's. Those are test oracles only.
find_package(ZXing QUIET)
find_path(ZINT_INCLUDE_DIR zint.h)
find_library(ZINT_LIBRARY zint)
if(ZXing_FOUND AND ZINT_INCLUDE_DIR AND ZINT_LIBRARY)
  tarvik_test(datamatrix_test 5 ${CMAKE_CURRENT_LIST_DIR}/datamatrix_test.cpp)
  target_link_libraries(datamatrix_test PRIVATE ZXing::ZXing ${ZINT_LIBRARY})
  target_include_directories(datamatrix_test PRIVATE ${ZINT_INCLUDE_DIR})
else()
  message(WARNING "datamatrix_test left out: it needs libzxing-dev and libzint-dev (scripts/setup.sh)")
endif()
