velm_add_test(assistance_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/assistance_state_test.cpp
  LIBS velm::assistance)
