/*
 * Pins down how an HTTPS origin becomes a relay URL and how the URL parser beneath it writes out
 * what it has read. An origin passes three steps in order: a check of its characters, parsing, and
 * a check that it was already written in canonical form. Each step has its own message, and the
 * tests compare the messages exactly, so they also prove which step refused. The last tests call
 * the parser alone, where input in a non-canonical form is accepted and normalised.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relay_config/relay_config.hpp"
#include "relay_config/url_parser.hpp"

namespace {

using velm::relay_config::relay_url_from_origin;

// These three texts are compared in full with the error of a refusal, so a change of wording in
// the checked code breaks the tests.
const std::string characters = "Invalid native relay origin characters";
const std::string unparsable = "Invalid native relay origin";
const std::string not_canonical = "Native relay requires a canonical HTTPS origin only";

struct accepted_case {
  std::string origin;
  std::string relay;
};

// An origin with or without its final slash gives the same relay URL: the scheme becomes wss, host
// and port are kept as written, and the path is "/relay". The rows include the ports 1 and 65535,
// bracketed IPv6 hosts and a host ending in a dot.
TEST(RelayUrlFromOrigin, TurnsCanonicalOriginsIntoRelayUrls) {
  const std::vector<accepted_case> cases = {
      {"https://relay.example.net", "wss://relay.example.net/relay"},
      {"https://relay.example.net/", "wss://relay.example.net/relay"},
      {"https://relay.example.net:8443", "wss://relay.example.net:8443/relay"},
      {"https://relay.example.net:8443/", "wss://relay.example.net:8443/relay"},
      {"https://[::1]", "wss://[::1]/relay"},
      {"https://[::1]:9443/", "wss://[::1]:9443/relay"},
      {"https://[2001:db8::7]", "wss://[2001:db8::7]/relay"},
      {"https://127.0.0.1", "wss://127.0.0.1/relay"},
      {"https://relay-1.example", "wss://relay-1.example/relay"},
      {"https://localhost:1", "wss://localhost:1/relay"},
      {"https://a:65535", "wss://a:65535/relay"},
      {"https://relay.example.", "wss://relay.example./relay"},
      {"https://xn--caf-dma.fr", "wss://xn--caf-dma.fr/relay"},
      {"https://zz09", "wss://zz09/relay"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    const auto result = relay_url_from_origin(c.origin);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(static_cast<bool>(result));
    EXPECT_EQ(result.value(), c.relay);
    // On success the error is still readable and empty; the refusal test checks the mirror image,
    // an empty value.
    EXPECT_EQ(result.error(), "");
  }
}

struct refused_case {
  std::string origin;
  std::string message;
};

TEST(RelayUrlFromOrigin, RefusesWithTheExactMessage) {
  const std::vector<refused_case> cases = {
      // The character step.
      {"https://user@relay.example.net", characters},
      {"https://relay.example.net?x", characters},
      {"https://relay.example.net/?", characters},
      {"https://relay.example.net#top", characters},
      {"https://relay.example.net%2f", characters},
      {"https://relay example", characters},
      {"https://relay.example.net ", characters},
      {"https:\\\\relay.example.net", characters},
      {"https://relay_1.example", characters},
      {"https://caf\xc3\xa9.fr", characters},
      {std::string("https://a\0b", 11), characters},
      // Not an absolute URL.
      {"", unparsable},
      {"https://", unparsable},
      {"https:", unparsable},
      {"relay.example.net", unparsable},
      {"//relay.example.net", unparsable},
      {"1https://relay.example.net", unparsable},
      {"https://relay.example.net:8443a", unparsable},
      {"https://relay.example.net:65536", unparsable},
      {"https://:443", unparsable},
      {"https://[::1", unparsable},
      {"https://[::1]]", unparsable},
      {"https://[1:2:3:4:5:6:7:8:9]", unparsable},
      {"https://a[b]", unparsable},
      {"https://1.2.3.256", unparsable},
      {"https://1.256.3.4", unparsable},
      {"https://1.2.3.09", unparsable},
      {"https://relay.example.1", unparsable},
      {"https://xn--abc", unparsable},
      {"https://xn--a.example", unparsable},
      {"file://a:b", unparsable},
      {"foo://a:b", unparsable},
      {"foo://[x]", unparsable},
      // Parsed, but not exactly a canonical HTTPS origin.
      {"https://Relay.example.net", not_canonical},
      {"HTTPS://relay.example.net", not_canonical},
      {"https://relay.example.net:443", not_canonical},
      {"https://relay.example.net:443/", not_canonical},
      {"https://relay.example.net:08443", not_canonical},
      {"https://relay.example.net:", not_canonical},
      {"https://1.2.3", not_canonical},
      {"https://0x7f.0.0.1", not_canonical},
      {"https://0177.0.0.1", not_canonical},
      {"https://[0:0::1]", not_canonical},
      {"https://[::0001]", not_canonical},
      {"https://relay.example.net/relay", not_canonical},
      {"https://relay.example.net//", not_canonical},
      {"https://relay.example.net/.", not_canonical},
      {"https://relay.example.net/a/..", not_canonical},
      {"http://relay.example.net", not_canonical},
      {"wss://relay.example.net", not_canonical},
      {"https:relay.example.net", not_canonical},
      {"https:/relay.example.net", not_canonical},
      {"https:///relay.example.net", not_canonical},
      {"https://XN--CAF-DMA.fr", not_canonical},
      {"file:///", not_canonical},
      {"foo:relay", not_canonical},
      {"foo://relay.example.net", not_canonical},
  };
  for (const auto& c : cases) {
    // The quotes make an empty origin or a trailing space visible in a failure report.
    SCOPED_TRACE("origin: \"" + c.origin + "\"");
    const auto result = relay_url_from_origin(c.origin);
    ASSERT_FALSE(result.ok()) << result.value();
    EXPECT_FALSE(static_cast<bool>(result));
    EXPECT_EQ(result.error(), c.message);
    EXPECT_EQ(result.value(), "");
  }
}

TEST(RelayUrlFromOrigin, AdmitsExactlyLettersDigitsAndDashDotSlashColonBrackets) {
  const std::string admitted = "-./0123456789:ABCDEFGHIJKLMNOPQRSTUVWXYZ[]abcdefghijklmnopqrstuvwxyz";
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    // Adding a char appends even the zero byte, so the NUL is really tested and not cut off.
    const std::string origin = std::string("https://a") + byte;
    SCOPED_TRACE("byte " + std::to_string(b));
    const auto result = relay_url_from_origin(origin);
    if (admitted.find(byte) == std::string::npos) {
      EXPECT_EQ(result.error(), characters);
    } else {
      // An admitted byte need not give a valid origin: '[' makes the text unparsable and 'A' makes
      // it non-canonical. Only the character message is ruled out here.
      EXPECT_NE(result.error(), characters);
    }
  }
}

TEST(RelayUrlFromOrigin, ChecksCharactersBeforeParsing) {
  // Unparsable and with a foreign byte: the character step answers first.
  EXPECT_EQ(relay_url_from_origin("no scheme?").error(), characters);
  EXPECT_EQ(relay_url_from_origin("@").error(), characters);
}

TEST(RelayUrlFromOrigin, ServesTheStartUpContract) {
  // Start-up forms "https://" + the binding's host and requires the binding back, byte for byte.
  for (const std::string binding : {"wss://relay.example.net/relay", "wss://relay.example.net:8443/relay", "wss://[::1]/relay"}) {
    SCOPED_TRACE(binding);
    const std::string host = binding.substr(6, binding.size() - 6 - 6);
    const auto result = relay_url_from_origin("https://" + host);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), binding);
  }
  // A binding without a host leaves only the scheme, which does not parse.
  EXPECT_EQ(relay_url_from_origin(std::string("https://") + "").error(), unparsable);
  EXPECT_EQ(relay_url_from_origin("https://Relay.example.net").error(), not_canonical);
}

struct href_case {
  std::string input;
  std::string href;
};

TEST(RestrictedUrlParser, SerialisesLikeTheStandard) {
  const std::vector<href_case> cases = {
      {"https://1.2.3", "https://1.2.0.3/"},
      {"https://0x7f.1", "https://127.0.0.1/"},
      {"http://0300.0250.0.1", "http://192.168.0.1/"},
      {"https://4294967295", "https://255.255.255.255/"},
      {"https://[0:0::1]:443", "https://[::1]/"},
      {"https://[1:0:0:2::3:0]", "https://[1::2:0:0:3:0]/"},
      {"https://[0:0:1:0:0:1:0:0]", "https://[::1:0:0:1:0:0]/"},
      {"https://[::ffff:1.2.3.4]", "https://[::ffff:102:304]/"},
      {"https://[1:2:3:4:5:6:7:8]", "https://[1:2:3:4:5:6:7:8]/"},
      {"https:a", "https://a/"},
      {"https:////a", "https://a/"},
      {"https://A.B", "https://a.b/"},
      {"https://a..b/./x/", "https://a..b/x/"},
      {"https://a/b/..", "https://a/"},
      {"https://a:00000000000000000443", "https://a/"},
      {"ws://a:80", "ws://a/"},
      {"wss://a:443/", "wss://a/"},
      {"ftp://a:21", "ftp://a/"},
      {"foo://ABC", "foo://ABC"},
      {"foo://", "foo://"},
      {"foo:", "foo:"},
      {"a://h:8/p", "a://h:8/p"},
      {"a:/.//b", "a:/.//b"},
      {"foo://[::1]:65535/x", "foo://[::1]:65535/x"},
      {"file:C:/x", "file:///C:/x"},
      {"file://localhost/a", "file:///a"},
      {"FILE://LOCALHOST", "file:///"},
      {"file://C:/x/..", "file:///C:/"},
      {"file:/a/../../b", "file:///b"},
      {"file:.//p", "file:////p"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto parsed = velm::relay_config::url::parse(c.input);
    // Must stop the test on failure, as the next line dereferences the optional.
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->href(), c.href);
  }
}

// Of these inputs a full WHATWG parser refuses only the one with a space. The restricted parser
// refuses all five, so inputs with such bytes cannot be compared with Node.
TEST(RestrictedUrlParser, RefusesBytesItDoesNotSupport) {
  for (const std::string input : {"https://a?b", "https://a#b", "https://u@a", "https://a/%41", "https://a b"}) {
    SCOPED_TRACE(input);
    EXPECT_FALSE(velm::relay_config::url::parse(input).has_value());
  }
}

}  // namespace
