#include "base/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

// Rows come from the web-platform-tests URL data (urltestdata.json and the
// "host" part of setters_tests.json), restricted to inputs without a base URL.

namespace tessaly {
namespace {

using namespace std::string_view_literals;

constexpr const char* kFails = nullptr;
constexpr const char* kNoHost = nullptr;

struct ParseRow {
  std::string_view input;
  const char* href;  // kFails: parsing must fail
  const char* host = kNoHost;
  const char* pathname = "";
  std::optional<std::uint16_t> port = std::nullopt;
  const char* query = nullptr;
  const char* fragment = nullptr;
};

std::string printable(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte >= 0x7F) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += ch;
    }
  }
  return out;
}

std::optional<std::string> opt(const char* text) {
  return text ? std::optional<std::string>(text) : std::nullopt;
}

std::optional<std::string> opt(std::optional<std::string_view> text) {
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

const ParseRow kParseRows[] = {
    // Special schemes: authority, credentials, ports, default ports.
    {"http://example\t.\norg", "http://example.org/", "example.org", "/"},
    {"http://user:pass@foo:21/bar;par?b#c", "http://user:pass@foo:21/bar;par?b#c", "foo", "/bar;par", 21, "b", "c"},
    {"https://test:@test", "https://test@test/", "test", "/"},
    {"https://:@test", "https://test/", "test", "/"},
    {"http://f:00000000000000/c", "http://f:0/c", "f", "/c", 0},
    {"http://f:00000000000000000000080/c", "http://f/c", "f", "/c"},
    {"http://f:\n/c", "http://f/c", "f", "/c"},
    {"https://a:443/", "https://a/", "a", "/"},
    {"https://foo:80/", "https://foo:80/", "foo", "/", 80},
    {"http://foo:80/", "http://foo/", "foo", "/"},
    {"ftp://foo:21/", "ftp://foo/", "foo", "/"},
    {"ftp://foo:80/", "ftp://foo:80/", "foo", "/", 80},
    {"ws://foo:80/", "ws://foo/", "foo", "/"},
    {"ws://foo:443/", "ws://foo:443/", "foo", "/", 443},
    {"wss://foo:443/", "wss://foo/", "foo", "/"},
    {"httpa://foo:80/", "httpa://foo:80/", "foo", "/", 80},
    {"http://127.0.0.1:10100/relative_import.html", "http://127.0.0.1:10100/relative_import.html", "127.0.0.1",
     "/relative_import.html", 10100},
    {"HTTP://ExAmPlE.CoM", "http://example.com/", "example.com", "/"},
    {"http:example.com/", "http://example.com/", "example.com", "/"},
    {"https:/example.com/", "https://example.com/", "example.com", "/"},
    {"wss:example.com/", "wss://example.com/", "example.com", "/"},
    {"http:\\\\www.google.com\\foo", "http://www.google.com/foo", "www.google.com", "/foo"},
    {"http://a:b@c\\", "http://a:b@c/", "c", "/"},
    {"ws://a@b\\c", "ws://a@b/c", "b", "/c"},
    {"http:@www.example.com", "http://www.example.com/", "www.example.com", "/"},
    {"http:/a:b@www.example.com", "http://a:b@www.example.com/", "www.example.com", "/"},
    {"http://www.@pple.com", "http://www.@pple.com/", "pple.com", "/"},
    {"http://::@c@d:2", "http://:%3A%40c@d:2/", "d", "/", 2},
    {"http://&a:foo(b]c@d:2/", "http://&a:foo(b%5Dc@d:2/", "d", "/", 2},
    {"https://@test@test@example:800/", "https://%40test%40test@example:800/", "example", "/", 800},
    {"https://@@@example", "https://%40%40@example/", "example", "/"},
    {"http://%25DOMAIN:foobar@foodomain.com/", "http://%25DOMAIN:foobar@foodomain.com/", "foodomain.com", "/"},
    {"http://foo:\xF0\x9F\x92\xA9@example.com/bar", "http://foo:%F0%9F%92%A9@example.com/bar", "example.com", "/bar"},
    {"wss:// !\"$%&'()*+,-.;<=>@[]^_`{|}~@host/",
     "wss://%20!%22$%&'()*+,-.%3B%3C%3D%3E%40%5B%5D%5E_%60%7B%7C%7D~@host/", "host", "/"},
    {"h\tt\nt\rp://h\to\ns\rt:9\t0\n0\r0/p\ta\nt\rh?q\tu\ne\rry#f\tr\na\rg", "http://host:9000/path?query#frag",
     "host", "/path", 9000, "query", "frag"},
    {"\0\x1b\x04\x12 http://example.com/\x1f \r "sv, "http://example.com/", "example.com", "/"},

    // Paths: percent-encoding and dot segments.
    {"http://f:21/ b ? d # e ", "http://f:21/%20b%20?%20d%20#%20e", "f", "/%20b%20", 21, "%20d%20", "%20e"},
    {"https://example.com/\"quoted\"", "https://example.com/%22quoted%22", "example.com", "/%22quoted%22"},
    {"http://example.com/foo%", "http://example.com/foo%", "example.com", "/foo%"},
    {"http://example.com/foo%2\xC3\x82\xC2\xA9zbar", "http://example.com/foo%2%C3%82%C2%A9zbar", "example.com",
     "/foo%2%C3%82%C2%A9zbar"},
    {"http://example.com/foo\t\xC2\x91%91", "http://example.com/foo%C2%91%91", "example.com", "/foo%C2%91%91"},
    {"http://example.com/\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xBD\xA0\xE5\xA5\xBD",
     "http://example.com/%E4%BD%A0%E5%A5%BD%E4%BD%A0%E5%A5%BD", "example.com",
     "/%E4%BD%A0%E5%A5%BD%E4%BD%A0%E5%A5%BD"},
    {"http://example.com/(%28:%3A%29)", "http://example.com/(%28:%3A%29)", "example.com", "/(%28:%3A%29)"},
    {"https://x/\0y"sv, "https://x/%00y", "x", "/%00y"},
    {"https://x/\xEF\xBF\xBD?\xEF\xBF\xBD#\xEF\xBF\xBD", "https://x/%EF%BF%BD?%EF%BF%BD#%EF%BF%BD", "x",
     "/%EF%BF%BD", std::nullopt, "%EF%BF%BD", "%EF%BF%BD"},
    // A byte that is not UTF-8 is read as U+FFFD, as a browser decodes it.
    {"https://x/a\xFFz", "https://x/a%EF%BF%BDz", "x", "/a%EF%BF%BDz"},
    {"wss://host/ !\"$%&'()*+,-./:;<=>@[\\]^_`{|}~", "wss://host/%20!%22$%&'()*+,-./:;%3C=%3E@[/]%5E_%60%7B|%7D~",
     "host", "/%20!%22$%&'()*+,-./:;%3C=%3E@[/]%5E_%60%7B|%7D~"},
    {"foo://host/ !\"$%&'()*+,-./:;<=>@[\\]^_`{|}~", "foo://host/%20!%22$%&'()*+,-./:;%3C=%3E@[\\]%5E_%60%7B|%7D~",
     "host", "/%20!%22$%&'()*+,-./:;%3C=%3E@[\\]%5E_%60%7B|%7D~"},
    {"https://www.example.com/path{\x7Fpath.html?query'\x7F=query#fragment<\x7F" "fragment",
     "https://www.example.com/path%7B%7Fpath.html?query%27%7F=query#fragment%3C%7Ffragment", "www.example.com",
     "/path%7B%7Fpath.html", std::nullopt, "query%27%7F=query", "fragment%3C%7Ffragment"},
    {"http://example.com/././foo", "http://example.com/foo", "example.com", "/foo"},
    {"http://example.com/./.foo", "http://example.com/.foo", "example.com", "/.foo"},
    {"http://example.com/foo/.", "http://example.com/foo/", "example.com", "/foo/"},
    {"http://example.com/foo/bar/..", "http://example.com/foo/", "example.com", "/foo/"},
    {"http://example.com/foo/..bar", "http://example.com/foo/..bar", "example.com", "/foo/..bar"},
    {"http://example.com/foo/bar/../ton/../../a", "http://example.com/a", "example.com", "/a"},
    {"http://example.com/foo/../../../ton", "http://example.com/ton", "example.com", "/ton"},
    {"http://example.com/foo/%2e", "http://example.com/foo/", "example.com", "/foo/"},
    {"http://example.com/foo/%2e%2", "http://example.com/foo/%2e%2", "example.com", "/foo/%2e%2"},
    {"http://example.com/foo/%2e./%2e%2e/.%2e/%2e.bar", "http://example.com/%2e.bar", "example.com", "/%2e.bar"},
    {"http://example.com////../..", "http://example.com//", "example.com", "//"},
    {"http://example.com/foo/bar//..", "http://example.com/foo/bar/", "example.com", "/foo/bar/"},
    {"http://www/foo/%2E/html", "http://www/foo/html", "www", "/foo/html"},
    {"https://example.com/aaa/bbb/%2e%2e?query", "https://example.com/aaa/?query", "example.com", "/aaa/",
     std::nullopt, "query"},
    {"http://example.com\\\\foo\\\\bar", "http://example.com//foo//bar", "example.com", "//foo//bar"},
    {"http://foo.com/\\@", "http://foo.com//@", "foo.com", "//@"},

    // Queries and fragments.
    {"http://foo/path;a??e#f#g", "http://foo/path;a??e#f#g", "foo", "/path;a", std::nullopt, "?e", "f#g"},
    {"http://host/?'", "http://host/?%27", "host", "/", std::nullopt, "%27"},
    {"notspecial://host/?'", "notspecial://host/?'", "host", "/", std::nullopt, "'"},
    {"http://example.org/test?\"", "http://example.org/test?%22", "example.org", "/test", std::nullopt, "%22"},
    {"http://example.org/test?#", "http://example.org/test?#", "example.org", "/test", std::nullopt, "", ""},
    {"http://example.org/test?%GH", "http://example.org/test?%GH", "example.org", "/test", std::nullopt, "%GH"},
    {"wss://host/dir/? !\"$%&'()*+,-./:;<=>?@[\\]^_`{|}~",
     "wss://host/dir/?%20!%22$%&%27()*+,-./:;%3C=%3E?@[\\]^_`{|}~", "host", "/dir/", std::nullopt,
     "%20!%22$%&%27()*+,-./:;%3C=%3E?@[\\]^_`{|}~"},
    {"foo://host/dir/? !\"$%&'()*+,-./:;<=>?@[\\]^_`{|}~",
     "foo://host/dir/?%20!%22$%&'()*+,-./:;%3C=%3E?@[\\]^_`{|}~", "host", "/dir/", std::nullopt,
     "%20!%22$%&'()*+,-./:;%3C=%3E?@[\\]^_`{|}~"},
    {"wss://host/dir/# !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~",
     "wss://host/dir/#%20!%22#$%&'()*+,-./:;%3C=%3E?@[\\]^_%60{|}~", "host", "/dir/", std::nullopt, nullptr,
     "%20!%22#$%&'()*+,-./:;%3C=%3E?@[\\]^_%60{|}~"},
    {"http://foo.bar/baz?qux#foo\bbar", "http://foo.bar/baz?qux#foo%08bar", "foo.bar", "/baz", std::nullopt, "qux",
     "foo%08bar"},
    {"http://www.google.com/foo?bar=baz# \xC2\xBB", "http://www.google.com/foo?bar=baz#%20%C2%BB",
     "www.google.com", "/foo", std::nullopt, "bar=baz", "%20%C2%BB"},

    // Hosts: domains, percent-decoding, IPv4 and IPv6.
    {"http://!\"$&'()*+,-.;=_`{}~/", "http://!\"$&'()*+,-.;=_`{}~/", "!\"$&'()*+,-.;=_`{}~", "/"},
    {"http://./", "http://./", ".", "/"},
    {"http://../", "http://../", "..", "/"},
    {"http://0x7f.1", "http://127.0.0.1/", "127.0.0.1", "/"},
    {"http://192.0x00A80001", "http://192.168.0.1/", "192.168.0.1", "/"},
    {"http://%30%78%63%30%2e%30%32%35%30.01", "http://192.168.0.1/", "192.168.0.1", "/"},
    {"http://%30%78%63%30%2e%30%32%35%30.01%2e", "http://192.168.0.1/", "192.168.0.1", "/"},
    {"http://1.2.3.4./", "http://1.2.3.4/", "1.2.3.4", "/"},
    {"http://192.168.257", "http://192.168.1.1/", "192.168.1.1", "/"},
    {"http://192.168.257.com", "http://192.168.257.com/", "192.168.257.com", "/"},
    {"http://256", "http://0.0.1.0/", "0.0.1.0", "/"},
    {"http://999999999.", "http://59.154.201.255/", "59.154.201.255", "/"},
    {"http://4294967295", "http://255.255.255.255/", "255.255.255.255", "/"},
    {"http://0xffffffff", "http://255.255.255.255/", "255.255.255.255", "/"},
    {"https://0x.0x.0", "https://0.0.0.0/", "0.0.0.0", "/"},
    {"http://10000000000.com", "http://10000000000.com/", "10000000000.com", "/"},
    {"http://0x7f.0.0.0x7g", "http://0x7f.0.0.0x7g/", "0x7f.0.0.0x7g", "/"},
    {"http://0X7F.0.0.0X7G", "http://0x7f.0.0.0x7g/", "0x7f.0.0.0x7g", "/"},
    {"http://foo.09..", "http://foo.09../", "foo.09..", "/"},
    {"http://[1:0::]", "http://[1::]/", "[1::]", "/"},
    {"http://[2001::1]:80", "http://[2001::1]/", "[2001::1]", "/"},
    {"http://[::127.0.0.1]", "http://[::7f00:1]/", "[::7f00:1]", "/"},
    {"http://[0:0:0:0:0:0:13.1.68.3]", "http://[::d01:4403]/", "[::d01:4403]", "/"},
    {"http://[0:1:0:1:0:1:0:1]", "http://[0:1:0:1:0:1:0:1]/", "[0:1:0:1:0:1:0:1]", "/"},
    {"non-special://[1:2:0:0:5:0:0:0]/", "non-special://[1:2:0:0:5::]/", "[1:2:0:0:5::]", "/"},
    {"non-special://[1:2:0:0:0:0:0:3]/", "non-special://[1:2::3]/", "[1:2::3]", "/"},
    {"non-special://[1:2::3]:80/", "non-special://[1:2::3]:80/", "[1:2::3]", "/", 80},

    // file: URLs.
    {"file:///", "file:///", "", "/"},
    {"file://localhost/test", "file:///test", "", "/test"},
    {"file://test", "file://test/", "test", "/"},
    {"file:/example.com/", "file:///example.com/", "", "/example.com/"},
    {"file:...", "file:///...", "", "/..."},
    {"file:..", "file:///", "", "/"},
    {"file:///C%3A/", "file:///C%3A/", "", "/C%3A/"},
    {"file:///w|/m", "file:///w:/m", "", "/w:/m"},
    {"file:C|/m/", "file:///C:/m/", "", "/C:/m/"},
    {"file:///C:/..", "file:///C:/", "", "/C:/"},
    {"file:///ab:/..", "file:///", "", "/"},
    {"file://localhost//a//../..//foo", "file://///foo", "", "///foo"},
    {"file:\\\\//", "file:////", "", "//"},
    {"file://spider///", "file://spider///", "spider", "///"},

    // Non-special schemes: opaque hosts and paths.
    {"foo://", "foo://", "", ""},
    {"foo:/", "foo:/", kNoHost, "/"},
    {"foo://ho\tst/", "foo://host/", "host", "/"},
    {"sc://\xC3\xB1", "sc://%C3%B1", "%C3%B1", ""},
    {"sc://fa\xC3\x9F.ExAmPlE/", "sc://fa%C3%9F.ExAmPlE/", "fa%C3%9F.ExAmPlE", "/"},
    {"non-special://H%4fSt/path", "non-special://H%4fSt/path", "H%4fSt", "/path"},
    {"sc://%/", "sc://%/", "%", "/"},
    {"asdf://%43%7C/", "asdf://%43%7C/", "%43%7C", "/"},
    {"sc://\x01\x02\x03\x04\x05\x06\x07\x08\x0B\x0C\x0E\x0F\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1A\x1B\x1C\x1D"
     "\x1E\x1F\x7F!\"$%&'()*+,-.;=_`{}~/",
     "sc://%01%02%03%04%05%06%07%08%0B%0C%0E%0F%10%11%12%13%14%15%16%17%18%19%1A%1B%1C%1D%1E%1F%7F!\"$%&'()*+,-.;=_`{}~/",
     "%01%02%03%04%05%06%07%08%0B%0C%0E%0F%10%11%12%13%14%15%16%17%18%19%1A%1B%1C%1D%1E%1F%7F!\"$%&'()*+,-.;=_`{}~",
     "/"},
    {"data://example.com:8080/pathname?search#hash", "data://example.com:8080/pathname?search#hash",
     "example.com", "/pathname", 8080, "search", "hash"},
    {"telnet://user:pass@foobar.com:23/", "telnet://user:pass@foobar.com:23/", "foobar.com", "/", 23},
    {"w://x:0", "w://x:0", "x", "", 0},
    {"non-special://test:@test/x", "non-special://test@test/x", "test", "/x"},
    {"web+demo:/.//", "web+demo:/.//", kNoHost, "//"},
    {"web+demo:/a/..//path", "web+demo:/.//path", kNoHost, "//path"},
    {"about:/../", "about:/", kNoHost, "/"},
    {"javascript://test/a/../b", "javascript://test/b", "test", "/b"},
    {"non-special://host/a\\b", "non-special://host/a\\b", "host", "/a\\b"},
    {"about:blank", "about:blank", kNoHost, "blank"},
    {"about:blank#blocked", "about:blank#blocked", kNoHost, "blank", std::nullopt, nullptr, "blocked"},
    {"mailto:x", "mailto:x", kNoHost, "x"},
    {"mailto:example.com/", "mailto:example.com/", kNoHost, "example.com/"},
    {"tel:1234567890", "tel:1234567890", kNoHost, "1234567890"},
    {"javascript:example.com/", "javascript:example.com/", kNoHost, "example.com/"},
    {"data:text/html,test#test", "data:text/html,test#test", kNoHost, "text/html,test", std::nullopt, nullptr,
     "test"},
    {"blob:https://example.com:443/", "blob:https://example.com:443/", kNoHost, "https://example.com:443/"},
    {"urn:ietf:rfc:2648", "urn:ietf:rfc:2648", kNoHost, "ietf:rfc:2648"},
    {"a:\t foo.com", "a: foo.com", kNoHost, " foo.com"},
    {"lolscheme:x x#x x", "lolscheme:x x#x%20x", kNoHost, "x x", std::nullopt, nullptr, "x%20x"},
    {"non-special:opaque  ", "non-special:opaque", kNoHost, "opaque"},
    {"non-special:opaque  ?hi", "non-special:opaque %20?hi", kNoHost, "opaque %20", std::nullopt, "hi"},
    {"non-special:opaque  #hi", "non-special:opaque %20#hi", kNoHost, "opaque %20", std::nullopt, nullptr, "hi"},
    {"non-special:opaque  x?hi", "non-special:opaque  x?hi", kNoHost, "opaque  x", std::nullopt, "hi"},
    {"non-special:cannot-be-a-base-url-\0\x01\x1F\x1E\x7E\x7F\xC2\x80"sv,
     "non-special:cannot-be-a-base-url-%00%01%1F%1E~%7F%C2%80", kNoHost,
     "cannot-be-a-base-url-%00%01%1F%1E~%7F%C2%80"},
    {"sc:\\../", "sc:\\../", kNoHost, "\\../"},
    {"sc::a@example.net", "sc::a@example.net", kNoHost, ":a@example.net"},
    {"wow:%NBD", "wow:%NBD", kNoHost, "%NBD"},
    {"wow:\xEF\xBF\xBF", "wow:%EF%BF%BF", kNoHost, "%EF%BF%BF"},
    {"a1234567890-+.:foo/bar", "a1234567890-+.:foo/bar", kNoHost, "foo/bar"},

    // Failures.
    {"", kFails},
    {"a", kFails},
    {"//example.com/", kFails},
    {"/path", kFails},
    {"1http://example.com/", kFails},
    {"\xC3\xA9:x", kFails},
    {"https://exa mple.org", kFails},
    {"http://example example.com", kFails},
    {"https://x x:12", kFails},
    {"http://Goo%20 goo%7C|.com", kFails},
    {"http://f:b/c", kFails},
    {"http://f: /c", kFails},
    {"http://f:fifty-two/c", kFails},
    {"http://f:999999/c", kFails},
    {"non-special://f:999999/c", kFails},
    {"http://f:4294967377/c", kFails},
    {"http://f:18446744073709551697/c", kFails},
    {"http://foo:-80/", kFails},
    {"http://?", kFails},
    {"http://#", kFails},
    {"http://user:pass@/", kFails},
    {"http://@/www.example.com", kFails},
    {"http://a:b@/www.example.com", kFails},
    {"http://@:www.example.com", kFails},
    {"http:/:@/www.example.com", kFails},
    {"sc://@/", kFails},
    {"sc://te@s:t@/", kFails},
    {"sc://:/", kFails},
    {"sc://:12/", kFails},
    {"data://:443", kFails},
    {"javascript://test:test", kFails},
    {"mailto://[:1]", kFails},
    {"non-special://host\\a", kFails},
    {"http://[1::2::3]", kFails},
    {"http://[1::2]:3:4", kFails},
    {"http://2001::1", kFails},
    {"http://2001::1]", kFails},
    {"http://2001::1]:80", kFails},
    {"http://[::127.0.0.1.]", kFails},
    {"http://[0:1:2:3:4:5:6:7:8]", kFails},
    {"https://[0::0::0]", kFails},
    {"https://[0:.0]", kFails},
    {"https://[0:0:]", kFails},
    {"https://[0:1:2:3:4:5:6:7.0.0.0.1]", kFails},
    {"https://[0:1.00.0.0.0]", kFails},
    {"https://[0:1.290.0.0.0]", kFails},
    {"https://[0:1.23.23]", kFails},
    {"http://[]", kFails},
    {"http://[:]", kFails},
    {"http://[www.google.com]/", kFails},
    {"http://[::1.2.3.4x]", kFails},
    {"http://[::1.2.]", kFails},
    {"http://[::.1.2]", kFails},
    {"http://[::%31]", kFails},
    {"http://%5B::1]", kFails},
    {"http://[::127.0.0.0.1]", kFails},
    {"non-special://[:80/", kFails},
    {"https://ex%00ample", kFails},
    {"http://a\0b/"sv, kFails},
    {"http://a\x01" "b/", kFails},
    {"http://a\x1F" "b/", kFails},
    {"http://a%b/", kFails},
    {"http://a<b", kFails},
    {"http://a>b", kFails},
    {"http://a[b/", kFails},
    {"http://a]b/", kFails},
    {"http://a^b", kFails},
    {"http://a|b/", kFails},
    {"http://a\x7F" "b/", kFails},
    {"http://ho%00st/", kFails},
    {"http://ho%09st/", kFails},
    {"http://ho%20st/", kFails},
    {"http://ho%23st/", kFails},
    {"http://ho%25st/", kFails},
    {"http://ho%2Fst/", kFails},
    {"http://ho%3Ast/", kFails},
    {"http://ho%40st/", kFails},
    {"http://ho%5Cst/", kFails},
    {"http://ho%7Fst/", kFails},
    {"http://%25", kFails},
    {"http://hello%00", kFails},
    {"http://%zz%66%a.com", kFails},
    {"http://%3g%78%63%30%2e%30%32%35%30%2E.01", kFails},
    {"sc://a\0b/"sv, kFails},
    {"sc://a b/", kFails},
    {"sc://a<b", kFails},
    {"sc://a>b", kFails},
    {"sc://a[b/", kFails},
    {"sc://a\\b/", kFails},
    {"sc://a]b/", kFails},
    {"sc://a^b", kFails},
    {"sc://a|b/", kFails},
    {"asdf://%43|/", kFails},
    {"http://192.168.0.257", kFails},
    {"http://10000000000", kFails},
    {"http://4294967296", kFails},
    {"http://0xffffffff1", kFails},
    {"http://256.256.256.256", kFails},
    {"https://0x100000000/test", kFails},
    {"https://256.0.0.1/test", kFails},
    {"http://1.2.3.4.5", kFails},
    {"http://1.2.3.4.5.", kFails},
    {"http://0..0x300/", kFails},
    {"http://1.2.3.08", kFails},
    {"http://09.2.3.4", kFails},
    {"http://0x100.2.3.4", kFails},
    {"http://0x1.2.3.4.5", kFails},
    {"http://foo.1.2.3.4", kFails},
    {"http://foo.2.3.4", kFails},
    {"http://foo.09", kFails},
    {"http://foo.0x4", kFails},
    {"http://foo.0x", kFails},
    {"http://0999999999999999999/", kFails},
    {"http://foo.0XFfFfFfFfFfFfFfFfFfAcE123", kFails},
    {"http://\xF0\x9F\x92\xA9.123/", kFails},
    {"https://example.com%80/", kFails},
    {"ftp://example.com%A0/", kFails},
    {"https://\xEF\xBF\xBD", kFails},
    {"https://%EF%BF%BD", kFails},
    {"http://%ef%b7%90zyx.com", kFails},
    {"file://example:1/", kFails},
    {"file://example:test/", kFails},
    {"file://example%/", kFails},
    {"file://[example]/", kFails},
    {"file://%43%3A", kFails},
    {"file://%43|", kFails},
    {"file://C%7C", kFails},
    {"https://%43%7C/", kFails},
};

TEST(Url, ParsesAndSerialisesLikeTheStandard) {
  for (const ParseRow& row : kParseRows) {
    SCOPED_TRACE(printable(row.input));
    const Result<Url> url = Url::parse(row.input);
    if (!row.href) {
      EXPECT_FALSE(url) << "parsed as " << url->href();
      if (!url) {
        EXPECT_FALSE(url.error().empty());
      }
      continue;
    }
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->href(), row.href);
    EXPECT_EQ(opt(url->host()), opt(row.host));
    EXPECT_EQ(url->pathname(), row.pathname);
    EXPECT_EQ(url->port(), row.port);
    EXPECT_EQ(opt(url->query()), opt(row.query));
    EXPECT_EQ(opt(url->fragment()), opt(row.fragment));

    // A serialisation parses back to itself.
    const Result<Url> again = Url::parse(url->href());
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->href(), url->href());
  }
}

