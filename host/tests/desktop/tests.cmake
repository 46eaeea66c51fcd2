# The desktop host under Xvfb: two test builds of the host (no relay, a bound relay) with a hook
# that lets the driver evaluate scripts in the page. The hook is never part of `velm`.
set(VELM_TEST_RELAY_BINDING "wss://relay.example/relay")
foreach(variant IN ITEMS without_relay with_relay)
  add_executable(velm_host_${variant} ${CMAKE_CURRENT_LIST_DIR}/host_under_test.cpp)
  target_compile_options(velm_host_${variant} PRIVATE ${VELM_WARNINGS})
  target_link_libraries(velm_host_${variant} PRIVATE velm::startup velm::app_context_data)
  target_compile_definitions(velm_host_${variant} PRIVATE VELM_GATEWAY_ORIGIN="${VELM_GATEWAY_ORIGIN}")
endforeach()
target_compile_definitions(velm_host_without_relay PRIVATE VELM_TEST_BINDING="")
target_compile_definitions(velm_host_with_relay PRIVATE VELM_TEST_BINDING="${VELM_TEST_RELAY_BINDING}")

add_executable(desktop_test ${CMAKE_CURRENT_LIST_DIR}/desktop_test.cpp)
target_compile_options(desktop_test PRIVATE ${VELM_WARNINGS})
target_link_libraries(desktop_test PRIVATE GTest::gtest GTest::gtest_main OpenSSL::Crypto nlohmann_json::nlohmann_json)
target_compile_definitions(desktop_test PRIVATE
  VELM_WEB_DIST="${VELM_WEB_DIST}" VELM_GATEWAY_ORIGIN="${VELM_GATEWAY_ORIGIN}"
  VELM_TEST_RELAY_BINDING="${VELM_TEST_RELAY_BINDING}"
  VELM_HOST_WITHOUT_RELAY="$<TARGET_FILE:velm_host_without_relay>"
  VELM_HOST_WITH_RELAY="$<TARGET_FILE:velm_host_with_relay>")
add_dependencies(desktop_test velm_host_without_relay velm_host_with_relay)
add_test(NAME desktop_xvfb COMMAND ${CMAKE_CURRENT_LIST_DIR}/xvfb_test.sh $<TARGET_FILE:desktop_test>)
set_tests_properties(desktop_xvfb PROPERTIES TIMEOUT 240)

# The manuscript editor driven with real keys and the mouse under Xvfb and openbox.
add_executable(editor_xvfb_test ${CMAKE_CURRENT_LIST_DIR}/editor_xvfb_test.cpp)
target_compile_options(editor_xvfb_test PRIVATE ${VELM_WARNINGS})
target_link_libraries(editor_xvfb_test PRIVATE GTest::gtest GTest::gtest_main nlohmann_json::nlohmann_json)
target_compile_definitions(editor_xvfb_test PRIVATE VELM_HOST_UNDER_TEST="$<TARGET_FILE:velm_host_without_relay>")
add_dependencies(editor_xvfb_test velm_host_without_relay)
add_test(NAME editor_xvfb
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/xvfb_test.sh ${CMAKE_CURRENT_LIST_DIR}/../desktop_setup/with_openbox.sh
          $<TARGET_FILE:editor_xvfb_test>)
set_tests_properties(editor_xvfb PROPERTIES TIMEOUT 240)

# The writing view at the window's opening size and at its smallest, under Xvfb and openbox.
add_executable(layout_xvfb_test ${CMAKE_CURRENT_LIST_DIR}/layout_xvfb_test.cpp)
target_compile_options(layout_xvfb_test PRIVATE ${VELM_WARNINGS})
target_link_libraries(layout_xvfb_test PRIVATE GTest::gtest GTest::gtest_main nlohmann_json::nlohmann_json)
target_compile_definitions(layout_xvfb_test PRIVATE VELM_HOST_UNDER_TEST="$<TARGET_FILE:velm_host_without_relay>")
add_dependencies(layout_xvfb_test velm_host_without_relay)
add_test(NAME layout_xvfb
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/xvfb_test.sh ${CMAKE_CURRENT_LIST_DIR}/../desktop_setup/with_openbox.sh
          $<TARGET_FILE:layout_xvfb_test>)
# A screen larger than the window, so the window manager keeps the window's own opening size.
set_tests_properties(layout_xvfb PROPERTIES TIMEOUT 240 ENVIRONMENT VELM_XVFB_SCREEN=1400x900)
