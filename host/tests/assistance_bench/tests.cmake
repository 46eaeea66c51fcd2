# Assistance benchmark (make bench): the request command beside the program reached directly.
add_executable(velm_assistance_bench ${CMAKE_CURRENT_LIST_DIR}/assistance_bench.cpp)
target_compile_options(velm_assistance_bench PRIVATE ${VELM_WARNINGS})
target_link_libraries(velm_assistance_bench PRIVATE velm::assistance velm_test_driver)
target_compile_definitions(velm_assistance_bench PRIVATE
  VELM_BUN="${CMAKE_CURRENT_SOURCE_DIR}/../assistance/node_modules/bun/bin/bun.exe"
  VELM_PROVIDER_HELPER="${CMAKE_CURRENT_SOURCE_DIR}/tests/assistance/xvfb_provider.mjs"
  VELM_ACCOUNT_HOST="${VELM_ASSISTANCE_ACCOUNT_HOST}")
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/bench/assistance_request
  CONTENT "#!/bin/sh\nexec $<TARGET_FILE:velm_assistance_bench>\n"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The assistance panel's send in the desktop workshop, under a display of its own.
add_executable(velm_assistance_panel_bench ${CMAKE_CURRENT_LIST_DIR}/assistance_panel_bench.cpp)
target_compile_options(velm_assistance_panel_bench PRIVATE ${VELM_WARNINGS})
target_include_directories(velm_assistance_panel_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/assistance)
target_link_libraries(velm_assistance_panel_bench PRIVATE velm_test_driver)
target_compile_definitions(velm_assistance_panel_bench PRIVATE
  VELM_BUN="${CMAKE_CURRENT_SOURCE_DIR}/../assistance/node_modules/bun/bin/bun.exe"
  VELM_PROVIDER_HELPER="${CMAKE_CURRENT_SOURCE_DIR}/tests/assistance/xvfb_provider.mjs"
  VELM_ACCOUNT_HOST="${VELM_ASSISTANCE_ACCOUNT_HOST}")
add_dependencies(velm_assistance_panel_bench velm_host_without_relay)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/bench/assistance_panel
  CONTENT "#!/bin/sh\nexec ${VELM_DISPLAY_RUNNER} $<TARGET_FILE:velm_assistance_panel_bench>\n"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
