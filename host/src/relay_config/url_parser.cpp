/*
 * Turns an absolute URL text into its parts with a state machine that reads one character at a
 * time and then an end marker. Finished host texts go to parse_host, which picks the IPv6, opaque,
 * domain or IPv4 route and answers the normalised spelling. Failure at any depth comes back as an
 * empty optional and ends the whole parse. The serialisers at parsed_url rebuild text from the
 * stored parts, so they show the normalised form and not the input. The one state kept between
 * calls is the ICU instance, made when a Punycode label first needs it.
 */
#include "relay_config/url_parser.hpp"

#include <unicode/uidna.h>

#include <array>
#include <cstddef>
#include <memory>
#include <utility>

namespace velm::relay_config::url {

namespace {

// Lies outside 0 to 255, the range of a byte widened through unsigned char, so it cannot be
// mistaken for input.
constexpr int eof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_alphanumeric(int c) { return is_alpha(c) || is_digit(c); }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Needs a character that passed is_hex. Setting bit 0x20 folds upper case to lower, so 'F' and 'f'
// both give 15.
int hex_value(int c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
char lower(int c) { return static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c); }

bool is_special_scheme(std::string_view scheme) {
  return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" || scheme == "ws" ||
         scheme == "wss";
}

// "file" is special yet has no default port, so it gets no value, like an unknown scheme.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "ftp") return 21;
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return std::nullopt;
}

bool forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// Domains refuse more than opaque hosts do: also "%", DEL and the remaining control characters.
bool forbidden_domain_code_point(unsigned char c) {
  return forbidden_host_code_point(c) || c <= 0x1f || c == '%' || c == 0x7f;
}

bool is_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_alpha(static_cast<unsigned char>(text[0])) && (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
  return is_windows_drive_letter(text) && text[1] == ':';
}

// Never answers an empty list: "" gives one empty part and "a." gives "a" and "". Callers rely on
// that when they use back(). The parts are views into `text`, which must outlive them.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

// Values only ever need comparing with 2^32, so they saturate well above it instead of overflowing.
constexpr std::uint64_t number_cap = std::uint64_t{1} << 40;

// Reads one part in the radix its prefix names: "0x1f" is 31, "010" is 8, and "08" fails because 8
// is no octal digit. A lone "0" is too short for a prefix and stays decimal.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // Reached by a bare "0x", which counts as zero.
  if (input.empty()) return 0;
  std::uint64_t value = 0;
  for (const char ch : input) {
    const int c = static_cast<unsigned char>(ch);
    int digit = 0;
    if (radix == 16 && is_hex(c)) {
      digit = hex_value(c);
    } else if (is_digit(c) && c - '0' < radix) {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    // Clamping at each digit keeps the next step within 64 bits (2^40 * 16 + 15), while the value
    // stays too large for parse_ipv4 to accept.
    if (value > number_cap) value = number_cap;
  }
  return value;
}

// Decides whether a domain must be read as IPv4. One trailing dot is ignored, so "1.2.3.4."
// counts. A last label of digits counts even when it is no valid number, as in "a.08"; parse_host
// then refuses the host instead of keeping it as a name.
bool ends_in_a_number(std::string_view input) {
  std::vector<std::string_view> parts = split_dots(input);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  bool digits = !last.empty();
  for (const char c : last) digits = digits && is_digit(static_cast<unsigned char>(c));
  return digits || parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts = split_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (const std::string_view part : parts) {
    const auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last number fills all the bytes the earlier ones leave: with four numbers it must be below
  // 2^8, with two below 2^24, with one below 2^32. "1.256" therefore passes and becomes 1.0.1.0.
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  std::uint64_t address = numbers.back();
  // The earlier numbers take the top bytes in order, with shifts of 24, 16 and 8.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xff);
    if (shift != 0) out += '.';
  }
  return out;
}

using ipv6_address = std::array<std::uint16_t, 8>;

// Fills the eight pieces from the left, noting in `compress` the index just after a "::", and
// moves the later pieces to the right end once the text is read. `input` comes without its
// brackets.
std::optional<ipv6_address> parse_ipv6(std::string_view input) {
  ipv6_address address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  // Answers eof past the end, so looking ahead needs no bounds check.
  auto at = [&](std::size_t i) { return i < input.size() ? static_cast<int>(static_cast<unsigned char>(input[i])) : eof; };

  // A leading ":" is valid only as "::". The piece counted here stays zero, so "::" stands for at
  // least one zero piece.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    ++piece;
    compress = piece;
  }
  while (at(p) != eof) {
    // Text is left although all eight pieces are filled; this check also keeps the writes to
    // `address` below in range.
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      // A second "::" would leave the length of each gap undecided.
      if (compress) return std::nullopt;
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // Stops after four digits; a fifth is then neither ":" nor the end and fails below.
    while (length < 4 && is_hex(at(p))) {
      value = value * 0x10 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hexadecimal belong to a dotted IPv4 tail, so step back and read
      // them again as decimal.
      p -= length;
      // The IPv4 tail takes two pieces, so it can start at piece 6 at the latest.
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != eof) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_digit(at(p))) return std::nullopt;
        while (is_digit(at(p))) {
          const auto number = static_cast<unsigned>(at(p) - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            // A digit after a leading zero is refused, so "01" fails here although parse_ipv4
            // would read it as octal.
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two decimal numbers share one piece: 192 then 168 gives 0xc0a8. The piece index moves on
        // after the second and the fourth.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single ":" at the end, as in "1:", has no piece after it.
      if (at(p) == eof) return std::nullopt;
    } else if (at(p) != eof) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  // Swaps the pieces after "::" to the end, last one first. For "1::2", `compress` is 2 and
  // `piece` is 3, so one swap exchanges indexes 2 and 7 and leaves 1:0:0:0:0:0:0:2.
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const ipv6_address& address) {
  // The first longest run of two or more zero pieces is written as "::".
  std::optional<std::size_t> compress;
  // Starting at 1 with a strict comparison leaves a lone zero piece uncompressed and keeps the
  // earlier of two equal runs.
  std::size_t longest = 1;
  std::optional<std::size_t> found;
  std::size_t found_size = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    if (address[i] != 0) {
      if (found_size > longest) {
        compress = found;
        longest = found_size;
      }
      found.reset();
      found_size = 0;
    } else {
      if (!found) found = i;
      ++found_size;
    }
  }
  // A run that reaches the last piece meets no non-zero piece to close it, so it is compared here.
  if (found_size > longest) compress = found;

  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  bool ignore0 = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // The piece before has already written its ":", so one more completes the "::"; at index 0
      // both are needed.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string hex;
    unsigned v = address[i];
    // Runs at least once, so a zero piece outside the compressed run is written as "0".
    do {
      hex.insert(hex.begin(), digits[v & 0xf]);
      v >>= 4;
    } while (v != 0);
    out += hex;
    if (i != 7) out += ':';
  }
  return out;
}

