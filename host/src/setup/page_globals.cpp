/*
 * Builds the script by appending one property definition after another to a single string.
 */
#include "setup/page_globals.hpp"

namespace velm::setup {
namespace {

// The value goes in as raw JavaScript: strings must come through quoted(), while true and false go
// in bare.
void define(std::string& script, std::string_view name, std::string_view value) {
  if (!script.empty()) script += ' ';
  script += "Object.defineProperty(globalThis, '";
  script += name;
  script += "', { value: ";
  script += value;
  script += ", writable: false, configurable: false });";
}

// Escapes nothing, so the text must hold no quote, backslash or line break.
std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

std::string page_globals_script(std::string_view release_id, std::string_view relay_binding, bool copies) {
  std::string script;
  define(script, "__VELM_PACKAGED_RELEASE__", quoted(release_id));
  define(script, "__VELM_NATIVE_RELAY__", quoted(relay_binding));
  define(script, "__VELM_NATIVE_ASSISTANCE__", "'desktop'");
  define(script, "__VELM_NATIVE_COPIES__", copies ? "true" : "false");
  define(script, "__VELM_NATIVE_EXPORT__", "false");
  return script;
}

}  // namespace velm::setup
