velm_module(assistance
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/assistance_state.cpp
  LIBS Threads::Threads)
