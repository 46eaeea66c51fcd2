// Reading a command's argument object, with the bridge's own refusal texts.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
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
/// holding a key twice at any depth (the general parser would silently keep the last one).
class arguments {
 public:
  static argument<arguments> read(std::string_view command, std::string_view json);
  /// `read`, keeping `json`: a long text without escapes is then not copied out of it (a copy
  /// write carries 44 MB of text) and is seen through `text_view`.
  static argument<arguments> read_owned(std::string_view command, std::string json);

  /// The key's JSON boolean; a missing key or another type is refused.
  argument<bool> boolean(std::string_view key) const;
  /// The key's JSON text; a missing key or another type is refused.
  argument<std::string> text(std::string_view key) const;
  /// `text` without a copy: the view lives as long as these arguments.
  argument<std::string_view> text_view(std::string_view key) const;
  /// The key's JSON integer from 0 to 255; a missing key, another type (a fraction included) or a
  /// value out of range is refused.
  argument<std::uint8_t> u8(std::string_view key) const;
  /// The key's JSON text, or nothing when the key is missing or null; another type is refused.
  argument<std::optional<std::string>> optional_text(std::string_view key) const;
  /// The key's JSON boolean, or nothing when the key is missing or null; another type is refused.
  argument<std::optional<bool>> optional_boolean(std::string_view key) const;

 private:
  arguments(std::string command, nlohmann::json object) : command_(std::move(command)), object_(std::move(object)) {}
  static argument<arguments> read_from(std::string_view command, std::shared_ptr<const std::string> owned,
                                       std::string_view json);
  std::string refusal(std::string_view key, std::string_view reason) const;
  std::string text_refusal(std::string_view key) const;

  std::string command_;
  nlohmann::json object_;
  /// The texts left in `source_` (their values in `object_` are empty), by top-level key.
  std::shared_ptr<const std::string> source_;
  std::map<std::string, std::string_view, std::less<>> long_texts_;
};

}  // namespace velm::commands
