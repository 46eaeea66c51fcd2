add_executable(platform_test ${CMAKE_CURRENT_LIST_DIR}/platform_test.cpp)
target_compile_options(platform_test PRIVATE ${VELM_WARNINGS})
target_link_libraries(platform_test PRIVATE velm::platform GTest::gtest GTest::gtest_main)
gtest_discover_tests(platform_test DISCOVERY_TIMEOUT 30)

# The platform under a display and a window manager (full screen needs one).
velm_add_display_test(platform_xvfb WM OWN_MAIN
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/platform_xvfb_test.cpp
  LIBS velm::platform)

# The fence: only the platform compiles with GTK's and WebKit's headers. A module above it that
# includes one must fail to compile, for want of the header and nothing else.
add_executable(velm_fence_probe EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/fence_probe.cpp)
target_link_libraries(velm_fence_probe PRIVATE velm::setup velm::startup)
add_test(NAME platform_fence
  COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target velm_fence_probe)
set_tests_properties(platform_fence PROPERTIES
  PASS_REGULAR_EXPRESSION "fatal error: gtk/gtk\\.h: No such file or directory")

# Child processes and the secure random source (no display).
velm_add_test(process_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/process_test.cpp LIBS velm::platform_process)
