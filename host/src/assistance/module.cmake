find_package(CURL REQUIRED)
velm_module(assistance
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/assistance_state.cpp
    ${CMAKE_CURRENT_LIST_DIR}/host_lifecycle.cpp
    ${CMAKE_CURRENT_LIST_DIR}/host_http.cpp
    ${CMAKE_CURRENT_LIST_DIR}/assistance_commands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/reply_json.cpp
  LIBS velm::commands velm::file_exports velm::platform_files velm::platform_process nlohmann_json::nlohmann_json Threads::Threads
  PRIVATE_LIBS CURL::libcurl)
