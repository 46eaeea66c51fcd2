velm_add_test(recovery_reader_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/recovery_reader_test.cpp
  LIBS velm::recovery_reader OpenSSL::Crypto nlohmann_json::nlohmann_json)
