# The fuzz targets and the host sources each one reads, shared by the fuzzing build (clang,
# libFuzzer, sanitizers) and the replay tests of the host build.
set(VELM_FUZZ_TARGETS export_request command_arguments padded_base64 relay_origin grant_file copy_base64url ready_line assistance_reply recovery_reader)
set(VELM_FUZZ_SOURCES_export_request file_exports/decode_export_request.cpp)
set(VELM_FUZZ_SOURCES_command_arguments commands/arguments.cpp)
set(VELM_FUZZ_COPIES copies/copy_grants.cpp copies/copy_writes.cpp copies/copy_store.cpp platform/copy_files_posix.cpp
  platform/files_posix.cpp)
set(VELM_FUZZ_SOURCES_padded_base64 file_exports/decode_export_request.cpp)
set(VELM_FUZZ_SOURCES_relay_origin relay_config/relay_config.cpp relay_config/url_parser.cpp)
set(VELM_FUZZ_SOURCES_grant_file ${VELM_FUZZ_COPIES})
set(VELM_FUZZ_SOURCES_copy_base64url ${VELM_FUZZ_COPIES})
set(VELM_FUZZ_SOURCES_ready_line assistance/host_lifecycle.cpp assistance/assistance_state.cpp assistance/host_http.cpp
  assistance/assistance_commands.cpp assistance/reply_json.cpp commands/arguments.cpp commands/dispatch_command.cpp
  commands/inline_commands.cpp file_exports/decode_export_request.cpp file_exports/file_export_request.cpp
  platform/files_posix.cpp platform/process_posix.cpp)
set(VELM_FUZZ_SOURCES_assistance_reply assistance/reply_json.cpp)
set(VELM_FUZZ_SOURCES_recovery_reader recovery_reader/recovery_reader.cpp commands/arguments.cpp commands/dispatch_command.cpp
  commands/inline_commands.cpp file_exports/decode_export_request.cpp file_exports/file_export_request.cpp platform/files_posix.cpp
  platform/copy_files_posix.cpp)
# The host build's replay links the host's own libraries instead.
set(VELM_FUZZ_MODULES_export_request velm::file_exports)
set(VELM_FUZZ_MODULES_command_arguments velm::commands)
set(VELM_FUZZ_MODULES_padded_base64 velm::file_exports)
set(VELM_FUZZ_MODULES_relay_origin velm::relay_config)
set(VELM_FUZZ_MODULES_grant_file velm::copies)
set(VELM_FUZZ_MODULES_copy_base64url velm::copies OpenSSL::Crypto)
set(VELM_FUZZ_MODULES_ready_line velm::assistance)
set(VELM_FUZZ_MODULES_assistance_reply velm::assistance)
set(VELM_FUZZ_MODULES_recovery_reader velm::recovery_reader)
