# Memory of the control under long runs, counted through the replaced operator new of bench/.
tarvik_test(memory_test 5 ${CMAKE_CURRENT_LIST_DIR}/memory_test.cpp ${PROJECT_SOURCE_DIR}/bench/alloc_count.cpp)
target_include_directories(memory_test PRIVATE ${PROJECT_SOURCE_DIR}/bench)