TEST(Url, ErrorTextsSayWhatIsWrong) {
  struct Row {
    std::string_view input;
    std::string_view errorStart;
  };
  const Row rows[] = {
      {"example.com/path", "missing scheme"},
      {"https://", "missing host"},
      {"https://user@/x", "missing host"},
      {"https://exa mple.org", "invalid host"},
      {"http://[1::2::3]", "invalid host"},
      {"https://ex%00ample", "invalid host"},
      {"http://256.256.256.256", "invalid host"},
      {"https://example.com:x/", "invalid port"},
      {"https://example.com:65536/", "port out of range"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.input));
    const Result<Url> url = Url::parse(row.input);
    ASSERT_FALSE(url);
    EXPECT_EQ(url.error().rfind(row.errorStart, 0), 0u) << url.error();
  }
}

// Domains the standard maps through IDNA (to "xn--" labels or by dropping
// ignorable code points) are rejected instead, since no IDNA tables are
// carried; the error says so.
TEST(Url, NonAsciiDomainsAreRejected) {
  const std::string_view rows[] = {
      "https://fa\xC3\x9F.ExAmPlE/",
      "http://\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xBD\xA0\xE5\xA5\xBD",
      "https://%e2%98%83",
      "https://a%C2%ADb/",
      "http://www.foo\xE3\x80\x82" "bar.com",
  };
  for (const std::string_view input : rows) {
    SCOPED_TRACE(printable(input));
    const Result<Url> url = Url::parse(input);
    ASSERT_FALSE(url);
    EXPECT_NE(url.error().find("non-ASCII"), std::string::npos) << url.error();
  }
}

