// The five copy commands on the dispatcher: copy_choose, copy_permission, copy_forget and
// copy_write as tasks, copy_cancel inline on the main thread. Their file work runs on the run
// time's blocking pool; no task thread waits on the disk or on the folder picker.
//
// Failure codes: those of copy_grants.hpp and copy_writes.hpp; a blocking job that fails
// unexpectedly answers VELM_COPY_PERMISSION (choose, permission, forget) or
// VELM_COPY_READBACK_FAILED (write). Arguments of the wrong type get the bridge's own texts.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/dispatch_command.hpp"
#include "copies/copy_store.hpp"
#include "copies/copy_writes.hpp"

namespace velm::copies {

/// What the copy commands need from the desktop: the caller's current address, the folder picker
/// and the monotonic clock. The desktop build forwards to the platform; tests put a fake here.
class copy_host {
 public:
  virtual ~copy_host() = default;
  /// The address of the page window `label` shows now; nullopt when it cannot be read. Any thread.
  virtual std::optional<std::string> current_url(std::string_view label) = 0;
  /// Opens the folder picker over window `label` and returns at once; `done` runs once, on any
  /// thread, with the chosen folder or nullopt when none was chosen.
  virtual void choose_folder(std::string_view label, std::function<void(std::optional<std::string>)> done) = 0;
  virtual std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }
};

/// Routes the five copy commands to `store`. Answers false when the dispatcher refused a name.
bool route_copy_commands(commands::dispatcher& dispatcher, std::shared_ptr<CopyStore> store,
                         std::shared_ptr<copy_host> host, write_hooks hooks = {});

}  // namespace velm::copies
