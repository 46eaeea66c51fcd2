velm_add_test(copies_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/copy_store_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/copy_grants_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/copy_commands_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/copy_crash_test.cpp
  LIBS velm::copies)

# The copy commands in the real host: the folder chooser driven with keys under openbox.
velm_add_display_test(copies_xvfb WM SOURCES ${CMAKE_CURRENT_LIST_DIR}/copies_xvfb_test.cpp)
