# The setup step and the inline commands against the real host under Xvfb and openbox, driven
# through the test build's evaluation hook (host/tests/desktop).
add_executable(desktop_setup_test ${CMAKE_CURRENT_LIST_DIR}/desktop_setup_test.cpp)
target_compile_options(desktop_setup_test PRIVATE ${VELM_WARNINGS})
target_link_libraries(desktop_setup_test PRIVATE GTest::gtest GTest::gtest_main nlohmann_json::nlohmann_json)
target_compile_definitions(desktop_setup_test PRIVATE
  VELM_WEB_DIST="${VELM_WEB_DIST}"
  VELM_WEBSITE_URL="${VELM_WEBSITE_URL}" VELM_EXAMPLE_SOURCE_URL="${VELM_EXAMPLE_SOURCE_URL}"
  VELM_HOST_UNDER_TEST="$<TARGET_FILE:velm_host_without_relay>")
add_dependencies(desktop_setup_test velm_host_without_relay)
add_test(NAME desktop_setup_xvfb
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/../desktop/xvfb_test.sh ${CMAKE_CURRENT_LIST_DIR}/with_openbox.sh
          $<TARGET_FILE:desktop_setup_test>)
set_tests_properties(desktop_setup_xvfb PROPERTIES TIMEOUT 240)
