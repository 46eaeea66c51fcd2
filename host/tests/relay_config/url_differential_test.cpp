// Compares the restricted URL parser and the relay origin check with Node's WHATWG URL parser, over
// hand-picked inputs and a generated set built from the pieces where parsers usually disagree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "relay_config/relay_config.hpp"
#include "relay_config/url_parser.hpp"

namespace {

namespace fs = std::filesystem;
using velm::relay_config::relay_url_from_origin;
namespace url = velm::relay_config::url;

const std::vector<std::string> hand_picked = {
    "https://relay.example.net", "https://relay.example.net/", "https://relay.example.net:8443", "https://[::1]",
    "https://Relay.example.net", "https://relay.example.net:443", "https://1.2.3", "https://relay.example.net/relay",
    "http://relay.example.net", "https:relay.example.net", "", "https://", "https://[0:0::1]", "https://[::ffff:1.2.3.4]",
    "https://[1:2:3:4:5:6:1.2.3.4]", "https://[1:2:3:4:5:6:7:1.2.3.4]", "https://[::1.2.3]", "https://[::1.2.3.4.5]",
    "https://[::01.2.3.4]", "https://[::1.2.3.256]", "https://[1::2::3]", "https://[:1]", "https://[1:]", "https://[12345::]",
    "https://[::]", "https://[0::0:0]", "https://[a:b:c:d:e:f:0:0]", "https://0x", "https://0X10", "https://0xg",
    "https://09", "https://0", "https://00", "https://1.", "https://1..", "https://.1", "https://a.0x", "https://a.09",
    "https://4294967296", "https://0.0.0.4294967295", "https://255.255.255.255.", "https://1.2.3.4.5", "https://999999999999999",
    "https://0x100000000", "https://0xffffffff", "https://1.256.3.4", "https://256.0.0.1", "https://1.2.255.256", "https://1.16777215", "https://1.16777216", "https://.", "https://..",
    "https://a..b", "https://-", "https://a.-", "https://[", "https://]", "https://[]", "https://a]", "https://[a]b",
    "https://localhost", "https://LOCALHOST:443/", "https://a:/", "https://a:0", "https://a:00", "https://a::1",
    "https://a:1:2", "https:/a", "https:///a", "https:////a", "https:a/b", "https://a/b/../", "https://a/./",
    "file:", "file:/", "file://", "file:///", "file:C:", "file:c:/", "file://C:", "file://C:/..", "file://localhost",
    "file://LocalHost/x", "file://1.2.3", "file://[::1]", "file://a.b:c", "file:///a/../..", "file:a/../..",
    "ws://a", "wss://a:443", "ftp://a:21/", "http://a:80", "http:", "http:/", "foo:", "foo:/", "foo://", "foo:///",
    "foo://:1", "foo://a:", "foo://a:65536", "foo://A:1/B", "foo://[::1", "foo://a[b]", "foo:/..", "a-b.c:x",
    "x1://y", "1x://y", "-a:b", ".a:b", "a", ":", "/", "//", "[::1]", "https://xn--caf-dma.fr", "https://xn--53h.example",
};

// Punycode hosts where the current Unicode IDNA tables and Node's parser agree.
const std::vector<std::string> punycode_cases = {
    "https://xn--caf-dma.fr", "https://xn--fa-hia.example", "https://xn--53h", "https://xn--kgbechtv", "https://a.xn--mgbh0fb",
    "https://XN--CAF-DMA.fr", "https://xn--", "https://xn--a", "https://xn--abc", "https://xn--zz.com", "https://xn--caf-dma..fr",
};

// Builds URL-like strings from a seeded random engine. Every draw advances the same engine, so
// adding or reordering a draw changes all strings after it. The same seed repeats its set only
// with the same standard library, because the distributions are implementation-defined.
class generator {
 public:
  explicit generator(unsigned seed) : random_(seed) {}

  std::string structured() {
    std::string out = pick(schemes_) + pick(separators_);
    // Six in ten inputs get a domain or IPv4-like host, three a bracketed IPv6 host and one an odd
    // fragment. A port follows in a third of them and a path in half.
    const int kind = below(10);
    if (kind < 6) {
      out += domain();
    } else if (kind < 9) {
      out += "[" + ipv6() + "]";
    } else {
      out += pick(odd_hosts_);
    }
    if (below(3) == 0) out += pick(ports_);
    if (below(2) == 0) out += pick(paths_);
    return out;
  }

