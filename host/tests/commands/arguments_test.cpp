/*
 * Feeds JSON texts to the argument reader through `read` and `read_owned` and checks what is
 * accepted, what the typed getters return and how refusals are worded. Reading comes first and
 * settles only whether the text is a well-formed object; the getters `u8`, `text` and `text_view`
 * then judge a single key of the result. The general JSON parser serves as the reference for
 * ordinary input, while repeated keys, deep nesting and long texts have tests of their own.
 */
#include "commands/arguments.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vc = velm::commands;

namespace {

// The argument reader against the general JSON parser: the same documents accepted, with the same
// values, and the same ones refused (keys repeated, very deep nesting and a leading byte order
// mark aside: the reader refuses them, see below and dispatch_command_test.cpp).
TEST(CommandArguments, ReadsWhatTheGeneralParserReads) {
  const std::string inputs[] = {
      R"({})",
      R"( {"a" : 1 } )",
      "\t{\"a\":\n[1, -2, 3.5, 1e3, -0, 0.25E-2, true, false, null]}\r\n",
      R"({"n":18446744073709551615,"m":-9223372036854775808,"big":18446744073709551616})",
      R"({"s":"plain text that runs for more than eight bytes at a time, twice over"})",
      R"({"e":"\"\\\/\b\f\n\r\t\u00e9\u20ac\ud83d\udcda"})",
      "{\"u\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\x9A mixed with ascii\"}",
      R"({"nested":{"a":{"b":[{"c":"d"}]}},"x":"y"})",
      // Refused by both.
      R"({"a":1,})", R"({"a" 1})", R"({a:1})", R"({"a":01})", R"({"a":1.})", R"({"a":.5})", R"({"a":-})",
      R"({"a":1e})", R"({"a":+1})", R"({"a":tru})", R"({"a":"\x"})", R"({"a":"\u12"})", R"({"a":"\udc00"})",
      R"({"a":"\ud800"})", R"({"a":"\ud800\u0041"})", "{\"a\":\"tab\there\"}", "{\"a\":\"\xFF\"}",
      "{\"a\":\"\xC0\xAF\"}", "{\"a\":\"\xED\xA0\x80\"}", "{\"a\":\"\xF4\x90\x80\x80\"}", "{\"a\":\"\xE2\x82\"}",
      R"({"a":"unterminated)", R"({"a":1} x)", R"({"a":1}{})", R"([1,2])", R"("text")", "", " ",
      R"({"a":1e999})",
      // Long texts, which the owning reader keeps in place.
      R"({"s":")" + std::string(70'000, 'a') + R"(","t":1})", R"({"s":")" + std::string(70'000, 'a'),
      R"({"s":")" + std::string(70'000, 'a') + "\x01\"}", R"({"s":")" + std::string(70'000, 'a') + R"(",})",
      R"({"s":")" + std::string(70'000, 'a') + "\xC3\xA9\"}",
  };
  for (const auto& input : inputs) {
    // The prefix keeps the 70,000-character inputs out of failure messages.
    SCOPED_TRACE(input.substr(0, 80));
    const auto general = nlohmann::json::parse(input, nullptr, false);
    // Arguments must be an object, so `[1,2]` and `"text"` count as refusals although both are
    // valid JSON.
    const bool general_object = !general.is_discarded() && general.is_object();
    for (const bool owned : {false, true}) {
      SCOPED_TRACE(owned ? "owned" : "viewed");
      const auto read = owned ? vc::arguments::read_owned("probe", input) : vc::arguments::read("probe", input);
      // The general parser reads an overflowing number as infinity; a command never gets one.
      if (input == R"({"a":1e999})") {
        EXPECT_FALSE(read);
        continue;
      }
      EXPECT_EQ(static_cast<bool>(read), general_object) << read.error;
      // EXPECT_EQ does not stop the test, so after a mismatch this keeps the loop from using a
      // value that was never read.
      if (!read || !general_object) continue;
      for (const auto& [key, value] : general.items()) {
        // Only top-level texts are compared by value; for numbers, literals and nested values this
        // test checks acceptance alone.
        if (!value.is_string()) continue;
        EXPECT_TRUE(read.value->text(key).value == value.get<std::string>()) << key;
      }
    }
  }
}

