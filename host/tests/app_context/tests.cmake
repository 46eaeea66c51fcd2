velm_add_test(app_context_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_context_test.cpp
  LIBS velm::app_context PkgConfig::VELM_BROTLI)
velm_add_test(generated_context_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/generated_context_test.cpp
  LIBS velm::app_context_data OpenSSL::Crypto nlohmann_json::nlohmann_json)
target_compile_definitions(generated_context_test PRIVATE
  VELM_WEB_DIST="${VELM_WEB_DIST}" VELM_GATEWAY_ORIGIN="${VELM_GATEWAY_ORIGIN}")
velm_add_test(html_scripts_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/html_scripts_test.cpp
  LIBS OpenSSL::Crypto)
target_include_directories(html_scripts_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../src)
