add_executable(fake_assistance_program ${CMAKE_CURRENT_LIST_DIR}/fake_program.cpp)
target_link_libraries(fake_assistance_program PRIVATE nlohmann_json::nlohmann_json Threads::Threads)

velm_add_test(assistance_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/assistance_state_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/assistance_values_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/assistance_host_test.cpp
  LIBS velm::assistance)
target_compile_definitions(assistance_test PRIVATE
  VELM_FAKE_PROGRAM="$<TARGET_FILE:fake_assistance_program>"
  VELM_URL_ORACLE="${CMAKE_CURRENT_LIST_DIR}/url_oracle.mjs")
add_dependencies(assistance_test fake_assistance_program)