TEST(CommandArguments, KeepsNumberKindsForTheTypedReaders) {
  // The wording depends on how the number was written: 256 and -1 are integers out of range, hence
  // `invalid value`, whereas 1.0 is refused as `invalid type` even though it equals a whole
  // number.
  struct {
    const char* json;
    bool is_u8;
    const char* error;
  } cases[] = {
      {R"({"slot":0})", true, ""},
      {R"({"slot":255})", true, ""},
      {R"({"slot":256})", false, "invalid args `slot` for command `probe`: invalid value: integer `256`, expected u8"},
      {R"({"slot":-1})", false, "invalid args `slot` for command `probe`: invalid value: integer `-1`, expected u8"},
      {R"({"slot":1.0})", false, "invalid args `slot` for command `probe`: invalid type: number, expected u8"},
      {R"({"slot":"1"})", false, "invalid args `slot` for command `probe`: invalid type: string, expected u8"},
      {R"({})", false, "invalid args `slot` for command `probe`: command probe missing required key slot"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto read = vc::arguments::read("probe", c.json);
    // Reading succeeds in all these cases, even for `{}` and a text slot: presence, type and range
    // are checked only once `u8` asks for the key.
    ASSERT_TRUE(read);
    const auto slot = read.value->u8("slot");
    EXPECT_EQ(static_cast<bool>(slot), c.is_u8);
    EXPECT_EQ(slot.error, c.error);
  }
}

TEST(CommandArguments, RefusesAKeyRepeatedAtAnyDepth) {
  for (const char* input : {R"({"a":1,"a":2})", R"({"a":{"b":1,"b":2}})", R"({"a":[{"c":1,"c":1}]})",
                                  R"({"a":1,"\u0061":2})"}) {
    SCOPED_TRACE(input);
    const auto read = vc::arguments::read("probe", input);
    EXPECT_FALSE(read);
    EXPECT_NE(read.error.find("duplicate field"), std::string::npos) << read.error;
  }
  EXPECT_TRUE(vc::arguments::read("probe", R"({"a":{"a":1},"b":[{"a":1},{"a":2}]})")) << "one key in separate objects";
}

TEST(CommandArguments, RefusesNestingTooDeepToReadSafely) {
  // The brackets balance, so depth is the only ground for refusal. The limit lies somewhere above
  // the 100 arrays accepted below.
  const std::string deep = R"({"a":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
  EXPECT_FALSE(vc::arguments::read("probe", deep));
  const std::string shallow = R"({"a":)" + std::string(100, '[') + std::string(100, ']') + "}";
  EXPECT_TRUE(vc::arguments::read("probe", shallow));
}

TEST(CommandArguments, KeepsALongPlainTextInPlace) {
  const std::string long_text(100'000, 'x');
  struct {
    const char* name;
    std::string json;
    // What both getters must return. The escaped case holds two backslashes in the JSON and one
    // here; the nested case must yield `top`, not the long `t` inside `n`.
    std::string expected;
  } cases[] = {
      {"a long plain text", R"({"t":")" + long_text + R"("})", long_text},
      {"a long text with an escape", R"({"t":")" + long_text + R"(\\tail"})", long_text + "\\tail"},
      {"a short text", R"({"t":"short","u":")" + long_text + R"("})", "short"},
      {"a long text nested", R"({"n":{"t":")" + long_text + R"("},"t":"top"})", "top"},
      {"an empty text", R"({"t":""})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool owned : {false, true}) {
      const auto read = owned ? vc::arguments::read_owned("probe", c.json) : vc::arguments::read("probe", c.json);
      ASSERT_TRUE(read) << read.error;
      // Compared whole, without printing 100 kB on a failure.
      const auto view = read.value->text_view("t");
      const auto text = read.value->text("t");
      EXPECT_TRUE(view && *view.value == c.expected) << (view ? view.value->size() : 0);
      EXPECT_TRUE(text && *text.value == c.expected) << (text ? text.value->size() : 0);
    }
  }
  // Kept texts are still checked like the others.
  EXPECT_FALSE(vc::arguments::read_owned("probe", R"({"t":")" + long_text + R"(","t":"x"})"));
  EXPECT_FALSE(vc::arguments::read_owned("probe", R"({"t":")" + long_text + R"("} x)"));
  // The reading and its JSON text are gone once the lambda returns, so the moved arguments must
  // themselves keep alive the characters that `text_view` points to.
  const auto moved = [&] {
    auto read = vc::arguments::read_owned("probe", R"({"t":")" + long_text + R"("})");
    return std::move(*read.value);
  }();
  EXPECT_TRUE(moved.text_view("t").value == std::string_view(long_text)) << "the view outlives the reading";
}

}  // namespace
