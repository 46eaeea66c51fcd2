add_executable(fake_assistance_program ${CMAKE_CURRENT_LIST_DIR}/fake_program.cpp)
target_link_libraries(fake_assistance_program PRIVATE nlohmann_json::nlohmann_json Threads::Threads)

velm_add_test(assistance_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/assistance_state_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/assistance_values_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/assistance_host_test.cpp
  LIBS velm::assistance velm_test_driver)
target_compile_definitions(assistance_test PRIVATE
  VELM_FAKE_PROGRAM="$<TARGET_FILE:fake_assistance_program>"
  VELM_URL_ORACLE="${CMAKE_CURRENT_LIST_DIR}/url_oracle.mjs")
add_dependencies(assistance_test fake_assistance_program)

# The commands in the real host under a display, with the real program and a stand-in provider.
velm_add_display_test(assistance_xvfb
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/assistance_xvfb_test.cpp
  DEFINITIONS VELM_FAKE_PROGRAM="$<TARGET_FILE:fake_assistance_program>"
              VELM_BUN="${CMAKE_CURRENT_SOURCE_DIR}/../assistance/node_modules/bun/bin/bun.exe"
              VELM_PROVIDER_HELPER="${CMAKE_CURRENT_LIST_DIR}/xvfb_provider.mjs"
              VELM_ACCOUNT_HOST="${VELM_ASSISTANCE_ACCOUNT_HOST}"
  DEPENDS fake_assistance_program)
