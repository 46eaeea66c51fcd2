velm_add_test(recovery_reader_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/recovery_reader_test.cpp
  LIBS velm::recovery_reader OpenSSL::Crypto nlohmann_json::nlohmann_json)

# The kept reader in the real host under a display, served to the page and saved by its panel.
velm_add_display_test(recovery_reader_xvfb SOURCES ${CMAKE_CURRENT_LIST_DIR}/recovery_reader_xvfb_test.cpp)
