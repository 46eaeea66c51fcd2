/*
 * Checks which pairs of action name and JSON body the export request decoder accepts, and what it
 * makes of them. Small builders assemble bodies from fragments that are mostly ready JSON text, so
 * a case can spoil one field and leave the rest valid. Tables of such bodies go through a shared
 * runner that compares acceptance alone; a separate test reads the decoded fields. The UUID check
 * and the base64 decoder are also called directly. The tests share only two constant strings and
 * need no order among themselves.
 */
#include "file_exports/file_export_request.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fe = velm::file_exports;

namespace {

// The 4 that opens the third group is the version and the `a` that opens the fourth is the
// variant; the UUID cases below change these digits.
const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
// Right in form only: no content is hashed, and a begin request carrying it is still accepted.
const std::string sha = std::string(64, 'a');

// Adds quotes but escapes nothing, so a quote, backslash or control character must already be a
// JSON escape in `text`.
std::string q(const std::string& text) { return "\"" + text + "\""; }

// Each argument is inserted as raw JSON: "12" gives a number and q("12") a string. The defaults
// are valid, so a refused case points to the field it replaced.
std::string begin_body(const std::string& filename_json, const std::string& mime_json = q("text/markdown"),
                       const std::string& bytes_json = "12", const std::string& id_json = q(uuid),
                       const std::string& sha_json = q(sha)) {
  return "{\"requestId\":" + id_json + ",\"filename\":" + filename_json + ",\"mimeType\":" + mime_json +
         ",\"bytes\":" + bytes_json + ",\"sha256\":" + sha_json + "}";
}

// Unlike the other arguments, `data` is quoted here, so callers pass bare base64 text.
std::string append_body(const std::string& data, const std::string& offset_json = "0",
                        const std::string& id_json = q(uuid)) {
  return "{\"requestId\":" + id_json + ",\"offset\":" + offset_json + ",\"data\":" + q(data) + "}";
}

std::string request_body(const std::string& id_json = q(uuid)) { return "{\"requestId\":" + id_json + "}"; }

// Each full group of three zero bytes becomes "AAAA", and a rest of one or two bytes gets its
// padded group. 262144 is 87381 groups and one byte, giving 349528 characters; 262145 leaves two
// bytes and gives the same length.
std::string base64_of_zeros(std::size_t n) {
  std::string out(n / 3 * 4, 'A');
  if (n % 3 == 1) out += "AA==";
  if (n % 3 == 2) out += "AAA=";
  return out;
}

struct Case {
  // Not owned: the text must outlive the run. The tables and loops here pass string literals.
  const char* name;
  std::string action;
  std::string body;
  // Whether a value comes back. The reason for a refusal is not recorded, so a refused row should
  // have just one thing wrong with it.
  bool accepted;
};

void run(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    // Names the row in a failure message; as the check below is not fatal, the remaining rows
    // still run.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fe::decode_export_request(c.action, c.body).has_value(), c.accepted);
  }
}

// Action names match exactly, without folding case or trimming. The last row gives a body that
// finish would accept to begin, which refuses it because its own fields are missing.
TEST(DecodeExportRequest, Actions) {
  run({
      {"begin", "begin", begin_body(q("a.md")), true},
      {"append", "append", append_body("AA=="), true},
      {"finish", "finish", request_body(), true},
      {"cancel", "cancel", request_body(), true},
      {"capitalised action", "Begin", begin_body(q("a.md")), false},
      {"action with trailing space", "begin ", begin_body(q("a.md")), false},
      {"empty action", "", request_body(), false},
      {"unknown action", "abort", request_body(), false},
      {"finish body under the begin action", "begin", request_body(), false},
  });
}

TEST(DecodeExportRequest, BodyLimitComesBeforeParsing) {
  const std::string record = request_body();
  // Pads with spaces, which JSON permits after the object, so both bodies are valid JSON and
  // length alone separates them. The record is 52 bytes, so reaching 350000 takes 349948 spaces.
  std::string at_limit = record + std::string(fe::max_body_bytes - record.size(), ' ');
  std::string past_limit = at_limit + " ";
  run({
      {"350000 bytes with trailing white space", "finish", at_limit, true},
      {"350001 bytes", "finish", past_limit, false},
  });
}

