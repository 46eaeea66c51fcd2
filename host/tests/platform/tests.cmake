add_executable(platform_test ${CMAKE_CURRENT_LIST_DIR}/platform_test.cpp)
target_compile_options(platform_test PRIVATE ${VELM_WARNINGS})
target_link_libraries(platform_test PRIVATE velm::platform GTest::gtest GTest::gtest_main)
gtest_discover_tests(platform_test DISCOVERY_TIMEOUT 30)

# The platform under a display and a window manager (full screen needs one).
add_executable(platform_xvfb_test ${CMAKE_CURRENT_LIST_DIR}/platform_xvfb_test.cpp)
target_compile_options(platform_xvfb_test PRIVATE ${VELM_WARNINGS})
target_link_libraries(platform_xvfb_test PRIVATE velm::platform GTest::gtest nlohmann_json::nlohmann_json)
add_test(NAME platform_xvfb
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/../desktop/xvfb_test.sh ${CMAKE_CURRENT_LIST_DIR}/../desktop_setup/with_openbox.sh
          env XDG_DATA_HOME=/tmp/velm-platform-xvfb/data XDG_CACHE_HOME=/tmp/velm-platform-xvfb/cache
          XDG_CONFIG_HOME=/tmp/velm-platform-xvfb/config $<TARGET_FILE:platform_xvfb_test>)
set_tests_properties(platform_xvfb PROPERTIES TIMEOUT 240)
