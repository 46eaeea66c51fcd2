// A host program built with another slot or policy, to prove each start-up failure is fatal.
//   VELM_TEST_SLOT: the whole slot text
//   VELM_TEST_POLICY_CASE (optional): replaces the built policy (cases below); VELM_TEST_NO_POLICY
//   removes it
//   VELM_TEST_CONTEXT_FAILS (optional): the context build throws
#include <stdexcept>
#include <string>

#include "startup/startup.hpp"

extern "C" {
[[gnu::used]] const char velm_test_slot[] = VELM_TEST_SLOT;
}

int main() {
  velm::startup::host_build build;
  build.slot = velm::startup::opaque_slot(velm_test_slot, sizeof velm_test_slot - 1);
  build.build_context = [] {
#ifdef VELM_TEST_CONTEXT_FAILS
    throw std::runtime_error("context build failed for the test");
#endif
    velm::app_context::context ctx = velm::app_context::build_context();
#if defined(VELM_TEST_NO_POLICY)
    ctx.policy.reset();
#elif defined(VELM_TEST_POLICY_CASE)
    const std::string connect = std::string("connect-src 'self' ") + VELM_GATEWAY_ORIGIN;
    const std::string cases[] = {
        "default-src 'self'; script-src 'self'",                           // 0: no connect-src
        "default-src 'self'; " + connect + " https://other.example",       // 1: an extra source
        "default-src 'self'; " + connect + "; " + connect,                 // 2: a second connect-src
    };
    ctx.policy = cases[VELM_TEST_POLICY_CASE];
#endif
    return ctx;
  };
  build.expected_connect_src = std::string("connect-src 'self' ") + VELM_GATEWAY_ORIGIN;
  velm::startup::run_host(build);
}
