velm_add_test(relay_config_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/relay_url_test.cpp
  LIBS velm::relay_config)
# Runs Node's URL parser as the reference; node is installed with the front-end tools.
velm_add_test(relay_config_differential_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/url_differential_test.cpp
  LIBS velm::relay_config nlohmann_json::nlohmann_json)
target_compile_definitions(relay_config_differential_test PRIVATE
  VELM_URL_ORACLE="${CMAKE_CURRENT_LIST_DIR}/url_oracle.mjs"
  VELM_FUZZ_URL_CORPUS="${CMAKE_CURRENT_SOURCE_DIR}/../fuzz/corpus/relay_origin")