// The body must be one JSON object with only white space around it. A field the action uses may
// appear once, even if the repeat has the same value, while unknown keys are ignored, repeated or
// nested. That is why finish accepts an `offset` of -1: it has no such field.
TEST(DecodeExportRequest, JsonShape) {
  run({
      {"trailing white space", "finish", request_body() + " \n\t\r", true},
      {"leading white space", "finish", " " + request_body(), true},
      {"trailing garbage", "finish", request_body() + "x", false},
      {"garbage after a NUL byte", "finish", request_body() + std::string(1, '\0') + "x", false},
      {"two objects", "finish", request_body() + request_body(), false},
      {"array", "finish", "[" + q(uuid) + "]", false},
      {"null", "finish", "null", false},
      {"text", "finish", q(uuid), false},
      {"empty body", "finish", "", false},
      {"truncated", "finish", "{\"requestId\":" + q(uuid), false},
      {"comment", "finish", "/*x*/" + request_body(), false},
      {"byte order mark before the object", "finish", "\xEF\xBB\xBF" + request_body(), false},
      {"missing field", "finish", "{}", false},
      {"field of the wrong type", "finish", "{\"requestId\":1}", false},
      {"field holding an object", "finish", "{\"requestId\":{}}", false},
      {"field holding an array", "finish", "{\"requestId\":[" + q(uuid) + "]}", false},
      {"field holding null", "finish", "{\"requestId\":null}", false},
      {"named field repeated with the same value", "finish",
       "{\"requestId\":" + q(uuid) + ",\"requestId\":" + q(uuid) + "}", false},
      {"named field repeated, the second valid", "finish",
       "{\"requestId\":\"x\",\"requestId\":" + q(uuid) + "}", false},
      {"begin field repeated", "begin",
       begin_body(q("a.md")).insert(1, "\"bytes\":12,"), false},
      {"unknown key", "finish", "{\"requestId\":" + q(uuid) + ",\"extra\":[1,{\"a\":2}]}", true},
      {"unknown key repeated", "finish", "{\"x\":1,\"requestId\":" + q(uuid) + ",\"x\":2}", true},
      {"named field nested under an unknown key", "finish",
       "{\"x\":{\"requestId\":1},\"requestId\":" + q(uuid) + "}", true},
      {"field of another record is ignored", "finish", "{\"requestId\":" + q(uuid) + ",\"offset\":-1}", true},
      {"lone surrogate escape", "begin", begin_body("\"\\ud800.md\""), false},
      {"invalid UTF-8", "begin", begin_body("\"\xC3(.md\""), false},
      {"escaped letters", "finish", "{\"\\u0072equestId\":" + q(uuid) + "}", true},
  });
}

// A size runs from 1 to 134217728, which is 128 * 1024 * 1024. The way the number is written
// matters too: 12.0 and 1e3 are whole values yet refused, as is -0. 18446744073709551616 is 2^64,
// one more than 64 bits can hold.
TEST(DecodeExportRequest, Integers) {
  run({
      {"one byte", "begin", begin_body(q("a.md"), q("text/plain"), "1"), true},
      {"128 MiB", "begin", begin_body(q("a.md"), q("text/plain"), "134217728"), true},
      {"zero bytes", "begin", begin_body(q("a.md"), q("text/plain"), "0"), false},
      {"128 MiB and one", "begin", begin_body(q("a.md"), q("text/plain"), "134217729"), false},
      {"negative", "begin", begin_body(q("a.md"), q("text/plain"), "-1"), false},
      {"negative zero", "begin", begin_body(q("a.md"), q("text/plain"), "-0"), false},
      {"fractional", "begin", begin_body(q("a.md"), q("text/plain"), "1.5"), false},
      {"integral float", "begin", begin_body(q("a.md"), q("text/plain"), "12.0"), false},
      {"exponent", "begin", begin_body(q("a.md"), q("text/plain"), "1e3"), false},
      {"beyond 64 bits", "begin", begin_body(q("a.md"), q("text/plain"), "18446744073709551616"), false},
      {"text", "begin", begin_body(q("a.md"), q("text/plain"), q("12")), false},
      {"offset negative", "append", append_body("AA==", "-1"), false},
      {"offset fractional", "append", append_body("AA==", "0.5"), false},
  });
}

