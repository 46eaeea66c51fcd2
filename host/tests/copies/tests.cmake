velm_add_test(copies_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/copy_store_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/copy_grants_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/copy_commands_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/copy_crash_test.cpp
  LIBS velm::copies)
