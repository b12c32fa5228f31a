tarvik_test(host_test 5
  ${CMAKE_CURRENT_LIST_DIR}/system_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/classes_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bitmap_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/picture_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/picture_bound_test.cpp)
