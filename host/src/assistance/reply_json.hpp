// The page's answer to an assistance request: the host's status and its reply body as one JSON text.
#pragma once

#include <optional>
#include <string>

namespace velm::assistance {

/// {"status":…,"contentType":"application/json","body":<body as a JSON string>}, or the form with a
/// null type and an empty body when there is none. `body` must be UTF-8 (the reply reader checks it);
/// it is escaped inside its own buffer when that has the room, so a reply of megabytes is not copied.
std::string result_json(long status, std::optional<std::string> body);

}  // namespace velm::assistance
