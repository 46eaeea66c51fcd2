velm_add_test(download_names_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/download_names_test.cpp LIBS velm::platform_downloads)

# Downloads in the real host under a display, driven through the test build's evaluation hook.
velm_add_display_test(downloads_xvfb SOURCES ${CMAKE_CURRENT_LIST_DIR}/downloads_xvfb_test.cpp)

# The export panel's buttons in the real host under a display.
velm_add_display_test(export_xvfb SOURCES ${CMAKE_CURRENT_LIST_DIR}/export_xvfb_test.cpp)
