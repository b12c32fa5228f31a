# The Qt layer: the widget under the offscreen platform, the clipboard and Qt Designer under a
# private Xvfb.
if(TARVIK_BUILD_QT)
  find_package(Qt6 6.2 REQUIRED COMPONENTS Widgets PrintSupport UiTools Test)
  function(tarvik_qt_test name)
    add_executable(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE tarvik-qt Qt6::Widgets GTest::gtest)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_LIST_DIR})
    target_compile_definitions(${name} PRIVATE QT_NO_KEYWORDS
      TARVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TARVIK_BINARY_DIR="${PROJECT_BINARY_DIR}")
    set_target_properties(${name} PROPERTIES BUILD_RPATH "${PROJECT_BINARY_DIR}/lib")
    add_dependencies(${name} tarvik tarvik-qt-designer)
    gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "TARVIK_BIN=${PROJECT_BINARY_DIR}/bin;QT_QPA_PLATFORM=offscreen")
  endfunction()
  tarvik_qt_test(qt_widget_test ${CMAKE_CURRENT_LIST_DIR}/widget_test.cpp)
  find_package(Qt6 6.2 REQUIRED COMPONENTS Designer)
  target_link_libraries(qt_widget_test PRIVATE Qt6::PrintSupport Qt6::UiTools Qt6::Test Qt6::Designer)
  # Qt Designer's form editor in process, with the plugin from build/plugins.
  # (QDesignerComponents comes with the Designer headers; its library is linked by name, as
  # Debian's CMake target for it names an include folder the package does not ship.)
  find_package(Qt6 6.2 REQUIRED COMPONENTS Designer)
  find_library(TARVIK_QT_DESIGNER_COMPONENTS NAMES Qt6DesignerComponents REQUIRED)
  tarvik_qt_test(qt_designer_test ${CMAKE_CURRENT_LIST_DIR}/designer_test.cpp)
  target_link_libraries(qt_designer_test PRIVATE Qt6::Designer ${TARVIK_QT_DESIGNER_COMPONENTS})
  tarvik_qt_test(qt_xvfb_test ${CMAKE_CURRENT_LIST_DIR}/xvfb_test.cpp)
endif()
if(TARVIK_BUILD_QT)
  # The example program: its window, drawn offscreen from its .ui form, shows a symbol a scanner reads.
  add_test(NAME qt_example.LabelWindowScans
           COMMAND sh -c "out=$(mktemp -d) && \"$1\" --grab \"$out/window.png\" && zbarimg -q --raw \"$out/window.png\" | grep -qx 5901234123457; s=$?; rm -rf \"$out\"; exit $s"
                   sh $<TARGET_FILE:qt-label>)
  set_tests_properties(qt_example.LabelWindowScans PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
