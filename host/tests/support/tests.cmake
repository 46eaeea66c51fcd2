# The desktop driver every display test and the start-up benchmark share.
add_library(velm_test_driver STATIC ${CMAKE_CURRENT_LIST_DIR}/desktop_driver.cpp)
target_compile_options(velm_test_driver PRIVATE ${VELM_WARNINGS})
target_include_directories(velm_test_driver PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(velm_test_driver PUBLIC nlohmann_json::nlohmann_json Threads::Threads)
target_compile_definitions(velm_test_driver PRIVATE VELM_HOST_UNDER_TEST="$<TARGET_FILE:velm_host_without_relay>")
