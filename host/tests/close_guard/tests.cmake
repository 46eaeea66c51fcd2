# The guarded close in the real host under Xvfb and openbox (window-manager closes).
velm_add_display_test(close_xvfb WM SOURCES ${CMAKE_CURRENT_LIST_DIR}/close_xvfb_test.cpp)
