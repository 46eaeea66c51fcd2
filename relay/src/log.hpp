// One line per event on standard error. Lines carry counts and close reasons only: never a room,
// a request target, a peer address or a frame byte.
#pragma once

#include <string_view>

namespace velm::relay {

void log_line(std::string_view text);

}  // namespace velm::relay
