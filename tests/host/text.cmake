# The text engine: the built-in face, the choice of faces and the FreeType module.
tarvik_test(text_test 5 ${CMAKE_CURRENT_LIST_DIR}/text_test.cpp)
# Start-up without system fonts: a process of its own, kept apart from the tests that load them.
tarvik_test(text_startup_test 5 ${CMAKE_CURRENT_LIST_DIR}/text_startup_test.cpp)
