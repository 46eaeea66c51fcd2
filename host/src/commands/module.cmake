find_path(VELM_ASIO_INCLUDE_DIR asio.hpp REQUIRED)
velm_module(commands
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/arguments.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dispatch_command.cpp
    ${CMAKE_CURRENT_LIST_DIR}/inline_commands.cpp
  LIBS velm::file_exports nlohmann_json::nlohmann_json Threads::Threads)
target_include_directories(velm_commands SYSTEM PUBLIC ${VELM_ASIO_INCLUDE_DIR})
target_compile_definitions(velm_commands
  PUBLIC ASIO_STANDALONE ASIO_NO_DEPRECATED
  PRIVATE VELM_WEBSITE_URL="${VELM_WEBSITE_URL}" VELM_EXAMPLE_SOURCE_URL="${VELM_EXAMPLE_SOURCE_URL}")
