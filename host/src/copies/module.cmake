velm_module(copies
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/copy_store.cpp
    ${CMAKE_CURRENT_LIST_DIR}/copy_grants.cpp
    ${CMAKE_CURRENT_LIST_DIR}/copy_writes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/copy_commands.cpp
  LIBS velm::platform_files velm::commands nlohmann_json::nlohmann_json
  PRIVATE_LIBS OpenSSL::Crypto)