  std::string noise() {
    static const std::string alphabet = "abcxyzABCXYZ0123456789-./:[]";
    std::string out = below(2) == 0 ? "https://" : "";
    const int length = below(16);
    for (int i = 0; i < length; ++i) out += alphabet[static_cast<std::size_t>(below(static_cast<int>(alphabet.size())))];
    return out;
  }

 private:
  // Draws from 0 to n - 1, so n must be at least 1; pick() therefore needs a non-empty list.
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  const std::string& pick(const std::vector<std::string>& from) { return from[static_cast<std::size_t>(below(static_cast<int>(from.size())))]; }

  // Half of the draws go to the default branch or to plain words, the other half to numbers, so
  // that hosts often look like IPv4 without being valid.
  std::string label() {
    switch (below(8)) {
      // Reaches 299, on both sides of the limit of 255 for one part of an address.
      case 0: return std::to_string(below(300));
      // Zero to eight digits: a bare "0x" up to the full 32 bits of 0xffffffff.
      case 1: return "0x" + hex(below(9));
      // Looks octal, but may hold an 8 or 9, as in "09", which is no octal number.
      case 2: return "0" + std::to_string(below(800));
      // Runs past 4294967295, the largest value an IPv4 address can hold as a single number.
      case 3: return std::to_string(std::uniform_int_distribution<long long>(0, 8'000'000'000LL)(random_));
      case 4: return pick(words_);
      default: {
        static const std::string chars = "abcdefghijklmnopqrstuvwxyzABCZ0123456789-";
        std::string out;
        // A length of 0 gives an empty label and so two dots in a row, or a host that starts with
        // one.
        const int length = below(7);
        for (int i = 0; i < length; ++i) out += chars[static_cast<std::size_t>(below(static_cast<int>(chars.size())))];
        return out;
      }
    }
  }

  // Joins one to four labels, so four numeric ones can form a complete IPv4 address. One host in
  // eight also ends in a dot.
  std::string domain() {
    std::string out = label();
    const int more = below(4);
    for (int i = 0; i < more; ++i) out += "." + label();
    if (below(8) == 0) out += ".";
    return out;
  }

  std::string hex(int digits) {
    static const std::string chars = "0123456789abcdefABCDEF";
    std::string out;
    for (int i = 0; i < digits; ++i) out += chars[static_cast<std::size_t>(below(static_cast<int>(chars.size())))];
    return out;
  }

  std::string ipv4_text() {
    const std::vector<std::string> forms = {"1.2.3.4", "255.255.255.255", "0.0.0.0", "1.2.3", "1.2.3.4.5", "256.1.1.1",
                                            "01.2.3.4", "1.2.3.04", "1..2.3", "1.2.3.", ".1.2.3"};
    return pick(forms);
  }

  // Writes 0 to 9 groups, although an address holds eight, so both short and overlong ones occur.
  std::string ipv6() {
    const int pieces = below(10);
    // -1, in a third of the cases, means no "::". Otherwise the position may equal pieces, which
    // puts it after the last group. The + 1 also keeps the range valid when there are no groups.
    const int compress_at = below(3) == 0 ? -1 : below(pieces + 1);
    std::string out;
    for (int i = 0; i < pieces; ++i) {
      // The "::" replaces the single colon in front of its group: with three groups and position 1
      // the result has the form a::b:c.
      if (i == compress_at) out += "::";
      else if (i > 0) out += ":";
      // One group in ten has five digits, one more than IPv6 allows.
      out += hex(below(10) == 0 ? 5 : 1 + below(4));
    }
    if (compress_at == pieces) out += "::";
    // Adds an IPv4 tail, with a colon only if one is needed: after "::" or at the very start there
    // is none. The test for empty comes first because back() on an empty string is undefined.
    if (below(5) == 0) out += (out.empty() || out.back() == ':' ? "" : ":") + ipv4_text();
    if (below(12) == 0) out += pick(odd_hosts_);
    return out;
  }

  std::mt19937 random_;
  // Repeated entries carry weight: "https" is drawn three times in 18, so enough inputs get past
  // the scheme to exercise the host.
  const std::vector<std::string> schemes_ = {"https", "https", "https", "HTTPS", "hTtPs", "http", "wss", "ws", "ftp", "file",
                                             "FILE", "foo", "a-b.c", "x1", "1x", "", "h", "https."};
  const std::vector<std::string> separators_ = {"://", "://", "://", ":", ":/", ":///", ":////", "//", "", "::"};
  // ":0443" equals the default port of https once its zero is dropped, ":65536" is one too high,
  // and the long number does not fit in 64 bits.
  const std::vector<std::string> ports_ = {":", ":0", ":1", ":80", ":443", ":0443", ":8443", ":65535", ":65536",
                                           ":99999999999999999999", ":a", ":-1", "::1", ":443:", ":21"};
  const std::vector<std::string> paths_ = {"/", "/", "//", "/.", "/..", "/a", "/a/..", "/./", "/[x]", "/:", "/relay",
                                           "/a/b/../c", "/C:", "/C:/..", "/..//..", "/.../"};
  const std::vector<std::string> odd_hosts_ = {"", "[", "]", "[]", "a[b", "a]b", "[a]", ":", "::", "localhost", "LOCALHOST",
                                               "C:", "c:", "0", "00", "0x", "-", ".", ".."};
  const std::vector<std::string> words_ = {"relay", "example", "net", "localhost", "a", "xyz", "Z", "test-1", "--", "a--b"};
};

// Works on a copy in lowercase, so "XN--" counts too. It finds "xn--" anywhere in the text and not
// just at the start of a label, which leaves out a few more inputs than strictly needed.
bool has_punycode_label(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text.find("xn--") != std::string::npos;
}

// Node's parser departs from the standard on some paths: it keeps ".." after a segment such as ".a"
// ("https://h/x/.a/b/.." stays as written), and it keeps a first file segment that merely starts
// like a drive letter ("file:///C::1/.."). Paths only matter to the check as "exactly /", so there
// the serialisations are compared without their paths.
bool has_dot_led_segment(const std::string& text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('/', start), text.size());
    const std::string segment = text.substr(start, end - start);
    if (!segment.empty() && segment[0] == '.' && segment != "." && segment != "..") return true;
    start = end + 1;
  }
  return false;
}

std::string without_path(const std::string& href) {
  const std::size_t authority = href.find("//");
  if (authority == std::string::npos) return href;
  return href.substr(0, href.find('/', authority + 2));
}

// Node's verdict on one input. href is empty if Node could not parse it; relay_text holds the
// relay URL on success and the error message otherwise.
struct oracle_answer {
  std::optional<std::string> href;
  bool relay_ok = false;
  std::string relay_text;
};

// Sends all inputs through one Node process and returns its answers in input order. Inputs are
// separated by line breaks, so none may contain one.
std::vector<oracle_answer> ask_node(const std::vector<std::string>& inputs) {
  std::random_device device;
  // A random name keeps test processes that run at the same time out of each other's files.
  const fs::path folder = fs::temp_directory_path() / ("velm-url-oracle-" + std::to_string(device()));
  fs::create_directories(folder);
  const fs::path in = folder / "inputs.txt";
  const fs::path out = folder / "answers.jsonl";
  {
    // The inner block closes the stream, which flushes all inputs to disk before Node opens the
    // file.
    std::ofstream file(in, std::ios::binary);
    for (const auto& input : inputs) file << input << '\n';
  }
  const std::string command = "node \"" VELM_URL_ORACLE "\" < \"" + in.string() + "\" > \"" + out.string() + "\"";
  // Blocks until Node has ended, so the answers are complete when they are read below.
  const int status = std::system(command.c_str());
  std::vector<oracle_answer> answers;
  std::ifstream file(out, std::ios::binary);
  for (std::string line; std::getline(file, line);) {
    const auto json = nlohmann::json::parse(line);
    oracle_answer answer;
    if (!json["href"].is_null()) answer.href = json["href"].get<std::string>();
    answer.relay_ok = json["relay"]["ok"].get<bool>();
    answer.relay_text = json["relay"]["text"].get<std::string>();
    answers.push_back(std::move(answer));
  }
  fs::remove_all(folder);
  // Comes after the removal, so the folder is cleaned up even if Node failed. It has to be an
  // EXPECT, since gtest's ASSERT macros need a function that returns void.
  EXPECT_EQ(status, 0) << "node did not run: " << command;
  return answers;
}

// Outcomes of the C++ side, added up over one or more calls of compare().
struct tally {
  int parsed = 0;
  int relays = 0;
  int mismatches = 0;
};

void compare(const std::vector<std::string>& inputs, tally& counts) {
  const auto answers = ask_node(inputs);
  // Answers are matched to inputs by position alone. If Node failed or a line was split, the
  // counts differ and nothing further is compared.
  ASSERT_EQ(answers.size(), inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string& input = inputs[i];
    const oracle_answer& node = answers[i];
    const auto parsed = url::parse(input);
    const auto relay = relay_url_from_origin(input);
    bool same = parsed.has_value() == node.href.has_value();
    // Non-special paths are compared by success only: the relay never uses them, and Node's own
    // parser differs from the standard on ".." at their root.
    if (same && parsed && parsed->special()) {
      same = has_dot_led_segment(input) || parsed->scheme == "file" ? without_path(parsed->href()) == without_path(*node.href)
                                        : parsed->href() == *node.href;
    }
    // Applies to every input, whatever its scheme. A refusal agrees only if the message is the
    // same too.
    same = same && relay.ok() == node.relay_ok && (relay.ok() ? relay.value() : relay.error()) == node.relay_text;
    if (!same) {
      // All mismatches are counted but only the first 20 of a tally are printed, so that one
      // systematic difference does not flood the log.
      if (++counts.mismatches <= 20) {
        ADD_FAILURE() << "input \"" << input << "\": parser " << (parsed ? parsed->href() : "failure") << ", node "
                      << node.href.value_or("failure") << "; check " << (relay.ok() ? relay.value() : relay.error())
                      << ", node " << node.relay_text;
      }
    }
    counts.parsed += parsed ? 1 : 0;
    counts.relays += relay.ok() ? 1 : 0;
  }
}

TEST(UrlDifferential, AgreesWithNodeOnChosenInputs) {
  tally counts;
  // Both lists share one tally and therefore one limit of 20 printed mismatches.
  compare(hand_picked, counts);
  compare(punycode_cases, counts);
  EXPECT_EQ(counts.mismatches, 0);
}

TEST(UrlDifferential, AgreesWithNodeOnGeneratedInputs) {
  // A fixed seed lets a mismatch be reproduced by running the test again.
  generator make(20240611);
  std::set<std::string> unique;
  while (unique.size() < 20000) {
    // The set grows only when a new string is accepted, so a duplicate or a skipped host is
    // retried with the same kind of input. Of the 20000 strings exactly 5000 come from noise().
    std::string input = unique.size() % 4 == 3 ? make.noise() : make.structured();
    // Punycode validity follows the Unicode tables of each parser's release; those hosts are compared above.
    if (!has_punycode_label(input)) unique.insert(std::move(input));
  }
  const std::vector<std::string> inputs(unique.begin(), unique.end());
  tally counts;
  compare(inputs, counts);
  EXPECT_EQ(counts.mismatches, 0);
  // The set must reach every outcome in numbers, or it proves little.
  EXPECT_GT(counts.parsed, 5000);
  EXPECT_GT(counts.relays, 150);
  // What remains after the parsed inputs are the refused ones. The cast keeps the subtraction in
  // signed numbers.
  EXPECT_GT(static_cast<int>(inputs.size()) - counts.parsed, 3000);
}

}  // namespace

// The inputs the fuzzer kept for the relay origin check, those within the parser's byte range.
TEST(UrlDifferential, AgreesWithNodeOnTheFuzzCorpus) {
  std::set<std::string> unique;
  for (const auto& entry : fs::directory_iterator(VELM_FUZZ_URL_CORPUS)) {
    // Each file is one input, taken byte for byte, with any final line break included.
    std::ifstream file(entry.path(), std::ios::binary);
    std::string input{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // Other bytes are refused by the restricted parser by design, while Node may accept them, so
    // they would show up as false mismatches. An empty file passes this check and adds the empty
    // string.
    const bool supported = std::all_of(input.begin(), input.end(), [](char c) { return url::supported_byte(static_cast<unsigned char>(c)); });
    if (supported && !has_punycode_label(input)) unique.insert(std::move(input));
  }
  // Without this, a corpus with no usable input would pass without comparing anything.
  ASSERT_FALSE(unique.empty());
  const std::vector<std::string> inputs(unique.begin(), unique.end());
  tally counts;
  compare(inputs, counts);
  EXPECT_EQ(counts.mismatches, 0);
}
