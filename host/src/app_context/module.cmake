# The generated application context and the embedded front-end.
pkg_check_modules(VELM_BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlienc)

velm_module(app_context
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_context.cpp
  LIBS PkgConfig::VELM_BROTLI)

# Build tool: compresses every file of the front-end build and writes the generated context.
add_executable(velm_generate_context ${CMAKE_CURRENT_LIST_DIR}/generator/generate_context.cpp)
target_compile_options(velm_generate_context PRIVATE ${VELM_WARNINGS})
target_link_libraries(velm_generate_context PRIVATE PkgConfig::VELM_BROTLI OpenSSL::Crypto nlohmann_json::nlohmann_json)

set(VELM_WEB_DIST ${CMAKE_CURRENT_LIST_DIR}/../../../web/dist CACHE PATH "The front-end build embedded in the host")
set(VELM_CONTEXT_DIR ${CMAKE_BINARY_DIR}/generated/app_context)

# velm_generated_context(name context.json gateway): a library with build_context() over the
# front-end build, generated from `context.json` (tests build variants with other policies).
function(velm_generated_context name config gateway)
  set(out ${VELM_CONTEXT_DIR}/${name})
  # The stamp is always touched; the source is rewritten only when it changes.
  add_custom_command(
    OUTPUT ${out}/stamp
    BYPRODUCTS ${out}/context_data.cpp
    COMMAND velm_generate_context ${config} ${VELM_WEB_DIST} ${gateway} ${out}
    COMMAND ${CMAKE_COMMAND} -E touch ${out}/stamp
    DEPENDS velm_generate_context ${config} ${VELM_WEB_DIST}/release.json
    COMMENT "Embedding the front-end build (${name})"
    VERBATIM)
  add_custom_target(${name}_embed DEPENDS ${out}/stamp)
  set_source_files_properties(${out}/context_data.cpp PROPERTIES GENERATED TRUE)
  add_library(${name} STATIC ${out}/context_data.cpp)
  add_dependencies(${name} ${name}_embed)
  target_link_libraries(${name} PUBLIC velm::app_context)
endfunction()

velm_generated_context(velm_app_context_data ${CMAKE_CURRENT_LIST_DIR}/context.json ${VELM_GATEWAY_ORIGIN})
add_library(velm::app_context_data ALIAS velm_app_context_data)
