#include "setup/window_guards.hpp"

namespace velm::setup {

platform::decision allow_navigation(const platform::navigation_request& request) {
  // The parsed scheme and host must agree with the URL text, which alone shows a port or a user.
  if (request.scheme != platform::own_scheme || request.host != platform::own_host) return platform::decision::refuse;
  return platform::is_own_origin_url(request.url) ? platform::decision::allow : platform::decision::refuse;
}

platform::decision deny_new_window(const platform::new_window_request&) { return platform::decision::refuse; }

}  // namespace velm::setup
