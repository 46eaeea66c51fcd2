// The one request target that upgrades: "/relay/" followed by a room of 43 base64url characters.
#pragma once

#include <optional>
#include <string_view>

namespace velm::relay {

inline constexpr std::string_view room_prefix = "/relay/";
inline constexpr std::size_t room_length = 43;  // 32 random bytes in base64url

// The room named by `target`, or nothing: no query, no further segment, nothing escaped.
std::optional<std::string_view> room_from_target(std::string_view target);

}  // namespace velm::relay
