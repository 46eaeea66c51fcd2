# Host start-up and the desktop executable.
# The start-up rules (slot, connection policy, fatal stop) apart from what they start.
velm_module(startup_rules
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/relay_binding.cpp
    ${CMAKE_CURRENT_LIST_DIR}/connection_policy.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fatal.cpp
  LIBS velm::app_context)
velm_module(startup
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/run_host.cpp
  LIBS velm::startup_rules velm::app_context velm::setup velm::commands velm::relay_config velm::window_events
       velm::platform)

# The binding written into the slot: empty without a relay host.
if(VELM_RELAY_HOST STREQUAL "")
  set(VELM_RELAY_BINDING "")
else()
  set(VELM_RELAY_BINDING "wss://${VELM_RELAY_HOST}/relay")
endif()

add_executable(velm ${CMAKE_CURRENT_LIST_DIR}/entry.cpp)
target_compile_options(velm PRIVATE ${VELM_WARNINGS})
target_compile_definitions(velm PRIVATE
  VELM_RELAY_BINDING="${VELM_RELAY_BINDING}" VELM_GATEWAY_ORIGIN="${VELM_GATEWAY_ORIGIN}")
target_link_libraries(velm PRIVATE velm::startup velm::app_context_data)
set_target_properties(velm PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The assistance host program beside the executable ("assistance/bun.exe" and its script), where
# the host starts it from. Bun comes with the assistance folder's own dependencies.
set(VELM_ASSISTANCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/../assistance)
file(GLOB VELM_ASSISTANCE_SOURCES ${VELM_ASSISTANCE_DIR}/src/*.js)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/assistance/native-assistance.mjs
  COMMAND ${VELM_ASSISTANCE_DIR}/node_modules/bun/bin/bun.exe --no-env-file --no-install build.mjs
          ${CMAKE_BINARY_DIR}/assistance
  WORKING_DIRECTORY ${VELM_ASSISTANCE_DIR}
  DEPENDS ${VELM_ASSISTANCE_SOURCES} ${VELM_ASSISTANCE_DIR}/build.mjs ${VELM_SETTINGS_FILE}
  COMMENT "Bundling the assistance host program")
add_custom_target(velm_assistance_program ALL DEPENDS ${CMAKE_BINARY_DIR}/assistance/native-assistance.mjs)
