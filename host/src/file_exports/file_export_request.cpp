#include "file_exports/file_export_request.hpp"

#include "platform/platform.hpp"

namespace velm::file_exports {

std::optional<bool> file_export_request(std::string_view window_label, std::string_view page_url,
                                        std::string_view action, std::string_view body) {
  // An unreadable page address arrives empty and fails the origin test like any other.
  if (window_label != "main" || !platform::is_own_origin_url(page_url)) return std::nullopt;
  if (!decode_export_request(action, body)) return std::nullopt;
  // Nothing collects a begun file yet: an accepted request is refused too, and nothing is kept.
  return std::nullopt;
}

}  // namespace velm::file_exports
