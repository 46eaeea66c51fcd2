#include "copies/copy_store.hpp"

#include "platform/files.hpp"

namespace velm::copies {

std::shared_ptr<CopyStore> open_copy_store(const std::optional<std::string>& app_data_folder) {
  if (!app_data_folder || app_data_folder->empty()) return nullptr;
  const std::string folder = *app_data_folder + "/" + std::string(grant_folder_name);
  if (!platform::make_directories(folder)) return nullptr;
  // The folder's own entry, not what a link would lead to: a link is refused.
  if (platform::entry_kind_of(folder) != platform::entry_kind::directory) return nullptr;
  auto canonical = platform::canonical_path(folder);
  if (!canonical) return nullptr;
  return std::make_shared<CopyStore>(std::move(*canonical));
}

}  // namespace velm::copies