TEST(Url, PathSegmentsAndOpaquePaths) {
  struct Row {
    std::string_view input;
    std::vector<std::string_view> segments;
    bool opaque;
  };
  const Row rows[] = {
      {"https://example.com", {""}, false},
      {"https://example.com/a/b%20c/", {"a", "b%20c", ""}, false},
      {"https://example.com/a/../b", {"b"}, false},
      {"file:///C:/x", {"C:", "x"}, false},
      {"web+demo:/.//p", {"", "p"}, false},
      {"foo://host", {}, false},
      {"about:blank", {}, true},
      {"mailto:someone@example.com", {}, true},
      {"javascript:void(0)", {}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.input));
    const Result<Url> url = Url::parse(row.input);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->pathSegments(), row.segments);
    EXPECT_EQ(url->hasOpaquePath(), row.opaque);
  }
}

TEST(Url, SchemeIsLowerCaseWithoutTheColon) {
  const Result<Url> url = Url::parse("HtTpS://example.com/");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "https");
}

TEST(Url, EqualityComparesSerialisations) {
  const Result<Url> a = Url::parse("HTTP://Example.COM:80/a/./b");
  const Result<Url> b = Url::parse("http://example.com/a/b");
  const Result<Url> c = Url::parse("http://example.com/a/b#x");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(*a, *b);
  EXPECT_FALSE(*a == *c);
}

