// The host's own readings of outside text: Ready lines, host-id files, authorization URLs; and the
// request registry's limits.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "assistance/assistance_commands.hpp"
#include "assistance/host_lifecycle.hpp"
#include "assistance_support.hpp"

namespace {

using namespace velm::test;

// A line may be an object with exactly the two keys in either order, or an array of version and
// port. The port must be an integer from 1 to 65535, so 80.0 and -1 fail. Repeated or extra keys
// and text after the value are refused, while white space around it is allowed.
TEST(ReadyLine, AcceptsOnlyVersionOneAndAPort) {
  // The JSON is 25 bytes long, and 999 spaces bring it to 1024, the longest line accepted. One
  // more space makes the refused case.
  const std::string long_line = R"({"version":1,"port":8080})" + std::string(1024 - 25, ' ');
  struct {
    // A std::string, not a C string, so that the case with a null byte keeps the "x" behind it and
    // shows that the line is judged to its full length.
    std::string line;
    // No value means refused. Version 257 is in the table because it would become 1 if it were cut
    // to eight bits.
    std::optional<std::uint16_t> port;
  } cases[] = {
      {R"({"version":1,"port":8080})", 8080},
      {R"({"version":1,"port":8080})" "\r", 8080},
      {R"({"port":65535,"version":1})", 65535},
      {R"( {"version":1,"port":1}  )", 1},
      {"[1,8080]", 8080},
      {long_line, 8080},
      {long_line + " ", std::nullopt},  // 1025 bytes
      {R"({"version":1,"port":0})", std::nullopt},
      {R"({"version":2,"port":8080})", std::nullopt},
      {R"({"version":1,"port":8080,"x":1})", std::nullopt},
      {R"({"version":1,"version":1,"port":8080})", std::nullopt},
      {R"({"version":1,"port":65536})", std::nullopt},
      {R"({"version":1,"port":-1})", std::nullopt},
      {R"({"version":1,"port":80.0})", std::nullopt},
      {R"({"version":"1","port":8080})", std::nullopt},
      {R"({"version":257,"port":8080})", std::nullopt},
      {R"({"version":1})", std::nullopt},
      {R"({"version":1,"port":8080}x)", std::nullopt},
      {std::string(R"({"version":1,"port":8080})") + '\0' + "x", std::nullopt},
      {R"({"version":1,"port":8080})" "\r\r", 8080},  // the second one is white space
      {"[1,8080,3]", std::nullopt},
      {"", std::nullopt},
      {"\r", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(va::parse_ready_line(c.line), c.port);
  }
}

TEST(HostId, FileIsCreatedOnceAndCheckedAfter) {
  // Nine characters of prefix and 36 of UUID make 45. The version, variant and prefix cases each
  // differ from this id by one character, so each refusal has a single cause.
  const auto id = std::string("urn:uuid:") + request_id(7);
  struct {
    const char* name;
    std::string content;
    // One line feed at the end is optional and a second is refused. The 65-byte case is the 45
    // characters and 20 line feeds.
    bool accepted;
  } cases[] = {
      {"with its line feed", id + "\n", true},
      {"45 characters without a line feed", id, true},
      {"upper-case digits", "urn:uuid:0000000A-0000-4000-8000-00000000000A\n", false},
      {"two line feeds", id + "\n\n", false},
      {"empty", "", false},
      {"65 bytes", id + std::string(20, '\n'), false},
      {"version 1", "urn:uuid:00000007-0000-1000-8000-000000000007\n", false},
      {"variant c", "urn:uuid:00000007-0000-4000-c000-000000000007\n", false},
      {"another prefix", "urn:uuix:00000007-0000-4000-8000-000000000007\n", false},
  };
  char pattern[] = "/tmp/velm-host-id-XXXXXX";
  const fs::path folder(::mkdtemp(pattern));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(folder / "host-id", c.content);
    const auto got = va::read_or_create_host_id(folder.string());
    EXPECT_EQ(got.has_value(), c.accepted);
    if (got) {
      // The id comes back without its line feed, whichever of the two accepted forms the file had.
      EXPECT_EQ(*got, id);
    }
    // Never repaired: a damaged file stays as it was.
    EXPECT_EQ(read_text(folder / "host-id"), c.content);
  }

  // With no file in place the next call takes the creating path; the calls above all found one.
  fs::remove(folder / "host-id");
  const auto made = va::read_or_create_host_id(folder.string());
  ASSERT_TRUE(made);
  const auto file = read_text(folder / "host-id");
  // 45 characters and the line feed: a new file is written in the longer of the two accepted
  // forms.
  EXPECT_EQ(file.size(), 46u);
  EXPECT_EQ(file, *made + "\n");
  EXPECT_TRUE(va::host_id_of(file));
  // The second call must read the stored id; making a new one would change the host's identity
  // between runs.
  EXPECT_EQ(va::read_or_create_host_id(folder.string()), made);

  // A link, even to a good file, and a folder are refused.
  write_text(folder / "good", file);
  fs::remove(folder / "host-id");
  // The target holds the content accepted just above, so only the link itself can be the reason
  // for the refusal.
  fs::create_symlink(folder / "good", folder / "host-id");
  EXPECT_FALSE(va::read_or_create_host_id(folder.string()));
  fs::remove(folder / "host-id");
  fs::create_directory(folder / "host-id");
  EXPECT_FALSE(va::read_or_create_host_id(folder.string()));
  fs::remove_all(folder);
}

// The text is compared as written and not normalised first. An explicit :443, a capital in the
// scheme or host, a dot segment or an escaped letter in the path is refused, although a URL parser
// would treat several of these as the same page.
TEST(AuthorizationUrl, OnlyTheProvidersCanonicalSignInPage) {
  const std::string base = std::string("https://") + account_host + "/api/accounts/authorize";
  struct {
    std::string url;
    // Beyond the fixed start, a query of at least one character is needed, and a fragment is
    // refused even when empty. Spaces, quotes, angle brackets, control characters and bytes
    // outside ASCII are refused within the query.
    bool accepted;
  } cases[] = {
      {base + "?client_id=x&state=y", true},
      {base + "?a=%20b&c=d%2F~!$()*+,;=:@/?", true},
      {"http://accounts.velm.test/api/accounts/authorize?a=b", false},
      {"https://accounts.velm.test:443/api/accounts/authorize?a=b", false},
      {"https://accounts.velm.test:8443/api/accounts/authorize?a=b", false},
      {"https://user@accounts.velm.test/api/accounts/authorize?a=b", false},
      {"https://u:p@accounts.velm.test/api/accounts/authorize?a=b", false},
      {base + "?", false},
      {base, false},
      {base + "?a=b#frag", false},
      {base + "?a=b#", false},
      {base + "/?a=b", false},
      {"https://ACCOUNTS.velm.test/api/accounts/authorize?a=b", false},
      {"HTTPS://accounts.velm.test/api/accounts/authorize?a=b", false},
      {"https://accounts.velm.test.evil/api/accounts/authorize?a=b", false},
      {"https://evil.test/api/accounts/authorize?a=b", false},
      {"https://accounts.velm.test/api/accounts/authorize/../authorize?a=b", false},
      {"https://accounts.velm.test/api/accounts/%61uthorize?a=b", false},
      {base + "?a=b c", false},
      {base + "?a=\"b\"", false},
      {base + "?a='b'", false},
      {base + "?a=<b>", false},
      {base + "?a=\xC3\xA9", false},
      {base + "?a=b\t", false},
      {base + "?a=b\x7F", false},
      {base + "?a=\nb", false},
      {" " + base + "?a=b", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(va::check_authorization_url(c.url, account_host), c.accepted);
  }
  // The fixed address carries no query, so it is one that check_authorization_url itself refuses:
  // it is the bare base of the table above.
  EXPECT_EQ(va::fixed_authorization_url(account_host), base);
  // The URL is a good one; the capital in the host argument alone makes it fail, so the host must
  // be given in lower case.
  EXPECT_FALSE(va::check_authorization_url(base + "?a=b", "Accounts.velm.test"));
}

// Node's WHATWG URL parser decides the same texts: the rules applied to what it parsed.
TEST(AuthorizationUrl, AgreesWithNodesUrlParser) {
  const std::string base = std::string("https://") + account_host + "/api/accounts/authorize";
  std::vector<std::string> inputs;
  // Each is put after a "?", so the empty one yields a bare question mark and "?" yields two.
  // Several hold characters that a URL parser escapes or leaves alone depending on where they
  // stand.
  const std::vector<std::string> queries = {"a=b", "", "a=%zz", "a=%41", "a=b|c", "a=`b`", "a=^b", "a={b}", "a=[b]",
                                            "a=\\b", "a=b;c", "a=b?c", "a=b c", "a='b'", "a=\"b\"", "x=\xC3\xA9", "a=<b>",
                                            "a=b#c", "#", "?", "a=\x7F"};
  // Apart from the first, these are near misses. A WHATWG parser repairs some of them, such as
  // missing slashes, a backslash, the default port or an empty user name, into the plain address,
  // so they show whether a repaired text counts as canonical.
  const std::vector<std::string> prefixes = {base, "https://accounts.velm.test:443/api/accounts/authorize",
                                             "https://accounts.velm.test./api/accounts/authorize",
                                             "https://accounts.velm.test/api/accounts/authorize/",
                                             "https://accounts.velm.test/api/accounts/Authorize",
                                             "https:accounts.velm.test/api/accounts/authorize",
                                             "https:/accounts.velm.test/api/accounts/authorize",
                                             "https://accounts.velm.test\\api/accounts/authorize",
                                             "https://@accounts.velm.test/api/accounts/authorize",
                                             "https://accounts.velm.test/api/./accounts/authorize",
                                             "https://accounts.velm.test/api/accounts/authorize%3F"};
  // 11 prefixes with 21 queries give 231 texts.
  for (const auto& p : prefixes)
    for (const auto& q : queries) inputs.push_back(p + "?" + q);
  char pattern[] = "/tmp/velm-url-oracle-XXXXXX";
  const fs::path folder(::mkdtemp(pattern));
  json lines = json::array();
  for (const auto& i : inputs) lines.push_back(i);
  // The replace handler keeps dump from throwing on text that is not valid UTF-8. The accented
  // letter is valid and is written unchanged.
  write_text(folder / "inputs.json", lines.dump(-1, ' ', false, json::error_handler_t::replace));
  // Runs through the shell, so node must be on the search path. The script gets the input file and
  // the host name, and its output is read back as an array of booleans.
  const std::string oracle = std::string("node ") + VELM_URL_ORACLE + " " + (folder / "inputs.json").string() + " " +
                             account_host + " > " + (folder / "out.json").string();
  ASSERT_EQ(std::system(oracle.c_str()), 0);
  const auto verdicts = json::parse(read_text(folder / "out.json"));
  // Verdicts are matched to inputs by position, so the counts must agree before the loop indexes
  // both.
  ASSERT_EQ(verdicts.size(), inputs.size());
  std::size_t accepted = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(inputs[i]);
    EXPECT_EQ(va::check_authorization_url(inputs[i], account_host), verdicts[i].get<bool>());
    accepted += verdicts[i].get<bool>();
  }
  EXPECT_GT(accepted, 5u);  // the table holds accepted texts, not only refusals
  fs::remove_all(folder);
}

TEST(RequestRegistry, EarlyCancelsInFlightLimitAndDuplicates) {
  va::AssistanceRequestRegistry registry;
  // A cancel before its request: the request is refused once, then admitted again.
  ASSERT_TRUE(registry.cancel_request(request_id(1)));
  // The refusal uses up the remembered cancel, which is why the next call with the same id gets a
  // signal.
  EXPECT_FALSE(registry.begin_request(request_id(1)));
  auto again = registry.begin_request(request_id(1));
  ASSERT_TRUE(again);
  // Frees the place again, so the in-flight count is back at zero for the steps below.
  registry.end_request(request_id(1), again);

  // 65 early cancels: the first is forgotten, the second still refuses its request.
  for (unsigned n = 100; n < 165; ++n) ASSERT_TRUE(registry.cancel_request(request_id(n)));
  // Ids 100 to 164 are 65 cancels, and the one for id 1 is already used up. With room for 64, only
  // the oldest, 100, is dropped, so its request is admitted.
  auto first = registry.begin_request(request_id(100));
  EXPECT_TRUE(first);
  EXPECT_FALSE(registry.begin_request(request_id(101)));
  registry.end_request(request_id(100), first);

  // Eight in flight: the ninth is refused until one ends; a duplicate id is refused and leaves
  // the first one untouched.
  std::vector<std::shared_ptr<va::CancelSignal>> signals;
  for (unsigned n = 200; n < 208; ++n) signals.push_back(registry.begin_request(request_id(n)));
  for (const auto& s : signals) ASSERT_TRUE(s);
  // Ids 200 to 207 fill the eight places. This refusal leaves nothing behind, since the same id is
  // admitted once 200 has ended.
  EXPECT_FALSE(registry.begin_request(request_id(300)));
  EXPECT_FALSE(registry.begin_request(request_id(200)));
  registry.end_request(request_id(200), signals[0]);
  auto ninth = registry.begin_request(request_id(300));
  EXPECT_TRUE(ninth);
  EXPECT_FALSE(registry.begin_request(request_id(201)));
  // signals[1] belongs to 201, whose duplicate was just refused: the refusal must not cancel the
  // request already running.
  EXPECT_FALSE(signals[1]->cancelled());
  // Ending with another signal leaves the entry alone.
  registry.end_request(request_id(201), ninth);
  // The eight are 201 to 207 and 300. Matching the signal as well as the id keeps a late end from
  // removing an entry that belongs to another request.
  EXPECT_EQ(registry.in_flight_count(), 8u);
  // A cancel of a request in flight sets its signal and keeps the entry.
  ASSERT_TRUE(registry.cancel_request(request_id(202)));
  // The entry stays after the cancel because the running request still holds its place until it
  // calls end_request.
  EXPECT_TRUE(signals[2]->cancelled());
  EXPECT_EQ(registry.in_flight_count(), 8u);
}

}  // namespace
