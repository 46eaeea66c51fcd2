// Native save protocol, host side: decoding one request of `file_export_request`.
//
// Requests (the body is the JSON text of one object; every named field is required and
// present once; other keys are ignored):
//
//   action    record   fields
//   "begin"   Begin    requestId (text), filename (text), mimeType (text), bytes (uint), sha256 (text)
//   "append"  Append   requestId (text), offset (uint), data (text, padded standard base64)
//   "finish"  Request  requestId (text)
//   "cancel"  Request  requestId (text)
//
// No save operation stands behind the decoder yet: the command validates and then refuses
// every call with VELM_FILE_EXPORT_FAILED, keeps no state and writes no file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velm::file_exports {

/// The one code of this module: every refusal, and for now every answer.
inline constexpr std::string_view file_export_failed = "VELM_FILE_EXPORT_FAILED";

inline constexpr std::size_t max_body_bytes = 350'000;
inline constexpr std::size_t max_filename_bytes = 160;
inline constexpr std::size_t max_mime_type_bytes = 100;
inline constexpr std::uint64_t max_file_bytes = 134'217'728;
inline constexpr std::size_t max_slice_bytes = 262'144;

struct Begin {
  std::string request_id;
  std::string filename;
  std::string mime_type;
  std::uint64_t bytes = 0;
  std::string sha256;
};

struct Append {
  std::string request_id;
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> data;  // the decoded slice
};

struct Request {
  std::string request_id;
};

enum class Operation { begin_export, append_export, finish_export, cancel_export };

struct ExportRequest {
  Operation operation;
  std::variant<Begin, Append, Request> fields;
};

/// The command `file_export_request` once its two text arguments are read, run as a task. The
/// caller must be the window "main" showing a page at the own origin; the request is then decoded.
/// Answers the `saved` flag of {saved} on the protocol's success path, or nothing, meaning
/// VELM_FILE_EXPORT_FAILED. No save operation stands behind the decoder yet, so every call answers
/// nothing, after a refused decoding and an accepted one alike.
std::optional<bool> file_export_request(std::string_view window_label, std::string_view page_url,
                                        std::string_view action, std::string_view body);

/// Decodes and validates one request. Answers nothing (meaning VELM_FILE_EXPORT_FAILED) when the
/// action is unknown, the body is above 350000 bytes, is not exactly one JSON object holding the
/// action's record (a named field repeated, missing or of the wrong type included), or a field
/// breaks its rule.
std::optional<ExportRequest> decode_export_request(std::string_view action, std::string_view body);

/// Exactly 36 characters: lowercase hex digits, "-" at 8, 13, 18, 23, "4" at 14, one of 8 9 a b at 19.
bool is_lowercase_uuid_v4(std::string_view text);

/// True when the name ends, byte for byte, with one of the ten allowed endings.
bool has_allowed_extension(std::string_view name);

/// True when a file name may be offered for a native save: 1 to 160 bytes of UTF-8, not starting or
/// ending with Unicode White_Space, not ending with ".", no "..", no forbidden character, an
/// allowed ending.
bool is_acceptable_filename(std::string_view name);

/// Strict standard base64 with its "=" fill: answers nothing for any other alphabet, a missing or
/// misplaced fill, or unused low bits that are not zero.
std::optional<std::vector<std::uint8_t>> decode_padded_base64(std::string_view text);

}  // namespace velm::file_exports
