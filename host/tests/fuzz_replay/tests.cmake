# Every fuzz target replayed over its kept corpus and crash inputs, built with the host's own
# compiler and warnings and linked with the host's libraries; the fuzzing itself is `make fuzz`.
set(VELM_FUZZ_DIR ${CMAKE_CURRENT_SOURCE_DIR}/../fuzz)
include(${VELM_FUZZ_DIR}/targets.cmake)
foreach(target IN LISTS VELM_FUZZ_TARGETS)
  add_executable(fuzz_replay_${target} ${VELM_FUZZ_DIR}/targets/${target}.cpp ${CMAKE_CURRENT_LIST_DIR}/replay_main.cpp)
  target_include_directories(fuzz_replay_${target} PRIVATE ${VELM_FUZZ_DIR}/targets)
  target_compile_options(fuzz_replay_${target} PRIVATE ${VELM_WARNINGS})
  target_link_libraries(fuzz_replay_${target} PRIVATE ${VELM_FUZZ_MODULES_${target}} nlohmann_json::nlohmann_json OpenSSL::Crypto)
  add_test(NAME fuzz_replay_${target}
           COMMAND fuzz_replay_${target} ${VELM_FUZZ_DIR}/corpus/${target} ${VELM_FUZZ_DIR}/crashes/${target})
endforeach()
