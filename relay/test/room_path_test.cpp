/*
 * Checks which request targets yield a room name. Matching is exact: a target with anything
 * before, after or inside the expected form gives no room, and a match gives back the name without
 * its prefix.
 */
#include "room_path.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velm::relay {
namespace {

// Mixes both letter cases, digits, "-" and "_", so one accepted row covers each kind of character
// allowed.
const std::string room = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_AbCdE";

TEST(RoomPath, OnlyTheRelayPrefixAndFortyThreeBase64UrlCharacters) {
  ASSERT_EQ(room.size(), 43u);
  struct test_case {
    const char* name;
    std::string target;
    bool upgrades;
  };
  // Many bad rows keep the length at 43, so that the character alone decides: substr(3) leaves 40,
  // and "%41" brings it back to 43. The NUL is added as a counted string because a literal would
  // end there.
  const test_case cases[] = {
      {"43 characters", "/relay/" + room, true},
      {"42 characters", "/relay/" + room.substr(1), false},
      {"44 characters", "/relay/" + room + "A", false},
      {"extra segment", "/relay/" + room + "/x", false},
      {"query", "/relay/" + room + "?a", false},
      {"empty query", "/relay/" + room.substr(1) + "?", false},
      {"fragment", "/relay/" + room.substr(1) + "#", false},
      {"plus", "/relay/" + room.substr(1) + "+", false},
      {"slash inside", "/relay/" + room.substr(0, 20) + "/" + room.substr(21), false},
      {"percent escape", "/relay/" + room.substr(3) + "%41", false},
      {"upper-case prefix", "/Relay/" + room, false},
      {"no leading slash", "relay/" + room, false},
      {"absolute form", "http://h/relay/" + room, false},
      {"prefix only", "/relay/", false},
      {"NUL inside", "/relay/" + room.substr(1) + std::string(1, '\0'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto found = room_from_target(c.target);
    EXPECT_EQ(found.has_value(), c.upgrades);
    if (found) {
      EXPECT_EQ(*found, room);
    }
  }
}

}  // namespace
}  // namespace velm::relay
