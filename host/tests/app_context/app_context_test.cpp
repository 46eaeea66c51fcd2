/*
 * Checks the context code from both sides: assets are looked up and unpacked by themselves first,
 * then served through answer_request. The fixture compresses three small assets into a table, and
 * its ctx() joins that table to a base policy and two global script hashes. The later tests send
 * paths through the lookup, the brotli decoder and the policy builder, and compare the status,
 * body and headers that come out. Expected bodies are the fixture's uncompressed strings, so a
 * lookup or decoding error shows up as a wrong body.
 */
#include "app_context/app_context.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

namespace ac = velm::app_context;

namespace {

// The variable size goes in as the room in out and comes back as the number of bytes written. The
// resize then drops the unused tail, so the vector holds the stream and nothing after it; the
// truncation cases depend on that length.
std::vector<unsigned char> compress(const std::string& bytes) {
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size()) + 16;
  std::vector<unsigned char> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                    reinterpret_cast<const std::uint8_t*>(bytes.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// Names are compared exactly, case included, and the first match wins. The text for a missing
// header differs from an empty value, so a failed comparison tells the two apart.
std::string header(const velm::platform::asset_answer& answer, std::string_view name) {
  for (const auto& [key, value] : answer.headers) {
    if (key == name) return value;
  }
  return "<absent>";
}

// A small table in path order, as the generator writes it.
struct fixture_table {
  std::string page = "<!doctype html><script>boot()</script>";
  std::string script = "export const a = 1;";
  // The length is given because the literal holds a NUL: w, O, F, 2 and three control bytes make
  // 7. Built without it, the string would end after 4.
  std::string font = std::string("wOF2\0\1\2", 7);
  // Members are initialised in the order they are declared, so the texts must stay above this
  // line, and the compressed bytes and page_hashes above entries, which is built from them.
  std::vector<unsigned char> page_br = compress(page), script_br = compress(script), font_br = compress(font);
  std::array<std::string_view, 1> page_hashes{"'sha256-own='"};
  // A new entry must go in at its place in path order, and the array size must grow with it. The
  // page is the one entry with hashes of its own.
  std::array<ac::embedded_asset, 3> entries{{
      {"/chunk-ab12cd34.js", "text/javascript;charset=utf-8", script_br, script.size(), {}},
      {"/font.woff2", "font/woff2", font_br, font.size(), {}},
      {"/index.html", "text/html;charset=utf-8", page_br, page.size(), page_hashes},
  }};
  ac::context ctx() const {
    ac::context c;
    // A directive follows script-src on purpose of the checks: added hashes must land before its
    // semicolon, not at the end of the policy.
    c.policy = "default-src 'self'; script-src 'self'; connect-src 'self' https://gateway.example";
    c.assets = ac::asset_table(entries);
    c.global_script_hashes = {"'sha256-a='", "'sha256-b='"};
    return c;
  }
};

}  // namespace

// The misses are near ones: a missing slash, other case, a trailing slash, a path one character
// short, and a query. "/a" sorts before the first entry and "/zzz" after the last, which covers a
// search that runs off either end.
TEST(AssetTable, FindsOnlyTheExactPath) {
  fixture_table t;
  ac::asset_table table(t.entries);
  struct {
    const char* path;
    const char* found;
  } cases[] = {
      {"/index.html", "/index.html"}, {"/font.woff2", "/font.woff2"}, {"/chunk-ab12cd34.js", "/chunk-ab12cd34.js"},
      {"index.html", nullptr},        {"/INDEX.html", nullptr},       {"/index.html/", nullptr},
      {"/index.htm", nullptr},        {"", nullptr},                  {"/", nullptr},
      {"/index.html?x", nullptr},     {"/zzz", nullptr},              {"/a", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const ac::embedded_asset* asset = table.find(c.path);
    if (c.found) {
      ASSERT_NE(asset, nullptr);
      EXPECT_EQ(asset->path, c.found);
    } else {
      EXPECT_EQ(asset, nullptr);
    }
  }
}

TEST(AssetTable, BrotliRoundTripAndRefusals) {
  // The fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string noise(200'000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  // These cover no bytes, one byte, a long run that packs very small, noise that hardly packs at
  // all, and a NUL in the middle, kept by the explicit length of 10.
  const std::string inputs[] = {"", "a", std::string(100'000, 'x'), noise, std::string("nul\0inside", 10)};
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.size());
    auto stored = compress(input);
    ac::embedded_asset asset{"/x", "text/plain", stored, input.size(), {}};
    auto bytes = ac::decompress(asset);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, input);

    // The recorded size must match exactly. It is neither an upper limit nor a hint: one more or
    // one less than the stream yields is refused.
    ac::embedded_asset longer{"/x", "text/plain", stored, input.size() + 1, {}};
    EXPECT_FALSE(ac::decompress(longer).has_value()) << "a size larger than the stream";
    // An empty input is left out because size() - 1 would wrap round to the largest std::size_t.
    if (!input.empty()) {
      ac::embedded_asset shorter{"/x", "text/plain", stored, input.size() - 1, {}};
      EXPECT_FALSE(ac::decompress(shorter).has_value()) << "a size smaller than the stream";
      auto truncated = stored;
      truncated.resize(truncated.size() / 2);
      ac::embedded_asset cut{"/x", "text/plain", truncated, input.size(), {}};
      EXPECT_FALSE(ac::decompress(cut).has_value()) << "a truncated stream";
    }
  }
}

// Sources already in script-src stay in front, then come the global hashes, then the page's own.
// Without a script-src the policy comes back with no hashes, and default-src is not extended in
// its place. Empty parts between semicolons vanish and the rest is joined with "; ", with none at
// the end.
TEST(HtmlPolicy, AddsGlobalThenOwnHashesToScriptSrcOnly) {
  const std::vector<std::string> global = {"'sha256-g1='", "'sha256-g2='"};
  const std::array<std::string_view, 1> own = {"'sha256-own='"};
  struct {
    const char* name;
    const char* policy;
    bool with_own;
    const char* expected;
  } cases[] = {
      {"workshop page", "default-src 'self'; script-src 'self'; img-src 'self'", false,
       "default-src 'self'; script-src 'self' 'sha256-g1=' 'sha256-g2='; img-src 'self'"},
      {"page with inline script", "default-src 'self'; script-src 'self'", true,
       "default-src 'self'; script-src 'self' 'sha256-g1=' 'sha256-g2=' 'sha256-own='"},
      {"no script-src", "default-src 'self'; img-src 'self'", true, "default-src 'self'; img-src 'self'"},
      {"script-src-elem is another directive", "script-src-elem 'self'", false, "script-src-elem 'self'"},
      {"separators normalised", "  default-src 'self' ;;script-src 'self'  ; ", false,
       "default-src 'self'; script-src 'self' 'sha256-g1=' 'sha256-g2='"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ac::html_policy(c.policy, global, c.with_own ? std::span<const std::string_view>(own)
                                                           : std::span<const std::string_view>()),
              c.expected);
  }
}

TEST(AnswerRequest, ServesBytesTypesAndPolicies) {
  fixture_table t;
  const ac::context ctx = t.ctx();
  // This is the fixture's policy with its two global hashes and the page's own one added. Just the
  // HTML answers expect it; scripts, fonts and the 404 answers carry the policy as configured.
  const std::string page_policy =
      "default-src 'self'; script-src 'self' 'sha256-a=' 'sha256-b=' 'sha256-own='; connect-src 'self' "
      "https://gateway.example";
  struct {
    const char* path;
    int status;
    // A std::string keeps the font's NUL byte, so the whole body is compared.
    std::string body;
    const char* type;
    std::string policy;
  } cases[] = {
      {"/index.html", 200, t.page, "text/html;charset=utf-8", page_policy},
      {"/", 200, t.page, "text/html;charset=utf-8", page_policy},
      {"/chunk-ab12cd34.js", 200, t.script, "text/javascript;charset=utf-8", *ctx.policy},
      {"/font.woff2", 200, t.font, "font/woff2", *ctx.policy},
      {"/missing.js", 404, "Not found", "text/plain;charset=utf-8", *ctx.policy},
      {"/index.html/x", 404, "Not found", "text/plain;charset=utf-8", *ctx.policy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // "/" gets the index page here although the table itself has no such path, so that mapping
    // belongs to answer_request and not to find().
    auto answer = ac::answer_request(ctx, c.path);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.body);
    EXPECT_EQ(header(answer, "Content-Type"), c.type);
    EXPECT_EQ(header(answer, "Content-Security-Policy"), c.policy);
    EXPECT_EQ(header(answer, "X-Content-Type-Options"), "nosniff");
  }
}

TEST(AnswerRequest, CorruptStoredBytesAreNotServed) {
  fixture_table t;
  // The entry was built before this change, so the test counts on the table reading script_br in
  // place. The recorded size and the path stay right; the failure has to come from decoding, and
  // it must give a 500 rather than a partial script.
  t.script_br.back() ^= 0x55;
  t.script_br.resize(t.script_br.size() - 1);
  auto answer = ac::answer_request(t.ctx(), "/chunk-ab12cd34.js");
  EXPECT_EQ(answer.status, 500);
  EXPECT_NE(answer.body, t.script);
}
