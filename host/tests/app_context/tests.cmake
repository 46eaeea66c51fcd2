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

# The generator refuses a release id the page and the offline shell would never accept.
foreach(bad IN ITEMS "short" "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789")
  string(LENGTH "${bad}" bad_length)
  set(bad_dist ${CMAKE_BINARY_DIR}/bad_release_${bad_length})
  file(WRITE ${bad_dist}/release.json "{\"id\":\"${bad}\"}")
  add_test(NAME generator_refuses_release_id_${bad_length}
    COMMAND velm_generate_context ${CMAKE_CURRENT_SOURCE_DIR}/src/app_context/context.json ${bad_dist}
            ${VELM_GATEWAY_ORIGIN} ${CMAKE_BINARY_DIR}/bad_release_out_${bad_length})
  set_tests_properties(generator_refuses_release_id_${bad_length} PROPERTIES
    PASS_REGULAR_EXPRESSION "the id must be 64 lower-case hexadecimal digits")
endforeach()
