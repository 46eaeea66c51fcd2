velm_add_test(file_exports_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/decode_export_request_test.cpp
  LIBS velm::file_exports)
