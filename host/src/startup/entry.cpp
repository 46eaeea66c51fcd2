// The program entry of the desktop host.
#include <string>

#include "startup/startup.hpp"

// The relay binding slot: prefix, binding, suffix, in the read-only data of the executable, where a
// release step may find it by its markers.
#define VELM_SLOT_TEXT "VELM_NATIVE_RELAY_BINDING=" VELM_RELAY_BINDING "|END_VELM_NATIVE_RELAY_BINDING|"
extern "C" {
[[gnu::used]] const char velm_relay_binding_slot[] = VELM_SLOT_TEXT;
}

namespace {
constexpr std::size_t slot_length = sizeof(VELM_SLOT_TEXT) - 1;

[[noreturn]] void run_host() {
  velm::startup::host_build build;
  build.slot = velm::startup::opaque_slot(velm_relay_binding_slot, slot_length);
  build.build_context = velm::app_context::build_context;
  build.expected_connect_src = std::string("connect-src 'self' ") + VELM_GATEWAY_ORIGIN;
  velm::startup::run_host(build);
}
}  // namespace

int main() { run_host(); }