// Length is counted in UTF-8 bytes, not letters. White space is refused at the start but allowed
// inside, and the ending must match in lower case.
TEST(DecodeExportRequest, FileNames) {
  // 157 letters and three for ".md" make exactly 160 bytes; the next row puts one more letter in
  // front.
  const std::string name160 = std::string(157, 'a') + ".md";
  // 78 two-byte letters, then ".docx": 161 bytes.
  std::string accented161;
  // 78 * 2 + 5 is 161 bytes but only 83 characters, so a limit counted in characters would let
  // this name through.
  for (int i = 0; i < 78; ++i) accented161 += "\xC3\xA9";
  accented161 += ".docx";
  std::vector<Case> cases = {
      {"160 bytes", "begin", begin_body(q(name160)), true},
      {"161 bytes", "begin", begin_body(q("a" + name160)), false},
      {"161 bytes of two-byte letters", "begin", begin_body(q(accented161)), false},
      {"empty", "begin", begin_body(q("")), false},
      {"only the ending", "begin", begin_body(q(".md")), true},
      {"upper-case ending", "begin", begin_body(q("a.MD")), false},
      {"no dot before the ending", "begin", begin_body(q("amd")), false},
      {"unknown ending", "begin", begin_body(q("a.exe")), false},
      {"two dots in a row", "begin", begin_body(q("a..b.md")), false},
      {"two dots before the ending", "begin", begin_body(q("a..md")), false},
      {"ends with a dot", "begin", begin_body(q("a.md.")), false},
      {"begins with a space", "begin", begin_body(q(" a.md")), false},
      {"begins with U+00A0", "begin", begin_body(q("\xC2\xA0" "a.md")), false},
      {"begins with U+0085", "begin", begin_body(q("\xC2\x85" "a.md")), false},
      {"begins with U+3000", "begin", begin_body(q("\xE3\x80\x80" "a.md")), false},
      {"begins with U+FEFF, not white space", "begin", begin_body(q("\xEF\xBB\xBF" "a.md")), true},
      {"inner space and U+00A0", "begin", begin_body(q("a b\xC2\xA0" "c.md")), true},
      {"four-byte letter", "begin", begin_body(q("\xF0\x9F\x93\x96.md")), true},
      {"U+0000", "begin", begin_body("\"a\\u0000.md\""), false},
      {"U+001F", "begin", begin_body("\"a\\u001f.md\""), false},
      {"tab", "begin", begin_body("\"a\\tb.md\""), false},
      {"U+007F", "begin", begin_body("\"a\\u007f.md\""), false},
      {"U+0080", "begin", begin_body("\"a\\u0080.md\""), false},
      {"U+009F", "begin", begin_body("\"a\\u009f.md\""), false},
      {"U+00A0 is allowed inside", "begin", begin_body("\"a\\u00a0b.md\""), true},
  };
  // The accepted endings, each also serving as the name of its case.
  for (const char* ending : {".velm", ".velmworkshop", ".velmgen", ".velmreceipt", ".md", ".docx", ".fountain",
                             ".html", ".json", ".txt"}) {
    cases.push_back({ending, "begin", begin_body(q(std::string("manuscrit") + ending)), true});
  }
  // The quote and the backslash are given as JSON escapes, so the decoded name holds the single
  // forbidden character; bare, they would break the JSON instead.
  for (const char* forbidden : {"<", ">", ":", "\\\"", "/", "\\\\", "|", "?", "*"}) {
    cases.push_back({forbidden, "begin", begin_body("\"a" + std::string(forbidden) + "b.md\""), false});
  }
  run(cases);
}

