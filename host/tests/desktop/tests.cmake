# The desktop host under Xvfb: two test builds of the host (no relay, a bound relay) with a hook
# that lets the driver evaluate scripts in the page. The hook is never part of `velm`.
set(VELM_TEST_RELAY_BINDING "wss://relay.example/relay")
foreach(variant IN ITEMS without_relay with_relay)
  add_executable(velm_host_${variant} ${CMAKE_CURRENT_LIST_DIR}/host_under_test.cpp)
  target_compile_options(velm_host_${variant} PRIVATE ${VELM_WARNINGS})
  target_link_libraries(velm_host_${variant} PRIVATE velm::startup velm::app_context_data)
  target_compile_definitions(velm_host_${variant} PRIVATE VELM_GATEWAY_ORIGIN="${VELM_GATEWAY_ORIGIN}")
endforeach()
# A host whose setup step throws: it must stop with 101 and the text, not run on without a window.
add_executable(velm_host_setup_throws ${CMAKE_CURRENT_LIST_DIR}/host_under_test.cpp)
target_compile_options(velm_host_setup_throws PRIVATE ${VELM_WARNINGS})
target_link_libraries(velm_host_setup_throws PRIVATE velm::startup velm::app_context_data)
target_compile_definitions(velm_host_setup_throws PRIVATE VELM_GATEWAY_ORIGIN="${VELM_GATEWAY_ORIGIN}"
  VELM_TEST_BINDING="" VELM_TEST_SETUP_THROWS)
target_compile_definitions(velm_host_without_relay PRIVATE VELM_TEST_BINDING="")
target_compile_definitions(velm_host_with_relay PRIVATE VELM_TEST_BINDING="${VELM_TEST_RELAY_BINDING}")

velm_add_display_test(desktop_xvfb
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_test.cpp
  LIBS OpenSSL::Crypto
  DEFINITIONS VELM_WEB_DIST="${VELM_WEB_DIST}" VELM_GATEWAY_ORIGIN="${VELM_GATEWAY_ORIGIN}"
              VELM_TEST_RELAY_BINDING="${VELM_TEST_RELAY_BINDING}"
              VELM_HOST_WITH_RELAY="$<TARGET_FILE:velm_host_with_relay>"
              VELM_HOST_SETUP_THROWS="$<TARGET_FILE:velm_host_setup_throws>"
  DEPENDS velm_host_with_relay velm_host_setup_throws)

# The manuscript editor driven with real keys and the mouse under Xvfb and openbox.
velm_add_display_test(editor_xvfb WM SOURCES ${CMAKE_CURRENT_LIST_DIR}/editor_xvfb_test.cpp)

# The writing view at the window's opening size and at its smallest, under Xvfb and openbox. A
# screen larger than the window, so the window manager keeps the window's own opening size.
velm_add_display_test(layout_xvfb WM SCREEN 1400x900 SOURCES ${CMAKE_CURRENT_LIST_DIR}/layout_xvfb_test.cpp)

# The sample works opened from the library panel of the real host.
velm_add_display_test(samples_xvfb WM SOURCES ${CMAKE_CURRENT_LIST_DIR}/samples_xvfb_test.cpp)
