// The webview side of downloads (see downloads.hpp): internal to the GTK backend.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <string>

namespace velm::platform::downloads {

/// Takes every download of `context`: own-origin ones land in the user's download folder under a
/// free name; any other is cancelled. `failed` hears of each own-origin one that did not land, by
/// the name it was to have. Main thread, once per context.
void watch_downloads(WebKitWebContext* context, std::function<void(const std::string& name)> failed);

/// Runs the main loop until every download has landed or failed, at most `deadline`. Main thread,
/// after the windows went.
void settle(std::chrono::milliseconds deadline);

/// Removes the temporary file of every download that neither landed nor failed. The webview
/// reports nothing when its network process dies during a download; such a download stays
/// pending until the program ends, and then leaves nothing behind. Main thread, at teardown.
void discard_unfinished();

}  // namespace velm::platform::downloads
