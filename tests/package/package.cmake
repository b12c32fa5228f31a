# Each flavour's package library, loaded the way the design environment loads it.
foreach(flavour ${TARVIK_FLAVOURS})
  tarvik_test(package_test${flavour} ${flavour} ${CMAKE_CURRENT_LIST_DIR}/package_test.cpp)
  target_link_libraries(package_test${flavour} PRIVATE ${CMAKE_DL_LIBS})
  target_compile_definitions(package_test${flavour} PRIVATE
    TARVIK_PACKAGE_PATH="$<TARGET_FILE:Tarvik${flavour}>")
endforeach()
