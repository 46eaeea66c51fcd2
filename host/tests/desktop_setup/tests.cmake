# The setup step and the inline commands against the real host under Xvfb and openbox, driven
# through the test build's evaluation hook (host/tests/desktop).
velm_add_display_test(desktop_setup_xvfb WM
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_setup_test.cpp
  DEFINITIONS VELM_WEB_DIST="${VELM_WEB_DIST}"
              VELM_WEBSITE_URL="${VELM_WEBSITE_URL}" VELM_EXAMPLE_SOURCE_URL="${VELM_EXAMPLE_SOURCE_URL}")
