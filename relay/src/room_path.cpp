/*
 * Checks a request target by prefix, exact length and alphabet. The result is a view into the
 * caller's string, so it must not outlive that string.
 */
#include "room_path.hpp"

#include <algorithm>

namespace velm::relay {

std::optional<std::string_view> room_from_target(std::string_view target) {
  if (!target.starts_with(room_prefix)) return std::nullopt;
  std::string_view room = target.substr(room_prefix.size());
  auto base64url = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  };
  if (room.size() != room_length || !std::all_of(room.begin(), room.end(), base64url)) return std::nullopt;
  return room;
}

}  // namespace velm::relay
