#include "commands/arguments.hpp"

#include <set>
#include <vector>

namespace velm::commands {

argument<arguments> arguments::read(std::string_view command, std::string_view json) {
  std::vector<std::set<std::string>> open_objects;
  std::optional<std::string> repeated;
  const nlohmann::json::parser_callback_t watch = [&](int, nlohmann::json::parse_event_t event,
                                                      nlohmann::json& parsed) {
    using event_t = nlohmann::json::parse_event_t;
    if (event == event_t::object_start) {
      open_objects.emplace_back();
    } else if (event == event_t::object_end) {
      if (!open_objects.empty()) open_objects.pop_back();
    } else if (event == event_t::key && !open_objects.empty()) {
      const auto& key = parsed.get_ref<const std::string&>();
      if (!open_objects.back().insert(key).second && !repeated) repeated = key;
    }
    return true;
  };
  argument<arguments> out;
  // The parser would skip a byte order mark silently; it is not JSON white space.
  constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
  const bool marked = json.substr(0, byte_order_mark.size()) == byte_order_mark;
  nlohmann::json object = marked ? nlohmann::json(nlohmann::json::value_t::discarded)
                                 : nlohmann::json::parse(json.begin(), json.end(), watch, false);
  if (object.is_discarded() || !object.is_object()) {
    out.error = "invalid args for command `" + std::string(command) + "`: expected an object";
    return out;
  }
  if (repeated) {
    out.error = "invalid args `" + *repeated + "` for command `" + std::string(command) +
                "`: duplicate field `" + *repeated + "`";
    return out;
  }
  out.value = arguments(std::string(command), std::move(object));
  return out;
}

std::string arguments::refusal(std::string_view key, std::string_view reason) const {
  return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(reason);
}

argument<bool> arguments::boolean(std::string_view key) const {
  argument<bool> out;
  const auto found = object_.find(key);
  if (found == object_.end())
    out.error = refusal(key, "command " + command_ + " missing required key " + std::string(key));
  else if (!found->is_boolean())
    out.error = refusal(key, "invalid type: " + std::string(found->type_name()) + ", expected a boolean");
  else
    out.value = found->get<bool>();
  return out;
}

argument<std::string> arguments::text(std::string_view key) const {
  argument<std::string> out;
  const auto found = object_.find(key);
  if (found == object_.end())
    out.error = refusal(key, "command " + command_ + " missing required key " + std::string(key));
  else if (!found->is_string())
    out.error = refusal(key, "invalid type: " + std::string(found->type_name()) + ", expected a string");
  else
    out.value = found->get<std::string>();
  return out;
}

namespace {

template <class T>
argument<std::optional<T>> optional_of(const nlohmann::json& object, std::string_view key, bool (nlohmann::json::*is)() const noexcept,
                                       const std::string& refused) {
  argument<std::optional<T>> out;
  const auto found = object.find(key);
  if (found == object.end() || found->is_null())
    out.value.emplace();
  else if (!((*found).*is)())
    out.error = refused + std::string(found->type_name());
  else
    out.value.emplace(found->get<T>());
  return out;
}

}  // namespace

argument<std::optional<std::string>> arguments::optional_text(std::string_view key) const {
  auto out = optional_of<std::string>(object_, key, &nlohmann::json::is_string, refusal(key, "invalid type: "));
  if (!out) out.error += ", expected a string";
  return out;
}

argument<std::optional<bool>> arguments::optional_boolean(std::string_view key) const {
  auto out = optional_of<bool>(object_, key, &nlohmann::json::is_boolean, refusal(key, "invalid type: "));
  if (!out) out.error += ", expected a boolean";
  return out;
}

}  // namespace velm::commands