// Lets unique_ptr release the ICU instance with uidna_close.
struct idna_closer {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// The standard's Unicode ToASCII settings for URL hosts: nontransitional, bidi and joiner checks on,
// hyphen, STD3 and DNS length checks off.
const UIDNA* url_idna() {
  // Opened on the first call and reused from then on. A failed open is kept as null too, and
  // punycode_to_ascii then refuses every domain given to it.
  static const std::unique_ptr<UIDNA, idna_closer> idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* made = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
        &status);
    return std::unique_ptr<UIDNA, idna_closer>(U_SUCCESS(status) ? made : nullptr);
  }();
  return idna.get();
}

// ICU reports these conditions in info.errors, apart from the status. Masking them out is what
// leaves the hyphen and length checks off; any other error bit still refuses the domain.
constexpr std::uint32_t ignored_idna_errors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                              UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                              UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

std::optional<std::string> punycode_to_ascii(const std::string& domain) {
  const UIDNA* idna = url_idna();
  if (idna == nullptr) return std::nullopt;
  std::string out(domain.size() * 2 + 16, '\0');
  // The first size is a guess. On overflow ICU answers the length it needs, and the second attempt
  // uses a buffer of that size.
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                                  static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~ignored_idna_errors) != 0) return std::nullopt;
    // Cuts the zero padding, which would otherwise count as part of the host.
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
}

