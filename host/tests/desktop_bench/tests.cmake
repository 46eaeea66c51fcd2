# Start-up benchmark (make bench): run under a display of its own by the script placed in bench/.
add_executable(velm_minimal_webview ${CMAKE_CURRENT_LIST_DIR}/minimal_webview.cpp)
target_link_libraries(velm_minimal_webview PRIVATE PkgConfig::VELM_WEBKIT)
add_executable(velm_desktop_start_bench ${CMAKE_CURRENT_LIST_DIR}/desktop_start_bench.cpp)
target_compile_options(velm_desktop_start_bench PRIVATE ${VELM_WARNINGS})
target_link_libraries(velm_desktop_start_bench PRIVATE velm_test_driver)
target_compile_definitions(velm_desktop_start_bench PRIVATE
  VELM_BENCH_MINIMAL="$<TARGET_FILE:velm_minimal_webview>" VELM_WEB_DIST="${VELM_WEB_DIST}")
add_dependencies(velm_desktop_start_bench velm_minimal_webview velm_host_without_relay)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/bench/desktop_start
  CONTENT "#!/bin/sh\nexec ${VELM_DISPLAY_RUNNER} $<TARGET_FILE:velm_desktop_start_bench>\n"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
