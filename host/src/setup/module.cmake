velm_module(setup
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/app_setup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/command_bridge.cpp
    ${CMAKE_CURRENT_LIST_DIR}/download_notice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/page_globals.cpp
    ${CMAKE_CURRENT_LIST_DIR}/window_guards.cpp
  LIBS velm::commands velm::copies velm::recovery_reader velm::assistance velm::platform nlohmann_json::nlohmann_json)
target_compile_definitions(velm_setup PRIVATE VELM_ASSISTANCE_ACCOUNT_HOST="${VELM_ASSISTANCE_ACCOUNT_HOST}")