// Domain to ASCII, not strict. A domain of supported bytes is ASCII, so unless a label starts with
// "xn--" it only needs lower-casing; Punycode labels go through the Unicode processing.
std::optional<std::string> domain_to_ascii(std::string_view domain) {
  std::string result;
  result.reserve(domain.size());
  // Lower-casing comes before the label test, so "XN--" is recognised as well.
  for (const char c : domain) result += lower(static_cast<unsigned char>(c));
  bool punycode = false;
  for (const std::string_view label : split_dots(result)) punycode = punycode || label.substr(0, 4) == "xn--";
  if (punycode) {
    auto converted = punycode_to_ascii(result);
    if (!converted) return std::nullopt;
    result = std::move(*converted);
  }
  if (result.empty()) return std::nullopt;
  // Runs after the conversion, so the characters ICU produced are checked too. It also stops a ":"
  // or bracket that passed the supported-byte check.
  for (const char c : result) {
    if (forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return result;
}

void shorten(parsed_url& url) {
  if (url.scheme == "file" && url.path.size() == 1 && is_normalized_windows_drive_letter(url.path[0])) return;
  if (!url.path.empty()) url.path.pop_back();
}

}  // namespace

bool supported_byte(unsigned char byte) {
  return is_alphanumeric(byte) || byte == '-' || byte == '.' || byte == '/' || byte == ':' || byte == '[' ||
         byte == ']';
}

bool parsed_url::special() const { return is_special_scheme(scheme); }

std::string parsed_url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  }
  if (opaque_path) return out + *opaque_path;
  if (!host && path.size() > 1 && path[0].empty()) out += "/.";
  for (const std::string& segment : path) out += "/" + segment;
  return out;
}

// Has no trailing slash. A default port is missing as well, because parse() has already dropped
// it.
std::optional<std::string> parsed_url::tuple_origin() const {
  if (!special() || scheme == "file" || !host) return std::nullopt;
  std::string out = scheme + "://" + *host;
  if (port) out += ":" + std::to_string(*port);
  return out;
}

// A bracketed text is IPv6 whatever the scheme. Otherwise an opaque host is kept as written,
// letter case included, and may be empty, while a domain is lower-cased, must not be empty and may
// turn out to be IPv4.
std::optional<std::string> parse_host(std::string_view input, bool opaque) {
  for (const char c : input) {
    if (!supported_byte(static_cast<unsigned char>(c))) return std::nullopt;
  }
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    // Writing the address anew gives equal addresses one spelling: "[0:0:0:0:0:0:0:1]" becomes
    // "[::1]".
    return "[" + serialize_ipv6(*address) + "]";
  }
  if (opaque) {
    for (const char c : input) {
      if (forbidden_host_code_point(static_cast<unsigned char>(c))) return std::nullopt;
    }
    return std::string(input);
  }
  if (input.empty()) return std::nullopt;
  auto ascii = domain_to_ascii(input);
  if (!ascii) return std::nullopt;
  if (ends_in_a_number(*ascii)) {
    const auto address = parse_ipv4(*ascii);
    if (!address) return std::nullopt;
    return serialize_ipv4(*address);
  }
  return ascii;
}

