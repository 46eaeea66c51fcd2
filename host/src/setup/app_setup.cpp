#include "setup/app_setup.hpp"

#ifndef VELM_ASSISTANCE_ACCOUNT_HOST
#error "VELM_ASSISTANCE_ACCOUNT_HOST comes from config/settings.json through CMake"
#endif

#include <nlohmann/json.hpp>

#include "assistance/assistance_state.hpp"
#include "copies/copy_commands.hpp"
#include "copies/copy_store.hpp"
#include "recovery_reader/recovery_reader.hpp"
#include "setup/page_globals.hpp"
#include "setup/window_guards.hpp"

namespace velm::setup {
namespace {

/// The copy commands' view of the desktop: the window's address and its folder picker.
class desktop_copy_host final : public copies::copy_host {
 public:
  std::optional<std::string> current_url(std::string_view label) override {
    return platform::window_url(std::string(label));
  }
  void choose_folder(std::string_view label, std::function<void(std::optional<std::string>)> done) override {
    platform::pick_folder_for(std::string(label), std::move(done));
  }
};

}  // namespace

platform::status app_setup(platform::app& app, setup_inputs inputs) {
  const auto app_data = platform::app_folder(platform::folder::config);

  // 1. Grant folder: any failure only turns native copies off.
  bool copies = false;
  if (auto store = copies::open_copy_store(app_data)) {
    copies = app.manage(store);
    if (copies && inputs.dispatcher)
      copies = copies::route_copy_commands(*inputs.dispatcher, std::move(store), std::make_shared<desktop_copy_host>());
  }

  // The kept reader is read from the resource folder, never from the embedded assets.
  if (inputs.dispatcher) recovery_reader::route_recovery_reader(*inputs.dispatcher, [] { return platform::resource_folder(); });

  // 2. Assistance state: Idle when both launch folders are known, else Unavailable.
  assistance::AssistanceSettings assistance_settings;
  assistance_settings.account_host = VELM_ASSISTANCE_ACCOUNT_HOST;
  assistance_settings.open_url = [](std::string_view url) { return platform::open_url(url); };
  auto assistance_state =
      assistance::make_assistance_state(platform::resource_folder(), app_data, std::move(assistance_settings));
  // The application's registry holds its lifetime: releasing it at the end stops the host.
  if (app.manage(std::make_shared<assistance::AssistanceLifetime>(assistance_state)) && inputs.assistance)
    inputs.assistance->bind(assistance_state);

  // 3. Page globals, ahead of the window's other start scripts.
  auto& scripts = inputs.window.init_scripts;
  scripts.insert(scripts.begin(), page_globals_script(inputs.release_id, inputs.relay_binding, copies));

  // 4. The main window; its page starts loading at once and may then call commands.
  inputs.window.on_navigation = allow_navigation;
  inputs.window.on_new_window = deny_new_window;
  platform::status error;
  if (!app.create_window(std::move(inputs.window), error))
    return error.ok() ? platform::status::failure("the main window could not be built") : error;
  return platform::status::success();
}

std::optional<std::string> release_id_of(std::string_view release_json) {
  const auto manifest = nlohmann::json::parse(release_json.begin(), release_json.end(), nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) return std::nullopt;
  const auto id = manifest.find("id");
  if (id == manifest.end() || !id->is_string()) return std::nullopt;
  const auto& text = id->get_ref<const std::string&>();
  if (text.size() != 64) return std::nullopt;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  return text;
}

}  // namespace velm::setup
