// The webview side of downloads (see downloads.hpp): internal to the GTK backend.
#pragma once

#include <webkit2/webkit2.h>

namespace velm::platform::downloads {

/// Takes every download of `context`: own-origin ones land in the user's download folder under a
/// free name; any other is cancelled. Main thread, once per context.
void watch_downloads(WebKitWebContext* context);

}  // namespace velm::platform::downloads
