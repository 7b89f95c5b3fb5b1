/*
 * Turns URL text into the fields of a Url and those fields back into text. UrlParser walks the
 * input byte by byte as a state machine and writes scheme, credentials, port, path, query and
 * fragment through percent-encode sets or plain checks, while host text goes to parseHost(), which
 * picks between IPv6, opaque host, IPv4 and domain. Url::parse() runs the machine from the start
 * on a fresh Url; Url::setHost() runs it from the host state on a copy and then takes the copy
 * over. Both finish with serialize(), which must follow a change to the fields because href(),
 * pathname() and operator== read only the derived text.
 */
#include "base/url.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <utility>

#include "base/ascii.h"

// The parser follows the basic URL parser of the WHATWG URL Standard state by
// state, without a base URL and with the host state as the only state
// override (for setHost). It works on UTF-8 bytes rather than code points:
// every percent-encode set contains all non-ASCII code points, so encoding a
// code point's UTF-8 bytes one at a time gives the same text.

namespace tessaly {
namespace {

// Lies outside 0 to 255, so it cannot be confused with a byte, provided bytes are widened through
// unsigned char first. The character tests below answer false for it.
constexpr int kEof = -1;

bool isAsciiDigit(int c) { return c >= '0' && c <= '9'; }
bool isAsciiAlpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiAlphanumeric(int c) { return isAsciiDigit(c) || isAsciiAlpha(c); }
bool isAsciiHexDigit(int c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// The caller must have checked isAsciiHexDigit(c); other characters give a meaningless number. 'F'
// is lowered to 'f' and gives 5 + 10 = 15.
int hexValue(int c) { return isAsciiDigit(c) ? c - '0' : asciiLower(static_cast<char>(c)) - 'a' + 10; }

// ---- Percent-encode sets -------------------------------------------------

using EncodeSet = bool (*)(unsigned char);

// The sets build on one another, so a byte added here is also encoded in fragments, queries, paths
// and userinfo. None of them contains '%', which is why escapes already in the input pass through
// unchanged: "a%20b" does not become "a%2520b".
bool inC0ControlSet(unsigned char b) { return b < 0x20 || b > 0x7E; }
bool inFragmentSet(unsigned char b) {
  return inC0ControlSet(b) || b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
}
bool inQuerySet(unsigned char b) {
  return inC0ControlSet(b) || b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
}
// The apostrophe is encoded only for special schemes; the query state picks between this set and
// inQuerySet.
bool inSpecialQuerySet(unsigned char b) { return inQuerySet(b) || b == '\''; }
bool inPathSet(unsigned char b) {
  return inQuerySet(b) || b == '?' || b == '^' || b == '`' || b == '{' || b == '}';
}
// The delimiters of the authority are included, so a ':' or '@' inside a password cannot be taken
// for a separator when the serialised URL is parsed again.
bool inUserinfoSet(unsigned char b) {
  return inPathSet(b) || b == '/' || b == ':' || b == ';' || b == '=' || b == '@' ||
         (b >= '[' && b <= '^') || b == '|';
}

// Works on a single byte so that the parser can append as it reads. With inPathSet a space becomes
// "%20" and 'a' is copied as it is.
void appendEncoded(std::string& out, unsigned char b, EncodeSet set) {
  if (!set(b)) {
    out += static_cast<char>(b);
    return;
  }
  out += '%';
  appendHexByte(out, b, HexCase::Upper);
}

std::string percentEncode(std::string_view text, EncodeSet set) {
  std::string out;
  for (const char ch : text) appendEncoded(out, static_cast<unsigned char>(ch), set);
  return out;
}

// Makes a single pass: a '%' without two hex digits after it is kept literally, and decoded output
// is not decoded again, so "%2541" gives "%41" and not "A".
std::string percentDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && isAsciiHexDigit(text[i + 1]) &&
        isAsciiHexDigit(text[i + 2])) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The standard's input is a string of scalar values; bytes that are not valid
// UTF-8 become U+FFFD the way the UTF-8 decoder replaces them.
std::string replaceInvalidUtf8(std::string_view in) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const auto lead = static_cast<unsigned char>(in[i]);
    if (lead < 0x80) {
      out += in[i++];
      continue;
    }
    int needed = 0;
    // Bounds for the next continuation byte. Only the first one after certain leads is narrower:
    // E0 and F0 exclude overlong forms, ED excludes surrogates and F4 excludes values above
    // U+10FFFF.
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      needed = 2;
      if (lead == 0xE0) lower = 0xA0;
      if (lead == 0xED) upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      needed = 3;
      if (lead == 0xF0) lower = 0x90;
      if (lead == 0xF4) upper = 0x8F;
    } else {
      // Stray continuation bytes, the overlong leads C0 and C1, and F5 and above cannot start a
      // sequence, so each is replaced on its own.
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    int seen = 0;
    while (seen < needed && end < in.size()) {
      const auto next = static_cast<unsigned char>(in[end]);
      // Leaves `end` on the byte that does not fit. For E2 82 41 the first two bytes become one
      // replacement character and 41 is then read as 'A'.
      if (next < lower || next > upper) break;
      lower = 0x80;
      upper = 0xBF;
      ++end;
      ++seen;
    }
    if (seen == needed) {
      out.append(in.substr(i, end - i));
    } else {
      out += kReplacement;  // the offending byte is looked at again
    }
    // `end` is at least i + 1, so the loop moves forward even when no continuation byte matched.
    i = end;
  }
  return out;
}

