velm_add_test(download_names_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/download_names_test.cpp LIBS velm::platform_downloads)

# Downloads in the real host under a display, driven through the test build's evaluation hook.
add_executable(downloads_xvfb_test ${CMAKE_CURRENT_LIST_DIR}/downloads_xvfb_test.cpp)
target_compile_options(downloads_xvfb_test PRIVATE ${VELM_WARNINGS})
target_link_libraries(downloads_xvfb_test PRIVATE GTest::gtest GTest::gtest_main nlohmann_json::nlohmann_json)
target_compile_definitions(downloads_xvfb_test PRIVATE VELM_HOST_UNDER_TEST="$<TARGET_FILE:velm_host_without_relay>")
add_dependencies(downloads_xvfb_test velm_host_without_relay)
add_test(NAME downloads_xvfb
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/../desktop/xvfb_test.sh $<TARGET_FILE:downloads_xvfb_test>)
set_tests_properties(downloads_xvfb PROPERTIES TIMEOUT 240)