// A type is 1 to 100 bytes of printable ASCII, from space to tilde, and needs no slash. A digest
// is exactly 64 lower-case hex digits.
TEST(DecodeExportRequest, MimeTypesAndDigests) {
  run({
      {"100 bytes", "begin", begin_body(q("a.md"), q(std::string(100, 'x'))), true},
      {"101 bytes", "begin", begin_body(q("a.md"), q(std::string(101, 'x'))), false},
      {"empty type", "begin", begin_body(q("a.md"), q("")), false},
      {"space and tilde", "begin", begin_body(q("a.md"), q("a ~")), true},
      {"tab in type", "begin", begin_body(q("a.md"), "\"a\\tb\""), false},
      {"U+007F in type", "begin", begin_body(q("a.md"), "\"a\\u007f\""), false},
      {"non-ASCII type", "begin", begin_body(q("a.md"), q("t\xC3\xA9xt")), false},
      {"63 digits", "begin", begin_body(q("a.md"), q("text/plain"), "1", q(uuid), q(std::string(63, 'a'))), false},
      {"65 digits", "begin", begin_body(q("a.md"), q("text/plain"), "1", q(uuid), q(std::string(65, 'a'))), false},
      {"upper-case digit", "begin", begin_body(q("a.md"), q("text/plain"), "1", q(uuid), q("A" + std::string(63, 'a'))), false},
      {"not hex", "begin", begin_body(q("a.md"), q("text/plain"), "1", q(uuid), q("g" + std::string(63, '0'))), false},
  });
}

// The variant digit must be 8, 9, a or b, whose top two bits are 10; c starts with 11 and 7 with
// 01. The rows with a moved dash, no dashes or braces keep 36 characters, so a length check alone
// would not catch them.
TEST(IsLowercaseUuidV4, Forms) {
  struct {
    const char* name;
    std::string text;
    bool valid;
  } cases[] = {
      {"valid", uuid, true},
      {"variant 8", "0f8fad5b-d9cb-469f-8165-70867728950e", true},
      {"variant 9", "0f8fad5b-d9cb-469f-9165-70867728950e", true},
      {"variant b", "0f8fad5b-d9cb-469f-b165-70867728950e", true},
      {"variant c", "0f8fad5b-d9cb-469f-c165-70867728950e", false},
      {"variant 7", "0f8fad5b-d9cb-469f-7165-70867728950e", false},
      {"version 3", "0f8fad5b-d9cb-369f-a165-70867728950e", false},
      {"upper-case digit", "0F8fad5b-d9cb-469f-a165-70867728950e", false},
      {"upper-case variant", "0f8fad5b-d9cb-469f-A165-70867728950e", false},
      {"35 characters", "0f8fad5b-d9cb-469f-a165-70867728950", false},
      {"37 characters", uuid + "0", false},
      {"dash moved", "0f8fad5bd-9cb-469f-a165-70867728950e", false},
      {"no dashes", "0f8fad5bxd9cbx469fxa165x70867728950e", false},
      {"letter g", "0f8fad5b-d9cb-469f-a165-70867728950g", false},
      {"braces", "{f8fad5b-d9cb-469f-a165-70867728950}", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fe::is_lowercase_uuid_v4(c.text), c.valid);
    // The same text sent as a request id must get the same verdict, which ties the decoder to the
    // rule checked above.
    EXPECT_EQ(fe::decode_export_request("cancel", request_body(q(c.text))).has_value(), c.valid);
  }
}

// Offset plus decoded length may reach 134217728 but not pass it: 134217727 takes one byte and not
// two. The largest offset is 2^64 - 1, where adding one byte in 64 bits wraps to 0, so a plain
// comparison of the sum would accept it.
TEST(DecodeExportRequest, AppendSlices) {
  // Only canonical base64 passes: in "AB==" the B sets a bit that a single byte does not use. The
  // 262144 and 262145 byte slices make bodies of equal length, 349601 bytes, so the refusal of the
  // second comes from the slice limit and not from the body limit.
  run({
      {"one byte, canonical", "append", append_body("AA=="), true},
      {"two bytes", "append", append_body("AAA="), true},
      {"three bytes", "append", append_body("AAAA"), true},
      {"all alphabet", "append", append_body("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"), true},
      {"one byte without its fill", "append", append_body("AA"), false},
      {"one byte with one fill", "append", append_body("AA="), false},
      {"one byte with unused bits set", "append", append_body("AB=="), false},
      {"two bytes with unused bits set", "append", append_body("AAB="), false},
      {"three fills", "append", append_body("A==="), false},
      {"only fill", "append", append_body("===="), false},
      {"fill inside", "append", append_body("AA==AAAA"), false},
      {"fill then letter", "append", append_body("AA=A"), false},
      {"url alphabet", "append", append_body("-_-_"), false},
      {"white space", "append", append_body("AA =="), false},
      {"line feed", "append", append_body("AAAA\\nAAAA"), false},
      {"empty slice", "append", append_body(""), false},
      {"last byte of 128 MiB", "append", append_body("AA==", "134217727"), true},
      {"two bytes past the end", "append", append_body("AAA=", "134217727"), false},
      {"offset at 128 MiB", "append", append_body("AA==", "134217728"), false},
      {"offset beyond 32 bits", "append", append_body("AA==", "4294967296"), false},
      {"largest offset", "append", append_body("AA==", "18446744073709551615"), false},
      {"262144 bytes", "append", append_body(base64_of_zeros(262144)), true},
      {"262145 bytes", "append", append_body(base64_of_zeros(262145)), false},
      {"bad request id", "append", append_body("AA==", "0", q("x")), false},
  });
}

