velm_add_test(setup_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/setup_test.cpp
  LIBS velm::setup)
