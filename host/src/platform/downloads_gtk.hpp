// The webview side of downloads (see downloads.hpp): internal to the GTK backend.
#pragma once

#include <webkit2/webkit2.h>

namespace velm::platform::downloads {

/// Takes every download of `context`: own-origin ones land in the user's download folder under a
/// free name; any other is cancelled. Main thread, once per context.
void watch_downloads(WebKitWebContext* context);

/// Removes the temporary file of every download that neither landed nor failed. The webview
/// reports nothing when its network process dies during a download; such a download stays
/// pending until the program ends, and then leaves nothing behind. Main thread, at teardown.
void discard_unfinished();

}  // namespace velm::platform::downloads
