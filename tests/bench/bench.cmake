# Memory of the control under long runs, counted through the replaced operator new of testing/.
tarvik_test(memory_test 5 ${CMAKE_CURRENT_LIST_DIR}/memory_test.cpp)
target_link_libraries(memory_test PRIVATE tarvik-replaced-new)