// ---- Schemes ---------------------------------------------------------------

bool isSpecialScheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// "file" is special but has no default port, so it gives nullopt just like an unknown scheme.
std::optional<std::uint16_t> defaultPort(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// ---- Path segments ---------------------------------------------------------

bool isSingleDotSegment(std::string_view s) { return s == "." || equalsIgnoringAsciiCase(s, "%2e"); }

// The percent-encoded spellings count too, because path text is compared without being decoded:
// "/a/%2E%2e/b" climbs just as "/a/../b" does.
bool isDoubleDotSegment(std::string_view s) {
  return s == ".." || equalsIgnoringAsciiCase(s, ".%2e") || equalsIgnoringAsciiCase(s, "%2e.") ||
         equalsIgnoringAsciiCase(s, "%2e%2e");
}

// Accepts "C|" as well as "C:". The path state rewrites the first form to the second, and
// shortenPath() relies on the normalised one.
bool isWindowsDriveLetter(std::string_view s) { return s.size() == 2 && isAsciiAlpha(s[0]) && (s[1] == ':' || s[1] == '|'); }
bool isNormalizedWindowsDriveLetter(std::string_view s) { return isWindowsDriveLetter(s) && s[1] == ':'; }

// ---- Hosts -----------------------------------------------------------------

bool isForbiddenHostCodePoint(unsigned char b) {
  switch (b) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// '%' is forbidden here but not in opaque hosts: a domain has been percent-decoded by now, so a
// '%' that remains was a malformed or doubly encoded escape.
bool isForbiddenDomainCodePoint(unsigned char b) {
  return isForbiddenHostCodePoint(b) || b <= 0x1F || b == '%' || b == 0x7F;
}

// Returns at least one part, so callers may use back() without a check: "" gives one empty part
// and "a.b." gives "a", "b" and "". The parts are views into `text`, which must outlive them.
std::vector<std::string_view> splitOnDots(std::string_view text) {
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

// The IPv4 number parser: decimal, "0x" hex or leading-zero octal. Values are
// saturated well above 2^32 so that absurdly long numbers still fail the
// range checks instead of overflowing.
std::optional<std::uint64_t> parseIPv4Number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // Only a bare "0x" or "0X" gets here, since an octal prefix is stripped only when more
  // characters follow; it counts as zero.
  if (input.empty()) return 0;
  constexpr std::uint64_t kSaturated = std::uint64_t{1} << 40;
  std::uint64_t value = 0;
  for (const char ch : input) {
    unsigned digit = 0;
    if (radix == 16 && isAsciiHexDigit(ch)) {
      digit = static_cast<unsigned>(hexValue(ch));
    } else if (isAsciiDigit(ch) && static_cast<unsigned>(ch - '0') < radix) {
      digit = static_cast<unsigned>(ch - '0');
    } else {
      return std::nullopt;
    }
    // Clamping after every digit keeps the next product small: 2^40 * 16 + 15 is far below 2^64.
    value = value * radix + digit;
    if (value > kSaturated) value = kSaturated;
  }
  return value;
}

// Whether a domain's last label makes it an IPv4 address rather than a name.
bool endsInANumber(std::string_view domain) {
  std::vector<std::string_view> parts = splitOnDots(domain);
  // A single trailing dot is ignored, so "1.2.3.4." is still an address. With "1.." the last label
  // stays empty and the host is treated as a name.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  bool allDigits = !last.empty();
  for (const char ch : last) allDigits = allDigits && isAsciiDigit(ch);
  return allDigits || parseIPv4Number(last).has_value();
}

// Accepts one to four numbers, where the last one fills all the bytes the others leave over.
// "127.1" has one leading number, so 1 covers the low three bytes and the result is 127.0.0.1.
std::optional<std::uint32_t> parseIPv4(std::string_view input) {
  std::vector<std::string_view> parts = splitOnDots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (const std::string_view part : parts) {
    const auto number = parseIPv4Number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  // Only the last number may exceed one byte.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::size_t leading = numbers.size() - 1;
  // With n leading numbers, 4 - n bytes remain: "127.1" must stay below 2^24 and a lone number
  // below 2^32. The saturation value 2^40 lies above each of these limits, so oversized numbers
  // fail here.
  if (numbers.back() >= (std::uint64_t{1} << (8 * (4 - leading)))) return std::nullopt;
  std::uint64_t address = numbers.back();
  // Places the first number in the top byte: for "127.1" this is 1 + (127 << 24) = 0x7F000001.
  for (std::size_t i = 0; i < leading; ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

std::string serializeIPv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift > 0) out += '.';
  }
  return out;
}

using IPv6Address = std::array<std::uint16_t, 8>;

// Takes the text between the brackets. Pieces are stored from the left as they are read;
// `compress` remembers the index just after the "::", and the pieces read after it are moved to
// the right end once the input is used up.
std::optional<IPv6Address> parseIPv6(std::string_view input) {
  IPv6Address address{};
  std::size_t pieceIndex = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const auto at = [&](std::size_t i) -> int {
    return i < input.size() ? static_cast<unsigned char>(input[i]) : kEof;
  };

  // A leading colon is valid only as part of "::". The index is advanced before it is stored, so
  // "::" takes up at least one zero piece.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++pieceIndex;
  }
  while (at(p) != kEof) {
    // Guards the writes to `address`: a ninth piece, or a "::" after eight pieces, is refused
    // here.
    if (pieceIndex == 8) return std::nullopt;
    if (at(p) == ':') {
      // A second "::" would leave the lengths of the two gaps undecided.
      if (compress) return std::nullopt;
      ++p;
      compress = ++pieceIndex;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && isAsciiHexDigit(at(p))) {
      value = value * 16 + static_cast<unsigned>(hexValue(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      // An embedded IPv4 address fills the last two pieces.
      if (length == 0) return std::nullopt;
      // The digits were read as hex, so go back and read them again as decimal.
      p -= length;
      // The IPv4 part takes two pieces, so it can start at piece 6 at the latest.
      if (pieceIndex > 6) return std::nullopt;
      int numbersSeen = 0;
      while (at(p) != kEof) {
        std::optional<unsigned> ipv4Piece;
        if (numbersSeen > 0) {
          if (at(p) == '.' && numbersSeen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!isAsciiDigit(at(p))) return std::nullopt;
        while (isAsciiDigit(at(p))) {
          const auto number = static_cast<unsigned>(at(p) - '0');
          if (!ipv4Piece) {
            ipv4Piece = number;
          } else if (*ipv4Piece == 0) {
            // A further digit after a leading zero, as in "01", is refused; a lone "0" is fine.
            return std::nullopt;
          } else {
            ipv4Piece = *ipv4Piece * 10 + number;
          }
          if (*ipv4Piece > 255) return std::nullopt;
          ++p;
        }
        // Two decimal numbers share one piece, the first in the high byte: "1.2" gives 1 * 0x100 +
        // 2 = 0x0102. The index therefore advances only after the second and the fourth number.
        address[pieceIndex] = static_cast<std::uint16_t>(address[pieceIndex] * 0x100 + *ipv4Piece);
        ++numbersSeen;
        if (numbersSeen == 2 || numbersSeen == 4) ++pieceIndex;
      }
      if (numbersSeen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single trailing colon, as in "1:2:", promises a piece that does not come.
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    address[pieceIndex] = static_cast<std::uint16_t>(value);
    ++pieceIndex;
  }
  if (compress) {
    // Counts the pieces read after the "::". For "::1", compress is 1 and pieceIndex is 2, so one
    // swap exchanges pieces 7 and 1 and leaves 0:0:0:0:0:0:0:1.
    std::size_t swaps = pieceIndex - *compress;
    pieceIndex = 7;
    while (pieceIndex != 0 && swaps > 0) {
      std::swap(address[pieceIndex], address[*compress + swaps - 1]);
      --pieceIndex;
      --swaps;
    }
  } else if (pieceIndex != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serializeIPv6(const IPv6Address& address) {
  // The first longest run of two or more zero pieces becomes "::".
  std::optional<std::size_t> compress;
  // Starting at 1 with a strict comparison skips single zeros and keeps the earlier of two equally
  // long runs.
  std::size_t longest = 1;
  for (std::size_t i = 0; i < address.size();) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < address.size() && address[end] == 0) ++end;
    if (end - i > longest) {
      longest = end - i;
      compress = i;
    }
    i = end;
  }

  std::string out = "[";
  bool ignoreZero = false;
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (ignoreZero && address[i] == 0) continue;
    ignoreZero = false;
    if (compress == i) {
      // After an earlier piece its own ':' is already written, so one more completes the "::"; at
      // index 0 both are needed. {1, 0, ..., 0} gives "[1::]".
      out += i == 0 ? "::" : ":";
      ignoreZero = true;
      continue;
    }
    // Four characters hold the largest piece, "ffff". to_chars() adds no terminator, so the end
    // comes from result.ptr.
    char hex[4];
    const auto result = std::to_chars(hex, hex + sizeof hex, address[i], 16);
    out.append(hex, result.ptr);
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

Result<std::string> parseOpaqueHost(std::string_view input) {
  for (const char ch : input) {
    if (isForbiddenHostCodePoint(static_cast<unsigned char>(ch))) return fail("invalid host: forbidden code point");
  }
  return percentEncode(input, inC0ControlSet);
}

// The host parser; returns the serialised host.
Result<std::string> parseHost(std::string_view input, bool isOpaque) {
  // Brackets are tested before `isOpaque`, so IPv6 hosts are parsed and normalised for non-special
  // schemes too.
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return fail("invalid host: unclosed IPv6 address");
    const auto address = parseIPv6(input.substr(1, input.size() - 2));
    if (!address) return fail("invalid host: malformed IPv6 address");
    return serializeIPv6(*address);
  }
  if (isOpaque) return parseOpaqueHost(input);

  // Decoding comes before the checks, so an escaped delimiter is caught: "a%2Fb" becomes "a/b" and
  // is refused, while "EX%41MPLE.com" becomes "example.com".
  std::string domain = percentDecode(input);
  for (char& ch : domain) {
    if (static_cast<unsigned char>(ch) >= 0x80) return fail("invalid host: non-ASCII domain (IDNA is not supported)");
    ch = asciiLower(ch);
  }
  if (domain.empty()) return fail("invalid host: empty domain");
  for (const char ch : domain) {
    if (isForbiddenDomainCodePoint(static_cast<unsigned char>(ch))) return fail("invalid host: forbidden code point");
  }
  // Once the last label looks numeric, the host must be a valid IPv4 address; there is no falling
  // back to a domain name.
  if (endsInANumber(domain)) {
    const auto address = parseIPv4(domain);
    if (!address) return fail("invalid host: malformed IPv4 address");
    return serializeIPv4(*address);
  }
  return domain;
}

}  // namespace

// ---- The basic URL parser ----------------------------------------------------

namespace internal {

// Tells run() how to read the byte at the current position. Parsing a whole URL starts in
// SchemeStart and Url::setHost() starts in Host; the rest are reached by transitions inside run().
enum class UrlState {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialAuthoritySlashes,
  PathOrAuthority,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

// Good for a single run(): the position, buffer and flags are not reset afterwards. Parts are
// written into the referenced Url as soon as they are known, so a failed run can leave it half
// filled; callers hand in an object they can discard, and it must outlive the parser.
class UrlParser {
 public:
  // Without a state override this parses a whole URL into `url`; with one it
  // is a setter and stops where the standard's state override returns.
  UrlParser(Url& url, std::string_view input, std::optional<UrlState> stateOverride)
      : url_(url), override_(stateOverride), state_(stateOverride.value_or(UrlState::SchemeStart)) {
    if (!stateOverride) {
      while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
      while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
    }
    std::string cleaned;
    // Tabs and line breaks are dropped wherever they stand, with or without an override, so a URL
    // broken across two lines still parses.
    for (const char ch : input) {
      if (ch != '\t' && ch != '\n' && ch != '\r') cleaned += ch;
    }
    input_ = replaceInvalidUtf8(cleaned);
  }

  // Whether the host was assigned; a setter that fails afterwards (a bad port)
  // has still changed the URL.
  bool hostSet() const { return hostSet_; }

  Result<void> run();

 private:
  // Any position may be asked for, including one past the end when a state looks ahead. Widening
  // through unsigned char keeps byte 0xFF apart from kEof.
  int at(std::ptrdiff_t i) const {
    return i >= 0 && i < size() ? static_cast<unsigned char>(input_[static_cast<std::size_t>(i)]) : kEof;
  }
  std::ptrdiff_t size() const { return static_cast<std::ptrdiff_t>(input_.size()); }
  bool special() const { return isSpecialScheme(url_.scheme_); }
  bool includesCredentials() const { return !url_.username_.empty() || !url_.password_.empty(); }
  void setHost(std::string host) {
    url_.host_ = std::move(host);
    hostSet_ = true;
  }

  void shortenPath() {
    if (url_.scheme_ == "file" && url_.segments_.size() == 1 &&
        isNormalizedWindowsDriveLetter(url_.segments_.front())) {
      return;
    }
    if (!url_.segments_.empty()) url_.segments_.pop_back();
  }

  Url& url_;
  std::string input_;
  // Set for a setter: run() then returns as soon as the host, or the port following it, has been
  // handled, leaving path and query alone.
  std::optional<UrlState> override_;
  UrlState state_;
  // Text of the part being read. A state that hands over to another clears it first, except where
  // a file URL's drive letter is passed on to the path state.
  std::string buffer_;
  // Signed, because states step back from position 0 to -1 and let the loop's increment bring it
  // to 0 again.
  std::ptrdiff_t pointer_ = 0;
  bool atSignSeen_ = false;
  bool insideBrackets_ = false;
  bool passwordTokenSeen_ = false;
  bool hostSet_ = false;
};

// Each pass handles one position, and the end of input counts as one. As the loop adds 1
// afterwards, `--pointer_` in a state means that the next state sees the same byte again, and
// `++pointer_` skips one. The run ends when a pass leaves the position at the end, so a state that
// must pass kEof on has to step back.
Result<void> UrlParser::run() {
  for (;; ++pointer_) {
    const int c = at(pointer_);
    switch (state_) {
      case UrlState::SchemeStart:
        if (isAsciiAlpha(c)) {
          buffer_ += asciiLower(static_cast<char>(c));
          state_ = UrlState::Scheme;
        } else {
          state_ = UrlState::NoScheme;
          --pointer_;
        }
        break;

      case UrlState::Scheme:
        if (isAsciiAlphanumeric(c) || c == '+' || c == '-' || c == '.') {
          buffer_ += asciiLower(static_cast<char>(c));
        } else if (c == ':') {
          url_.scheme_ = std::exchange(buffer_, {});
          if (url_.scheme_ == "file") {
            state_ = UrlState::File;
          } else if (special()) {
            state_ = UrlState::SpecialAuthoritySlashes;
          } else if (at(pointer_ + 1) == '/') {
            state_ = UrlState::PathOrAuthority;
            ++pointer_;
          } else {
            url_.opaquePath_ = true;
            state_ = UrlState::OpaquePath;
          }
        } else {
          buffer_.clear();
          state_ = UrlState::NoScheme;
          pointer_ = -1;  // start over from the first code point
        }
        break;

      case UrlState::NoScheme:
        // Only a base URL could resolve a reference without a scheme.
        return fail("missing scheme");

      case UrlState::SpecialAuthoritySlashes:
        state_ = UrlState::SpecialAuthorityIgnoreSlashes;
        // Takes both slashes at once. Otherwise it steps back, and since the next state skips any
        // number of slashes or backslashes, including none, "https:example.com" also reaches the
        // authority.
        if (c == '/' && at(pointer_ + 1) == '/') {
          ++pointer_;
        } else {
          --pointer_;
        }
        break;

      case UrlState::PathOrAuthority:
        if (c == '/') {
          state_ = UrlState::Authority;
        } else {
          state_ = UrlState::Path;
          --pointer_;
        }
        break;

      case UrlState::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state_ = UrlState::Authority;
          --pointer_;
        }
        break;

      case UrlState::Authority:
        if (c == '@') {
          // An earlier '@' turned out to belong to the credentials, so it is put back in encoded
          // form: "u:p@q@h" gives user "u", password "p%40q" and host "h".
          if (atSignSeen_) buffer_.insert(0, "%40");
          atSignSeen_ = true;
          for (const char ch : buffer_) {
            // Only the first ':' separates user from password; later ones are encoded as part of
            // the password. The flag is a member so that it holds across several '@'.
            if (ch == ':' && !passwordTokenSeen_) {
              passwordTokenSeen_ = true;
              continue;
            }
            appendEncoded(passwordTokenSeen_ ? url_.password_ : url_.username_, static_cast<unsigned char>(ch),
                          inUserinfoSet);
          }
          buffer_.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (atSignSeen_ && buffer_.empty()) return fail("missing host");
          // Go back and read what was buffered as the host.
          pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
          buffer_.clear();
          state_ = UrlState::Host;
        } else {
          buffer_ += static_cast<char>(c);
        }
        break;

      case UrlState::Host:
        // A file URL has its own host rules: no port, and "localhost" becomes the empty host.
        if (override_ && url_.scheme_ == "file") {
          --pointer_;
          state_ = UrlState::FileHost;
        } else if (c == ':' && !insideBrackets_) {
          // A ':' announces a port, which needs a host before it, even for schemes that otherwise
          // allow an empty one.
          if (buffer_.empty()) return fail("missing host");
          auto host = parseHost(buffer_, !special());
          if (!host) return fail(host.error());
          setHost(std::move(*host));
          buffer_.clear();
          state_ = UrlState::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          // The delimiter belongs to the path, query or fragment, so it is left for the next
          // state.
          --pointer_;
          if (special() && buffer_.empty()) return fail("missing host");
          if (override_ && buffer_.empty() && (includesCredentials() || url_.port_)) {
            return fail("missing host: the URL has credentials or a port");
          }
          auto host = parseHost(buffer_, !special());
          if (!host) return fail(host.error());
          setHost(std::move(*host));
          buffer_.clear();
          state_ = UrlState::PathStart;
          if (override_) return {};
        } else {
          // While inside brackets a ':' is part of the address, so in "[::1]:80" only the last one
          // starts the port.
          if (c == '[') insideBrackets_ = true;
          if (c == ']') insideBrackets_ = false;
          buffer_ += static_cast<char>(c);
        }
        break;

      case UrlState::Port:
        if (isAsciiDigit(c)) {
          // Only digits enter the buffer, so the conversion below needs no further check.
          buffer_ += static_cast<char>(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\') || override_) {
          if (!buffer_.empty()) {
            unsigned port = 0;
            for (const char digit : buffer_) {
              port = port * 10 + static_cast<unsigned>(digit - '0');
              // Testing after every digit keeps long digit strings from overflowing; leading zeros
              // are harmless, so "00080" is 80.
              if (port > 0xFFFF) return fail("port out of range");
            }
            const auto value = static_cast<std::uint16_t>(port);
            // A default port is dropped: 443 on https is stored as nullopt. A scheme without a
            // default compares unequal to every number and keeps its port.
            url_.port_ = value == defaultPort(url_.scheme_) ? std::nullopt : std::optional(value);
            buffer_.clear();
            if (override_) return {};
          }
          // Reached by "example.com:" in a setter. The host is already assigned, so Url::setHost()
          // still succeeds and the old port stays.
          if (override_) return fail("missing port");
          state_ = UrlState::PathStart;
          --pointer_;
        } else {
          return fail("invalid port");
        }
        break;

      case UrlState::File:
        url_.scheme_ = "file";
        url_.host_ = "";
        if (c == '/' || c == '\\') {
          state_ = UrlState::FileSlash;
        } else {
          state_ = UrlState::Path;
          --pointer_;
        }
        break;

      case UrlState::FileSlash:
        if (c == '/' || c == '\\') {
          state_ = UrlState::FileHost;
        } else {
          state_ = UrlState::Path;
          --pointer_;
        }
        break;

      case UrlState::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer_;
          if (!override_ && isWindowsDriveLetter(buffer_)) {
            // "file://C:/x" names a drive, not a host; the path state takes
            // over the buffer.
            state_ = UrlState::Path;
          } else if (buffer_.empty()) {
            setHost("");
            if (override_) return {};
            state_ = UrlState::PathStart;
          } else {
            auto host = parseHost(buffer_, false);
            if (!host) return fail(host.error());
            if (*host == "localhost") host->clear();
            setHost(std::move(*host));
            if (override_) return {};
            buffer_.clear();
            state_ = UrlState::PathStart;
          }
        } else {
          buffer_ += static_cast<char>(c);
        }
        break;

      case UrlState::PathStart:
        if (special()) {
          state_ = UrlState::Path;
          if (c != '/' && c != '\\') --pointer_;
        } else if (!override_ && c == '?') {
          url_.query_ = "";
          state_ = UrlState::Query;
        } else if (!override_ && c == '#') {
          url_.fragment_ = "";
          state_ = UrlState::Fragment;
        } else if (c != kEof) {
          state_ = UrlState::Path;
          if (c != '/') --pointer_;
        } else if (override_ && !url_.host_) {
          url_.segments_.emplace_back();
        }
        break;

      case UrlState::Path: {
        const bool slash = c == '/' || (special() && c == '\\');
        if (c == kEof || slash || (!override_ && (c == '?' || c == '#'))) {
          // The buffer holds one finished segment. ".." removes its predecessor, "." adds nothing,
          // and other text is stored, including empty segments.
          if (isDoubleDotSegment(buffer_)) {
            shortenPath();
            if (!slash) url_.segments_.emplace_back();  // "/usr/.." is "/", not no path
          } else if (isSingleDotSegment(buffer_) && !slash) {
            // A final "." leaves an empty segment to keep the trailing slash: "/a/." becomes
            // "/a/".
            url_.segments_.emplace_back();
          } else if (!isSingleDotSegment(buffer_)) {
            if (url_.scheme_ == "file" && url_.segments_.empty() && isWindowsDriveLetter(buffer_)) buffer_[1] = ':';
            url_.segments_.push_back(buffer_);
          }
          buffer_.clear();
          if (c == '?') {
            url_.query_ = "";
            state_ = UrlState::Query;
          }
          if (c == '#') {
            url_.fragment_ = "";
            state_ = UrlState::Fragment;
          }
        } else {
          appendEncoded(buffer_, static_cast<unsigned char>(c), inPathSet);
        }
        break;
      }

      case UrlState::OpaquePath:
        if (c == '?') {
          url_.query_ = "";
          state_ = UrlState::Query;
        } else if (c == '#') {
          url_.fragment_ = "";
          state_ = UrlState::Fragment;
        } else if (c == ' ') {
          // A space right before the query or fragment is encoded so that it
          // survives when they are removed later.
          const int next = at(pointer_ + 1);
          url_.opaquePathText_ += next == '?' || next == '#' ? "%20" : " ";
        } else if (c != kEof) {
          appendEncoded(url_.opaquePathText_, static_cast<unsigned char>(c), inC0ControlSet);
        }
        break;

      case UrlState::Query:
        // The query is buffered raw and encoded in one go when it ends. query_ must hold a value
        // by now; the transitions into this state set it to "", which also lets a bare '?' count
        // as an empty query.
        if ((!override_ && c == '#') || c == kEof) {
          const EncodeSet set = special() ? inSpecialQuerySet : inQuerySet;
          *url_.query_ += percentEncode(buffer_, set);
          buffer_.clear();
          if (c == '#') {
            url_.fragment_ = "";
            state_ = UrlState::Fragment;
          }
        } else if (c != kEof) {
          buffer_ += static_cast<char>(c);
        }
        break;

      case UrlState::Fragment:
        // Relies on the transition having set fragment_ to "". No byte ends a fragment, so a
        // further '#' is kept as it is.
        if (c != kEof) appendEncoded(*url_.fragment_, static_cast<unsigned char>(c), inFragmentSet);
        break;
    }
    if (pointer_ >= size()) return {};
  }
}

}  // namespace internal

// ---- Url -------------------------------------------------------------------

Result<Url> Url::parse(std::string_view input) {
  Url url;
  internal::UrlParser parser(url, input, std::nullopt);
  if (auto parsed = parser.run(); !parsed) return fail(parsed.error());
  url.serialize();
  return url;
}

// On success the whole object is replaced, so views obtained earlier from host(), query(),
// fragment(), pathname(), scheme() or pathSegments() must not be used afterwards.
Result<void> Url::setHost(std::string_view value) {
  if (opaquePath_) return fail("the URL has an opaque path");
  // Parsing into a copy keeps this URL intact when the host is refused.
  Url updated = *this;
  internal::UrlParser parser(updated, value, internal::UrlState::Host);
  const Result<void> parsed = parser.run();
  // A failure after the host was assigned can only concern the port, and the new host is kept:
  // "example.com:99999" changes the host and leaves the port as it was.
  if (!parsed && !parser.hostSet()) return parsed;
  *this = std::move(updated);
  serialize();
  return {};
}

std::optional<std::string_view> Url::host() const {
  if (!host_) return std::nullopt;
  return std::string_view(*host_);
}

std::optional<std::string_view> Url::query() const {
  if (!query_) return std::nullopt;
  return std::string_view(*query_);
}

std::optional<std::string_view> Url::fragment() const {
  if (!fragment_) return std::nullopt;
  return std::string_view(*fragment_);
}

std::vector<std::string_view> Url::pathSegments() const {
  return std::vector<std::string_view>(segments_.begin(), segments_.end());
}

// Rebuilds both texts from scratch. The path has to come first because href_ includes it. Each
// segment brings its own leading '/', so no segments give "" and one empty segment gives "/".
void Url::serialize() {
  if (opaquePath_) {
    pathname_ = opaquePathText_;
  } else {
    pathname_.clear();
    for (const std::string& segment : segments_) {
      pathname_ += '/';
      pathname_ += segment;
    }
  }

  href_ = scheme_ + ':';
  if (host_) {
    href_ += "//";
    if (!username_.empty() || !password_.empty()) {
      href_ += username_;
      // The ':' is written only with a password, so "user:@h" comes back as "user@h"; a password
      // without a user name gives ":pw@h".
      if (!password_.empty()) href_ += ':' + password_;
      href_ += '@';
    }
    href_ += *host_;
    if (port_) href_ += ':' + std::to_string(*port_);
  } else if (!opaquePath_ && segments_.size() > 1 && segments_.front().empty()) {
    // Without this, "web+demo:/.//not-a-host/" would come back as a URL whose
    // path starts like an authority.
    href_ += "/.";
  }
  href_ += pathname_;
  if (query_) href_ += '?' + *query_;
  if (fragment_) href_ += '#' + *fragment_;
}

}  // namespace tessaly
