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
