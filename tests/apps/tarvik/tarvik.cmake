tarvik_test(cli_test 5 ${CMAKE_CURRENT_LIST_DIR}/cli_test.cpp ${CMAKE_CURRENT_LIST_DIR}/copy_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/output_test.cpp ${CMAKE_CURRENT_LIST_DIR}/labels_test.cpp)
add_dependencies(cli_test tarvik tarvik3)
# The symbologies of labels: add-ons are read by ZXing's library (found for the Barcode suite), which can require them.
target_link_libraries(cli_test PRIVATE ZXing::ZXing)

# Batches: the reader, templates and progress bar compiled in from the program's sources, and the
# program itself as a user runs it.
tarvik_test(batch_test 5 ${CMAKE_CURRENT_LIST_DIR}/batch_test.cpp ${CMAKE_CURRENT_LIST_DIR}/csv_reader_test.cpp
  ${PROJECT_SOURCE_DIR}/apps/tarvik/batch.cpp ${PROJECT_SOURCE_DIR}/apps/tarvik/progress.cpp
  ${PROJECT_SOURCE_DIR}/apps/tarvik/cli.cpp)
target_include_directories(batch_test PRIVATE ${PROJECT_SOURCE_DIR}/apps/tarvik)
target_link_libraries(batch_test PRIVATE tarvik-app-common)
add_dependencies(batch_test tarvik)

# What the label tool prints is what was asked: the symbology given, CSV input, sheets of labels;
# the program as a user runs it, read back by zbar (sheets rendered from their PDF by pdftoppm).
tarvik_test(label_test 5 ${CMAKE_CURRENT_LIST_DIR}/asked_test.cpp ${CMAKE_CURRENT_LIST_DIR}/csv_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sheet_labels_test.cpp ${CMAKE_CURRENT_LIST_DIR}/module_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vectors_test.cpp)
add_dependencies(label_test tarvik tarvik3)

# --verify: the comparison compiled in from the program's sources, then the program as a user runs
# it, its files read by zbar (sheets rendered from their PDF by pdftoppm); the reader module is
# what the program loads.
tarvik_test(verify_test 5 ${CMAKE_CURRENT_LIST_DIR}/verify_test.cpp
  ${PROJECT_SOURCE_DIR}/apps/tarvik/verify.cpp ${PROJECT_SOURCE_DIR}/apps/tarvik/output.cpp
  ${PROJECT_SOURCE_DIR}/apps/tarvik/cli.cpp ${PROJECT_SOURCE_DIR}/apps/tarvik/batch.cpp
  ${PROJECT_SOURCE_DIR}/apps/tarvik/progress.cpp ${PROJECT_SOURCE_DIR}/apps/tarvik/printing.cpp)
target_include_directories(verify_test PRIVATE ${PROJECT_SOURCE_DIR}/apps/tarvik)
target_link_libraries(verify_test PRIVATE tarvik-app-common)
add_dependencies(verify_test tarvik tarvik3 tarvik-reader tarvik-png tarvik-print tarvik-freetype)
# Sheets drawn as shapes and text: the PDF read by poppler's tools, rendered by pdftoppm and read
# by zbar and ZXing.
tarvik_test(vector_sheet_test 5 ${CMAKE_CURRENT_LIST_DIR}/vector_sheet_test.cpp)
add_dependencies(vector_sheet_test tarvik tarvik-print)
