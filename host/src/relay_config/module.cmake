# IDNA processing of Punycode host labels comes from ICU, as in the webview's own URL parser.
pkg_check_modules(VELM_ICU REQUIRED IMPORTED_TARGET icu-uc)
velm_module(relay_config
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/relay_config.cpp
    ${CMAKE_CURRENT_LIST_DIR}/url_parser.cpp
  LIBS PkgConfig::VELM_ICU)
