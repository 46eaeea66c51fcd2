// The save request decoder. The first byte picks the action, the rest is the body. An accepted body
// must agree with a plain DOM reading of the same text, and the record written back as JSON must
// decode to the same record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "check.hpp"
#include "file_exports/file_export_request.hpp"

namespace fe = velm::file_exports;

namespace {

// Each pass packs up to three bytes into the top of a 24-bit value and emits four characters, with
// "=" where a byte is missing. The single byte 0x4D gives v = 0x4D0000, so indices 19 and 16, and
// the text "TQ==".
std::string base64(const std::vector<std::uint8_t>& bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (n > 1) v |= std::uint32_t{bytes[i + 1]} << 8;
    if (n > 2) v |= bytes[i + 2];
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += n > 1 ? alphabet[(v >> 6) & 63] : '=';
    out += n > 2 ? alphabet[v & 63] : '=';
  }
  return out;
}

// The keys match the member names looked up in the body, so the fuzz entry can compare field by
// field and also feed the dump back to the decoder. A record that is neither Begin nor Append must
// hold a Request, or std::get throws.
nlohmann::json record_json(const fe::ExportRequest& request) {
  if (const auto* begin = std::get_if<fe::Begin>(&request.fields))
    return {{"requestId", begin->request_id}, {"filename", begin->filename}, {"mimeType", begin->mime_type},
            {"bytes", begin->bytes}, {"sha256", begin->sha256}};
  if (const auto* append = std::get_if<fe::Append>(&request.fields))
    return {{"requestId", append->request_id}, {"offset", append->offset}, {"data", base64(append->data)}};
  return {{"requestId", std::get<fe::Request>(request.fields).request_id}};
}

// The JSON form carries no operation, so it is compared separately; otherwise two requests with
// equal fields but different operations would pass as the same.
bool same(const fe::ExportRequest& a, const fe::ExportRequest& b) {
  return a.operation == b.operation && record_json(a) == record_json(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr std::string_view actions[] = {"begin", "append", "finish", "cancel", "Begin", ""};
  // The remainder keeps the index inside the table of six: a first byte of 7 picks "append".
  const std::string_view action = actions[data[0] % std::size(actions)];
  // A one-byte input leaves an empty body, which still goes to the decoder.
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

  const auto decoded = fe::decode_export_request(action, body);
  if (!decoded) return 0;

  VELM_FUZZ_CHECK(body.size() <= fe::max_body_bytes, "a body past the limit was accepted");
  VELM_FUZZ_CHECK(body.substr(0, 3) != "\xEF\xBB\xBF", "a byte order mark was accepted");
  VELM_FUZZ_CHECK(body.find('\0') == std::string_view::npos, "a NUL byte was accepted (JSON has none)");
  // With exceptions off, a parse failure comes back as a discarded value, so that is checked
  // before any member is read.
  const auto dom = nlohmann::json::parse(body, nullptr, false);
  VELM_FUZZ_CHECK(!dom.is_discarded() && dom.is_object(), "accepted text is not one JSON object");
  const nlohmann::json record = record_json(*decoded);
  // The comparison runs from the record to the body only; extra members in the body are not
  // reported here. Slice data is compared as re-encoded text, so the body must have held the
  // padded canonical form.
  for (const auto& [key, value] : record.items()) {
    VELM_FUZZ_CHECK(dom.contains(key), "a record field is not in the body");
    VELM_FUZZ_CHECK(dom[key] == value, "a record field differs from the body");
  }
  if (const auto* append = std::get_if<fe::Append>(&decoded->fields)) {
    VELM_FUZZ_CHECK(!append->data.empty() && append->data.size() <= fe::max_slice_bytes, "slice size out of bounds");
    // A slice may end exactly at the limit.
    VELM_FUZZ_CHECK(append->offset + append->data.size() <= fe::max_file_bytes, "slice ends past the file limit");
  }
  // The action is passed again because the record does not contain it.
  const auto again = fe::decode_export_request(action, record.dump());
  VELM_FUZZ_CHECK(again && same(*again, *decoded), "the record written back does not decode to itself");
  return 0;
}
