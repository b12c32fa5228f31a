tarvik_test(cli_test 5 ${CMAKE_CURRENT_LIST_DIR}/cli_test.cpp ${CMAKE_CURRENT_LIST_DIR}/copy_test.cpp)
add_dependencies(cli_test tarvik tarvik3)
