# The crash rounds of `make soak`: built with the other display tests, never registered with CTest.
add_executable(crash_rounds ${CMAKE_CURRENT_LIST_DIR}/crash_rounds.cpp)
target_compile_options(crash_rounds PRIVATE ${VELM_WARNINGS})
target_link_libraries(crash_rounds PRIVATE velm_test_driver GTest::gtest GTest::gtest_main)
add_dependencies(crash_rounds velm_host_without_relay)
