// The page-globals script: what the packaged page learns about its host before any of its own
// scripts runs. Five read-only, non-configurable properties of the global object, in this order:
//
//   __VELM_PACKAGED_RELEASE__  'release id'   64 lowercase hex digits of the embedded /release.json
//   __VELM_NATIVE_RELAY__      'relay URL'    '' when no relay is bound
//   __VELM_NATIVE_ASSISTANCE__ 'desktop'
//   __VELM_NATIVE_COPIES__     true | false   whether the copy-grant store exists
//   __VELM_NATIVE_EXPORT__     false          files always leave through the webview's download
#pragma once

#include <string>
#include <string_view>

namespace velm::setup {

/// The script text: five statements separated by one space. The relay binding is inserted as it
/// is: start-up admits only bindings made of letters, digits and "-.:/[]", which need no escaping.
std::string page_globals_script(std::string_view release_id, std::string_view relay_binding, bool copies);

}  // namespace velm::setup
