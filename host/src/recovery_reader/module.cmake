# The kept recovery reader: the file the web build made, its length and digest as host constants, and a
# real copy of it as "recovery/index.html" beside the executable.
set(VELM_READER_RELEASE ${VELM_WEB_DIST}/release.json)
set(VELM_READER_FILE ${VELM_WEB_DIST}/recovery/index.html)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VELM_READER_RELEASE} ${VELM_READER_FILE})
if(NOT EXISTS ${VELM_READER_RELEASE} OR NOT EXISTS ${VELM_READER_FILE})
  message(FATAL_ERROR "The recovery reader is missing: build the web release first (make web).")
endif()
file(READ ${VELM_READER_RELEASE} VELM_READER_RELEASE_JSON)
string(JSON VELM_RECOVERY_READER_BYTES GET "${VELM_READER_RELEASE_JSON}" recoveryReader bytes)
string(JSON VELM_RECOVERY_READER_SHA256 GET "${VELM_READER_RELEASE_JSON}" recoveryReader sha256)
file(SIZE ${VELM_READER_FILE} VELM_READER_FILE_BYTES)
file(SHA256 ${VELM_READER_FILE} VELM_READER_FILE_SHA256)
if(NOT VELM_READER_FILE_BYTES EQUAL VELM_RECOVERY_READER_BYTES OR NOT VELM_READER_FILE_SHA256 STREQUAL VELM_RECOVERY_READER_SHA256)
  message(FATAL_ERROR "The recovery reader differs from release.json: rebuild the web release.")
endif()
configure_file(${VELM_READER_FILE} ${CMAKE_BINARY_DIR}/recovery/index.html COPYONLY)

velm_module(recovery_reader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/recovery_reader.cpp
  LIBS velm::commands velm::platform_files
  PRIVATE_LIBS OpenSSL::Crypto nlohmann_json::nlohmann_json)
target_compile_definitions(velm_recovery_reader PRIVATE
  VELM_RECOVERY_READER_BYTES=${VELM_RECOVERY_READER_BYTES} VELM_RECOVERY_READER_SHA256="${VELM_RECOVERY_READER_SHA256}")
