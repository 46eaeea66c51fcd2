velm_module(file_exports
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/decode_export_request.cpp
    ${CMAKE_CURRENT_LIST_DIR}/file_export_request.cpp
  LIBS nlohmann_json::nlohmann_json)