std::optional<parsed_url> parse(std::string_view input) {
  for (const char c : input) {
    if (!supported_byte(static_cast<unsigned char>(c))) return std::nullopt;
  }
  enum class state {
    scheme_start,
    scheme,
    special_authority_slashes,
    special_authority_ignore_slashes,
    path_or_authority,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
  };

  parsed_url url;
  std::string buffer;
  bool inside_brackets = false;
  state st = state::scheme_start;
  const auto n = static_cast<std::ptrdiff_t>(input.size());
  auto at = [&](std::ptrdiff_t i) {
    return (i >= 0 && i < n) ? static_cast<int>(static_cast<unsigned char>(input[static_cast<std::size_t>(i)])) : eof;
  };

  // Each round ends with ++p, so a state that does --p hands the same character to the next state.
  // The index is signed because states move it backwards, and it reaches n so that the end marker
  // can flush what is buffered.
  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = at(p);
    switch (st) {
      case state::scheme_start:
        // Without a base URL, a text that does not start with a scheme fails.
        if (!is_alpha(c)) return std::nullopt;
        buffer += lower(c);
        st = state::scheme;
        break;

      case state::scheme:
        if (is_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
          buffer += lower(c);
        } else if (c == ':') {
          url.scheme = std::move(buffer);
          buffer.clear();
          if (url.scheme == "file") {
            st = state::file;
          } else if (url.special()) {
            st = state::special_authority_slashes;
          } else if (at(p + 1) == '/') {
            st = state::path_or_authority;
            // Steps over the "/" just seen, so the next state looks at the character after it.
            ++p;
          } else {
            // Set even when nothing follows the colon, so that "x:" has an empty opaque path and
            // not an absent one.
            url.opaque_path.emplace();
            st = state::opaque_path;
          }
        } else {
          return std::nullopt;
        }
        break;

      case state::special_authority_slashes:
        st = state::special_authority_ignore_slashes;
        if (c == '/' && at(p + 1) == '/') {
          ++p;
        } else {
          --p;
        }
        break;

      case state::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          st = state::authority;
          --p;
        }
        break;

      case state::path_or_authority:
        if (c == '/') {
          st = state::authority;
        } else {
          st = state::path;
          --p;
        }
        break;

      case state::authority:
        // No "@" is supported, so the authority holds no credentials: all of it is host and port.
        if (c == eof || c == '/') {
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          st = state::host;
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case state::host:
        // A ":" inside brackets separates IPv6 pieces and does not start a port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer, !url.special());
          if (!host) return std::nullopt;
          url.host = std::move(*host);
          buffer.clear();
          st = state::port;
        } else if (c == eof || c == '/') {
          --p;
          if (url.special() && buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer, !url.special());
          if (!host) return std::nullopt;
          url.host = std::move(*host);
          buffer.clear();
          st = state::path_start;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += static_cast<char>(c);
        }
        break;

      case state::port:
        if (is_digit(c)) {
          buffer += static_cast<char>(c);
        } else if (c == eof || c == '/') {
          // A ":" with no digits after it counts as no port.
          if (!buffer.empty()) {
            std::uint64_t port = 0;
            for (const char d : buffer) {
              port = port * 10 + static_cast<std::uint64_t>(d - '0');
              // Checked at each digit, so a long run of digits cannot overflow. Leading zeros do
              // no harm: "00443" is 443.
              if (port > 65535) return std::nullopt;
            }
            const auto fallback = default_port(url.scheme);
            if (fallback && *fallback == port) {
              url.port.reset();
            } else {
              url.port = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
          }
          st = state::path_start;
          --p;
        } else {
          return std::nullopt;
        }
        break;

      case state::file:
        url.scheme = "file";
        // A file URL has a host even when none is written; it is then empty.
        url.host = "";
        if (c == '/') {
          st = state::file_slash;
        } else {
          st = state::path;
          --p;
        }
        break;

      case state::file_slash:
        if (c == '/') {
          st = state::file_host;
        } else {
          st = state::path;
          --p;
        }
        break;

      case state::file_host:
        if (c == eof || c == '/') {
          --p;
          if (is_windows_drive_letter(buffer)) {
            // The drive letter stays in the buffer and becomes the first path segment.
            st = state::path;
          } else if (buffer.empty()) {
            url.host = "";
            st = state::path_start;
          } else {
            auto host = parse_host(buffer, false);
            if (!host) return std::nullopt;
            // parse_host has lower-cased the name, so any letter case of "localhost" becomes the
            // empty host.
            if (*host == "localhost") host->clear();
            url.host = std::move(*host);
            buffer.clear();
            st = state::path_start;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case state::path_start:
        if (url.special() || c != eof) {
          st = state::path;
          if (c != '/') --p;
        }
        break;

      case state::path:
        if (c == eof || c == '/') {
          if (buffer == "..") {
            shorten(url);
            // A final ".." leaves a trailing slash: "/a/.." becomes "/". When a "/" follows, the
            // next segment supplies its own entry.
            if (c != '/') url.path.emplace_back();
          } else if (buffer == "." && c != '/') {
            // Likewise "/a/." becomes "/a/"; a "." in the middle of a path adds nothing.
            url.path.emplace_back();
          } else if (buffer != ".") {
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
            url.path.push_back(buffer);
          }
          buffer.clear();
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case state::opaque_path:
        if (c != eof) *url.opaque_path += static_cast<char>(c);
        break;
    }
    // After a --p at the end marker, p is n - 1 here, so the loop runs again and the next state
    // sees the end as well.
    if (p >= n) break;
  }
  return url;
}

}  // namespace velm::relay_config::url
