# The guarded close of the main window: every close request goes through the page.
velm_module(window_events SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_events.cpp LIBS velm::platform)
