velm_add_test(commands_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/arguments_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dispatch_command_test.cpp
  LIBS velm::commands)
