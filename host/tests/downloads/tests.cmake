velm_add_test(download_names_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/download_names_test.cpp LIBS velm::platform_downloads)
