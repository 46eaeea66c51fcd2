// Reading a command's argument object, with the bridge's own refusal texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velm::commands {

/// A value read from the arguments, or the argument error text the caller is refused with.
template <class T>
struct argument {
  std::optional<T> value;
  std::string error;
  explicit operator bool() const { return value.has_value(); }
};

/// The argument object of one call. Reading refuses anything but one JSON object, and an object
/// holding a key twice at any depth (the default parser would silently keep the last one).
class arguments {
 public:
  static argument<arguments> read(std::string_view command, std::string_view json);

  /// The key's JSON boolean; a missing key or another type is refused.
  argument<bool> boolean(std::string_view key) const;
  /// The key's JSON text; a missing key or another type is refused.
  argument<std::string> text(std::string_view key) const;
  /// The key's JSON text, or nothing when the key is missing or null; another type is refused.
  argument<std::optional<std::string>> optional_text(std::string_view key) const;
  /// The key's JSON boolean, or nothing when the key is missing or null; another type is refused.
  argument<std::optional<bool>> optional_boolean(std::string_view key) const;

 private:
  arguments(std::string command, nlohmann::json object) : command_(std::move(command)), object_(std::move(object)) {}
  std::string refusal(std::string_view key, std::string_view reason) const;

  std::string command_;
  nlohmann::json object_;
};

}  // namespace velm::commands
