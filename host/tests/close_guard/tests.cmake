# The guarded close in the real host under Xvfb and openbox (window-manager closes).
add_executable(close_xvfb_test ${CMAKE_CURRENT_LIST_DIR}/close_xvfb_test.cpp)
target_compile_options(close_xvfb_test PRIVATE ${VELM_WARNINGS})
target_link_libraries(close_xvfb_test PRIVATE GTest::gtest GTest::gtest_main nlohmann_json::nlohmann_json)
target_compile_definitions(close_xvfb_test PRIVATE VELM_HOST_UNDER_TEST="$<TARGET_FILE:velm_host_without_relay>")
add_dependencies(close_xvfb_test velm_host_without_relay)
add_test(NAME close_xvfb
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/../desktop/xvfb_test.sh ${CMAKE_CURRENT_LIST_DIR}/../desktop_setup/with_openbox.sh
          $<TARGET_FILE:close_xvfb_test>)
set_tests_properties(close_xvfb PROPERTIES TIMEOUT 240)
