# The fuzz targets and the host sources each one reads, shared by the fuzzing build (clang,
# libFuzzer, sanitizers) and the replay tests of the host build.
set(VELM_FUZZ_TARGETS export_request command_arguments padded_base64 relay_origin grant_file copy_base64url)
set(VELM_FUZZ_SOURCES_export_request file_exports/decode_export_request.cpp)
set(VELM_FUZZ_SOURCES_command_arguments commands/arguments.cpp)
set(VELM_FUZZ_COPIES copies/copy_grants.cpp copies/copy_writes.cpp copies/copy_store.cpp platform/copy_files_posix.cpp
  platform/files_posix.cpp)
set(VELM_FUZZ_SOURCES_padded_base64 file_exports/decode_export_request.cpp)
set(VELM_FUZZ_SOURCES_relay_origin relay_config/relay_config.cpp relay_config/url_parser.cpp)
set(VELM_FUZZ_SOURCES_grant_file ${VELM_FUZZ_COPIES})
set(VELM_FUZZ_SOURCES_copy_base64url ${VELM_FUZZ_COPIES})
