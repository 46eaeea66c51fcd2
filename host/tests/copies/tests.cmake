velm_add_test(copies_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/copy_store_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/copy_grants_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/copy_commands_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/copy_crash_test.cpp
  LIBS velm::copies)

# The copy commands in the real host: the folder chooser driven with keys under openbox.
velm_add_display_test(copies_xvfb WM SOURCES ${CMAKE_CURRENT_LIST_DIR}/copies_xvfb_test.cpp)

# The copy write benchmark (make bench), placed with the other benchmarks in bench/.
add_executable(velm_copy_write_bench ${CMAKE_CURRENT_LIST_DIR}/copy_write_bench.cpp)
target_compile_options(velm_copy_write_bench PRIVATE ${VELM_WARNINGS})
target_link_libraries(velm_copy_write_bench PRIVATE velm::copies)
set_target_properties(velm_copy_write_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench
                                                       OUTPUT_NAME copy_write)

# Automatic copies from the workshop's copies panel, opened by the layout-only reader of the format.
velm_add_display_test(automatic_copies_xvfb WM SOURCES ${CMAKE_CURRENT_LIST_DIR}/automatic_copies_xvfb_test.cpp
  DEFINITIONS VELM_COPY_READER="${CMAKE_CURRENT_LIST_DIR}/../../../web/src/copies/fixtures/copyFiles.mjs")

# The page-side steps of one automatic copy in WebKitGTK (make bench), run under a display of its own.
add_executable(velm_automatic_copy_page_bench ${CMAKE_CURRENT_LIST_DIR}/automatic_copy_page_bench.cpp)
target_compile_options(velm_automatic_copy_page_bench PRIVATE ${VELM_WARNINGS})
target_link_libraries(velm_automatic_copy_page_bench PRIVATE velm_test_driver)
add_dependencies(velm_automatic_copy_page_bench velm_host_without_relay)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/bench/automatic_copy_page
  CONTENT "#!/bin/sh\nexec ${VELM_DISPLAY_RUNNER} $<TARGET_FILE:velm_automatic_copy_page_bench>\n"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