struct HostSetterRow {
  std::string_view href;
  std::string_view value;
  const char* expectedHref;  // kFails: the setter fails and the URL is unchanged
  const char* expectedHost = nullptr;
  std::optional<std::uint16_t> expectedPort = std::nullopt;
};

const HostSetterRow kHostSetterRows[] = {
    {"sc://x/", "\0"sv, kFails},
    {"sc://x/", "\t", "sc:///", ""},
    {"sc://x/", "\n", "sc:///", ""},
    {"sc://x/", " ", kFails},
    {"sc://x/", "#", "sc:///", ""},
    {"sc://x/", "/", "sc:///", ""},
    {"sc://x/", "?", "sc:///", ""},
    {"sc://x/", "@", kFails},
    {"sc://x/", "\xC3\x9F", "sc://%C3%9F/", "%C3%9F"},
    {"data:text/plain,Stuff", "example.net", kFails},
    {"about:blank", "example.com", kFails},
    {"http://example.net", "example.com:8080", "http://example.com:8080/", "example.com", 8080},
    {"http://example.net:8080", "example.com", "http://example.com:8080/", "example.com", 8080},
    {"http://example.net:8080", "example.com:", "http://example.com:8080/", "example.com", 8080},
    {"http://example.net", "", kFails},
    {"https://example.net", "", kFails},
    {"view-source+http://example.net/foo", "", "view-source+http:///foo", ""},
    {"a:/foo", "example.net", "a://example.net/foo", "example.net"},
    {"http://example.net", "0x7F000001:8080", "http://127.0.0.1:8080/", "127.0.0.1", 8080},
    {"http://example.net", "[::0:01]:2", "http://[::1]:2/", "[::1]", 2},
    {"http://example.net", "[2001:db8::2]:4002", "http://[2001:db8::2]:4002/", "[2001:db8::2]", 4002},
    {"http://example.net", "example.com:80", "http://example.com/", "example.com"},
    {"https://example.net", "example.com:443", "https://example.com/", "example.com"},
    {"https://example.net", "example.com:80", "https://example.com:80/", "example.com", 80},
    {"http://example.net:8080", "example.com:80", "http://example.com/", "example.com"},
    {"http://example.net/path", "example.com/stuff", "http://example.com/path", "example.com"},
    {"http://example.net/path", "example.com:8080/stuff", "http://example.com:8080/path", "example.com", 8080},
    {"http://example.net/path", "example.com?stuff", "http://example.com/path", "example.com"},
    {"http://example.net/path", "example.com:8080#stuff", "http://example.com:8080/path", "example.com", 8080},
    {"http://example.net/path", "example.com\\stuff", "http://example.com/path", "example.com"},
    {"http://example.net/path", "example.com:8080\\stuff", "http://example.com:8080/path", "example.com", 8080},
    {"view-source+http://example.net/path", "example.com\\stuff", kFails},
    {"view-source+http://example.net/path", "example.com:8080stuff2", "view-source+http://example.com:8080/path",
     "example.com", 8080},
    {"http://example.net/path", "example.com:8080stuff2", "http://example.com:8080/path", "example.com", 8080},
    {"http://example.net/path", "example.com:8080+2", "http://example.com:8080/path", "example.com", 8080},
    {"http://example.net/path", "example.com:65535", "http://example.com:65535/path", "example.com", 65535},
    // The port is out of range, but the host has been set by then.
    {"http://example.net/path", "example.com:65536", "http://example.com/path", "example.com"},
    {"http://example.net/", "[google.com]", kFails},
    {"http://example.net/", "[::1.2.3.4x]", kFails},
    {"http://example.net/", "[::1.2.3.]", kFails},
    {"sc://test@test/", "", kFails},
    {"sc://test:12/", "", kFails},
    {"http://example.com/", "///bad.com", kFails},
    {"sc://example.com/", "///bad.com", "sc:///", ""},
    {"file://y/", "x:123", kFails},
    {"file://y/", "loc%41lhost", "file:///", ""},
    {"file://hi/x", "", "file:///x", ""},
    {"https://example.com/a?q#f", "Other.EXAMPLE", "https://other.example/a?q#f", "other.example"},
    {"https://x/", "\xC3\x9F", kFails},  // needs IDNA
};

TEST(Url, SetHostFollowsTheStandardsSetter) {
  for (const HostSetterRow& row : kHostSetterRows) {
    SCOPED_TRACE(std::string(row.href) + " <- " + printable(row.value));
    Result<Url> url = Url::parse(row.href);
    ASSERT_TRUE(url) << url.error();
    const Url before = *url;

    const Result<void> set = url->setHost(row.value);
    if (!row.expectedHref) {
      EXPECT_FALSE(set);
      if (!set) {
        EXPECT_FALSE(set.error().empty());
      }
      EXPECT_EQ(url->href(), before.href());
      EXPECT_EQ(opt(url->host()), opt(before.host()));
      EXPECT_EQ(url->port(), before.port());
      continue;
    }
    ASSERT_TRUE(set) << set.error();
    EXPECT_EQ(url->href(), row.expectedHref);
    EXPECT_EQ(opt(url->host()), opt(row.expectedHost));
    EXPECT_EQ(url->port(), row.expectedPort);
    EXPECT_EQ(url->pathname(), before.pathname());
    EXPECT_EQ(url->query(), before.query());
    EXPECT_EQ(url->fragment(), before.fragment());
  }
}

}  // namespace
}  // namespace tessaly