TEST(DecodeExportRequest, DecodedFields) {
  auto begun = fe::decode_export_request("begin", begin_body(q("Le titre.md"), q("text/markdown"), "42"));
  // Fatal, because the lines below read through the optional.
  ASSERT_TRUE(begun);
  EXPECT_EQ(begun->operation, fe::Operation::begin_export);
  // `std::get` throws if the variant holds another record, so this line also checks the type.
  const auto& begin = std::get<fe::Begin>(begun->fields);
  EXPECT_EQ(begin.request_id, uuid);
  EXPECT_EQ(begin.filename, "Le titre.md");
  EXPECT_EQ(begin.mime_type, "text/markdown");
  EXPECT_EQ(begin.bytes, 42u);
  EXPECT_EQ(begin.sha256, sha);

  auto appended = fe::decode_export_request("append", append_body("/+8A", "7"));
  ASSERT_TRUE(appended);
  EXPECT_EQ(appended->operation, fe::Operation::append_export);
  const auto& append = std::get<fe::Append>(appended->fields);
  EXPECT_EQ(append.offset, 7u);
  // The sextets of "/+8A" are 63, 62, 60 and 0, or 111111 111110 111100 000000, which regroup as
  // FF EF 00. This covers both symbols of the alphabet and a zero byte at the end.
  EXPECT_EQ(append.data, (std::vector<std::uint8_t>{0xFF, 0xEF, 0x00}));

  auto finished = fe::decode_export_request("finish", request_body());
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->operation, fe::Operation::finish_export);
  // Cancel takes the same body as finish, so `operation` is what tells the two requests apart.
  auto cancelled = fe::decode_export_request("cancel", request_body());
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->operation, fe::Operation::cancel_export);
  EXPECT_EQ(std::get<fe::Request>(cancelled->fields).request_id, uuid);
}

TEST(DecodePaddedBase64, RoundTrips) {
  // Lengths 0 to 63 cover all three remainders modulo 3. At 0 the empty text must decode to an
  // empty vector, although an append with an empty slice is refused; that rule is therefore not
  // the decoder's own.
  for (std::size_t n = 0; n < 64; ++n) {
    std::vector<std::uint8_t> bytes(n);
    // The factor 37 is odd, so no value repeats within 64 bytes, and the cast wraps modulo 256:
    // index 7 gives 270, stored as 14. Swapped or lost bytes therefore show.
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    // Encode by hand through the alphabet, then decode.
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < n; i += 3) {
      // Packs up to three bytes into 24 bits, first byte highest. Missing bytes stay zero, which
      // keeps the unused bits clear as the decoder demands. A single byte 11 gives the sextets 2
      // and 48, so the text is "Cw==".
      std::uint32_t v = std::uint32_t{bytes[i]} << 16;
      if (i + 1 < n) v |= std::uint32_t{bytes[i + 1]} << 8;
      if (i + 2 < n) v |= bytes[i + 2];
      text += alphabet[(v >> 18) & 63];
      text += alphabet[(v >> 12) & 63];
      // A group of one byte gets two fill signs and a group of two bytes gets one, so the text
      // length is a multiple of four.
      text += i + 1 < n ? alphabet[(v >> 6) & 63] : '=';
      text += i + 2 < n ? alphabet[v & 63] : '=';
    }
    auto decoded = fe::decode_padded_base64(text);
    // Stops before the optional is read if decoding failed, and prints the encoded text to show
    // which length broke.
    ASSERT_TRUE(decoded) << text;
    EXPECT_EQ(*decoded, bytes) << text;
  }
}

}  // namespace
