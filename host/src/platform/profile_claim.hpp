// The listening side of the profile claim (see claim_profile in platform.hpp): internal to the
// GTK backend.
#pragma once

#include <functional>

namespace velm::platform::profile_claim {

/// Once the profile is claimed: each request of a later program runs `present` on the main
/// thread. Main thread, after the toolkit started.
void listen(std::function<void()> present);

}  // namespace velm::platform::profile_claim
