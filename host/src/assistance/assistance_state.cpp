#include "assistance/assistance_state.hpp"

namespace velm::assistance {

std::uint64_t HostChangeWatch::current() const {
  std::lock_guard guard(lock_);
  return count_;
}

void HostChangeWatch::increment() {
  {
    std::lock_guard guard(lock_);
    ++count_;
  }
  changed_.notify_all();
}

std::uint64_t HostChangeWatch::wait_change(std::uint64_t seen) {
  std::unique_lock guard(lock_);
  changed_.wait(guard, [&] { return count_ != seen; });
  return count_;
}

AssistanceHostSlot::AssistanceHostSlot(std::optional<LaunchFolders> folders)
    : launch_folders(std::move(folders)),
      state(launch_folders ? AssistanceHostState{host_state::Idle{}} : AssistanceHostState{host_state::Unavailable{}}) {}

std::shared_ptr<AssistanceState> make_assistance_state(const std::optional<std::string>& resource_folder,
                                                       const std::optional<std::string>& app_data_folder) {
  std::optional<LaunchFolders> folders;
  if (resource_folder && !resource_folder->empty() && app_data_folder && !app_data_folder->empty())
    folders = LaunchFolders{*resource_folder, *app_data_folder};
  return std::make_shared<AssistanceState>(std::move(folders));
}

std::string_view state_name(const AssistanceHostState& state) {
  struct namer {
    std::string_view operator()(const host_state::Idle&) const { return "idle"; }
    std::string_view operator()(const host_state::Starting&) const { return "starting"; }
    std::string_view operator()(const host_state::Running&) const { return "running"; }
    std::string_view operator()(const host_state::Ended&) const { return "ended"; }
    std::string_view operator()(const host_state::Unavailable&) const { return "unavailable"; }
  };
  return std::visit(namer{}, state);
}

}  // namespace velm::assistance
