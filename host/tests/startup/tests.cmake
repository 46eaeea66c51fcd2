velm_add_test(startup_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup_test.cpp
  LIBS velm::startup_rules)

# Host programs with other slots and policies; each must stop at start-up.
set(VELM_FATAL_DIR ${CMAKE_BINARY_DIR}/fatal_hosts)
set(velm_fatal_programs)
function(velm_fatal_host name slot)
  add_executable(${name} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/fatal_host.cpp)
  target_compile_definitions(${name} PRIVATE VELM_TEST_SLOT="${slot}" VELM_GATEWAY_ORIGIN="${VELM_GATEWAY_ORIGIN}" ${ARGN})
  target_link_libraries(${name} PRIVATE velm::startup velm::app_context_data)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VELM_FATAL_DIR})
  set(velm_fatal_programs ${velm_fatal_programs} ${name} PARENT_SCOPE)
endfunction()

set(prefix "VELM_NATIVE_RELAY_BINDING=")
set(suffix "|END_VELM_NATIVE_RELAY_BINDING|")
set(good "wss://relay.example/relay")
velm_fatal_host(fatal_slot_overlapping "VELM_NATIVE_RELAY_BINDING=END_VELM_NATIVE_RELAY_BINDING|")
velm_fatal_host(fatal_slot_no_suffix "${prefix}${good}")
velm_fatal_host(fatal_binding_no_scheme "${prefix}ws://relay.example/relay${suffix}")
velm_fatal_host(fatal_binding_extra_slash "${prefix}${good}/${suffix}")
velm_fatal_host(fatal_binding_empty_host "${prefix}wss:///relay${suffix}")
velm_fatal_host(fatal_binding_upper_case "${prefix}wss://Relay.example/relay${suffix}")
velm_fatal_host(fatal_binding_user "${prefix}wss://me@relay.example/relay${suffix}")
velm_fatal_host(fatal_no_policy "${prefix}${good}${suffix}" VELM_TEST_NO_POLICY)
velm_fatal_host(fatal_policy_no_connect "${prefix}${good}${suffix}" VELM_TEST_POLICY_CASE=0)
velm_fatal_host(fatal_policy_extra_source "${prefix}${good}${suffix}" VELM_TEST_POLICY_CASE=1)
velm_fatal_host(fatal_policy_second_connect "${prefix}${good}${suffix}" VELM_TEST_POLICY_CASE=2)
velm_fatal_host(fatal_context_fails "${prefix}${suffix}" VELM_TEST_CONTEXT_FAILS)
# A well-formed host without a display: the one failure after the checks, still before any window.
velm_fatal_host(fatal_no_display "${prefix}${good}${suffix}")

velm_add_test(startup_fatal_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fatal_test.cpp
  LIBS)
target_compile_definitions(startup_fatal_test PRIVATE VELM_FATAL_DIR="${VELM_FATAL_DIR}")
add_dependencies(startup_fatal_test ${velm_fatal_programs})

# The shipped executable carries the slot with the configured binding, once.
add_test(NAME velm_relay_slot
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:velm>
          "-DSLOT=VELM_NATIVE_RELAY_BINDING=${VELM_RELAY_BINDING}|END_VELM_NATIVE_RELAY_BINDING|"
          -P ${CMAKE_CURRENT_LIST_DIR}/check_slot.cmake)
