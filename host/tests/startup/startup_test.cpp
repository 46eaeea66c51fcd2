/*
 * Checks two pure steps of the start-up: cutting the relay binding out of its marked slot, and
 * adding that binding to the page's connection policy. Both are strict by design of the cases: a
 * slot must begin and end with its markers to the byte, and the policy must hold the expected
 * directive once, in its exact spelling. The tables pair each input with its full result,
 * including the error text of a refused policy.
 */
#include "startup/startup.hpp"

#include <gtest/gtest.h>

namespace su = velm::startup;

namespace {
// Wraps a binding in the two markers, using the same constants as the code under test.
std::string slot(std::string_view binding) {
  return std::string(su::slot_prefix) + std::string(binding) + std::string(su::slot_suffix);
}
}  // namespace

// The binding is whatever lies between a leading prefix and a trailing suffix, so a bar inside it
// is kept. Both markers take 57 bytes together: 57 bytes give an empty binding, which still counts
// as present, while 56 cannot hold both and give nullopt.
TEST(RelaySlot, TakesTheBytesBetweenTheMarkers) {
  const std::string prefix(su::slot_prefix), suffix(su::slot_suffix);
  struct {
    const char* name;
    std::string slot;
    std::optional<std::string> binding;
  } cases[] = {
      {"only the two markers", prefix + suffix, ""},
      {"the shipped form", slot("wss://relay.velm.app:8443/relay"), "wss://relay.velm.app:8443/relay"},
      {"a binding holding a bar", slot("a|b"), "a|b"},
      {"56 bytes with overlapping markers", prefix + suffix.substr(1), std::nullopt},
      {"missing suffix", prefix + "wss://relay.example/relay", std::nullopt},
      {"suffix without its last bar", prefix + "x" + suffix.substr(0, suffix.size() - 1), std::nullopt},
      {"missing prefix", "wss://relay.example/relay" + suffix, std::nullopt},
      {"prefix in lower case", "velm_native_relay_binding=" + suffix, std::nullopt},
      {"shorter than the prefix", prefix.substr(0, 10), std::nullopt},
      {"empty", "", std::nullopt},
      {"trailing byte after the suffix", prefix + suffix + " ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto binding = su::binding_from_slot(c.slot);
    // Must be an ASSERT: it leaves the test on a mismatch, so the dereference of c.binding below
    // cannot meet an empty optional.
    ASSERT_EQ(binding.has_value(), c.binding.has_value());
    if (binding) {
      EXPECT_EQ(*binding, *c.binding);
    }
  }
  // Keeps the "56 bytes" row honest: if a marker changes length, this fails and the row needs a
  // new name.
  EXPECT_EQ((prefix + suffix.substr(1)).size(), 56u);
}

// The same address must come back, not a copy of the text. The length leaves out the terminating
// zero, hence sizeof minus one: 57 for a slot with an empty binding.
TEST(RelaySlot, OpaqueReadKeepsAddressAndLength) {
  static const char text[] = "VELM_NATIVE_RELAY_BINDING=|END_VELM_NATIVE_RELAY_BINDING|";
  auto read = su::opaque_slot(text, sizeof text - 1);
  EXPECT_EQ(read.data(), text);
  EXPECT_EQ(read.size(), 57u);
}

TEST(ConnectionPolicy, RewritesTheOneExpectedDirective) {
  const std::string expected = "connect-src 'self' https://arweave.net";
  const std::string binding = "wss://relay.example/relay";
  const std::string added = expected + " " + binding + "/";
  struct {
    const char* name;
    std::string policy;
    bool ok;
    // Holds the rewritten policy when ok is true, and the error text otherwise.
    std::string text;
  } cases[] = {
      {"built policy", "default-src 'self'; " + expected + "; worker-src 'self'", true,
       "default-src 'self'; " + added + "; worker-src 'self'"},
      {"only connect-src", expected, true, added},
      {"spaces around semicolons normalised", "default-src 'self'  ;   " + expected + " ;worker-src 'self' ;", true,
       "default-src 'self'; " + added + "; worker-src 'self'"},
      {"empty parts dropped", ";; default-src 'self';;" + expected + ";", true, "default-src 'self'; " + added},
      {"tabs and line feeds trimmed", "\tdefault-src 'self'\n;\r\n" + expected + "\t", true,
       "default-src 'self'; " + added},
      {"Unicode spaces trimmed", "default-src 'self'\u00a0;\u3000" + expected + "\u2009", true,
       "default-src 'self'; " + added},
      {"inner spacing of other directives kept", "img-src  'self'   blob:; " + expected, true,
       "img-src  'self'   blob:; " + added},
      {"extra source", "default-src 'self'; " + expected + " https://other.example", false,
       "Unexpected native connection policy"},
      {"different spacing inside", "connect-src  'self' https://arweave.net", false,
       "Unexpected native connection policy"},
      {"gateway with a trailing slash", expected + "/", false, "Unexpected native connection policy"},
      {"second connect-src", expected + "; " + expected, false, "Unexpected native connection policy"},
      {"second, different connect-src", expected + "; connect-src 'none'", false,
       "Unexpected native connection policy"},
      {"bare connect-src name", "connect-src", false, "Unexpected native connection policy"},
      {"no connect-src", "default-src 'self'; worker-src 'self'", false, "Missing native connection policy"},
      {"a longer name is not connect-src", "connect-src-elem 'self'", false, "Missing native connection policy"},
      {"empty policy", "", false, "Missing native connection policy"},
  };
  // Directives are trimmed, empty ones dropped and the rest joined by "; " with none at the end,
  // so ";; a;;b;" becomes "a; b". Spacing inside a directive is kept, which is why a doubled space
  // in connect-src is "Unexpected". "Missing" is for a policy where no directive has exactly that
  // name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rewritten = su::rewrite_connect_src(c.policy, expected, binding);
    EXPECT_EQ(rewritten.ok, c.ok);
    EXPECT_EQ(rewritten.text, c.text);
  }
}
