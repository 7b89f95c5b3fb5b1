/*
 * Checks the configuration record that the program is built around: identity, declared window,
 * updater settings, permitted address schemes, embedded pages and icon. Embedded data is compared
 * with the source files it was made from, read at test time through paths given as macros. The
 * page travels from the record's compressed bytes through the asset lookup, and then through the
 * shell's own configuration, which has to go on serving it once the record is destroyed. Damaged
 * compressed data has to yield no page.
 */
#include "app/configuration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/url.h"
#include "buildsettings/build_settings.h"

namespace tessaly::app {
namespace {

// Binary mode keeps line endings as stored. A file that cannot be opened reads as an empty string,
// so the comparisons made with it fail instead of crashing.
std::string readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string startPageSource() { return readFile(TESSALY_START_PAGE_SOURCE); }

// Standard base64 with padding; nullopt on any other character.
std::optional<std::string> decodeBase64(std::string_view text) {
  static const std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  // Four characters of six bits fill a 24-bit group that is emitted as three bytes. For "TWE=" the
  // values 19, 22, 4 and a zero for the padding give 0x4D6100, which is 'M', 'a' and a zero byte;
  // the final resize drops that byte because one '=' was counted.
  std::uint32_t bits = 0;
  int count = 0;
  std::size_t padding = 0;
  for (char c : text) {
    if (c == '=') {
      ++padding;
      bits <<= 6;
    } else {
      // Padding may stand only at the end, so a letter after '=' makes the text invalid.
      if (padding) return std::nullopt;
      auto at = kAlphabet.find(c);
      if (at == std::string_view::npos) return std::nullopt;
      bits = (bits << 6) | static_cast<std::uint32_t>(at);
    }
    if (++count == 4) {
      out += static_cast<char>((bits >> 16) & 0xff);
      out += static_cast<char>((bits >> 8) & 0xff);
      out += static_cast<char>(bits & 0xff);
      bits = 0;
      count = 0;
    }
  }
  out.resize(out.size() - padding);
  return out;
}

std::string hexUpper(std::string_view bytes) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    // A byte of 0x80 or more in a signed char would shift to a negative index into the digits.
    const auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 0xf];
  }
  return out;
}

TEST(Configuration, IdentityIsTheBuildsIdentity) {
  const Configuration config = buildConfiguration();
  EXPECT_EQ(config.identity.productName, "Tessaly");
  EXPECT_EQ(config.identity.version, "2.0.6");
  EXPECT_EQ(config.identity.identifier, buildsettings::identity::kIdentifier);
  EXPECT_EQ(config.identity.publisher, buildsettings::identity::kPublisher);
  EXPECT_NE(config.identity.description.find("Tessaly"), std::string::npos);
  EXPECT_NE(config.identity.description.find("WebKitGTK"), std::string::npos);
}

TEST(Configuration, DeclaresTheMainWindowWithoutOpeningIt) {
  const Configuration config = buildConfiguration();
  ASSERT_EQ(config.windows.size(), 1u);
  const DeclaredWindow& main = config.windows.front();
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.firstPage, "index.html");
  EXPECT_EQ(main.title, "Tessaly");
  EXPECT_EQ(main.width, 1280);
  EXPECT_EQ(main.height, 800);
  // The record merely describes the window; the setup step builds it.
  EXPECT_FALSE(main.createdAtStart);
}

TEST(Configuration, UpdaterAsksTheLatestReleaseManifestAndInstallsPassively) {
  const Configuration config = buildConfiguration();
  ASSERT_EQ(config.updater.endpoints.size(), 1u);
  const std::string& endpoint = config.updater.endpoints.front();
  // The path names the latest release and no version, so the setting need not change with each
  // release.
  EXPECT_TRUE(endpoint.ends_with("/releases/latest/download/latest.json")) << endpoint;
  auto url = Url::parse(endpoint);
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(config.updater.windowsInstallMode, "passive");
}

// The key must be a whole minisign public-key file: a comment line naming
// the key id, then the key line whose bytes carry the same id.
TEST(Configuration, UpdaterKeyIsTheBase64OfAMinisignPublicKeyFile) {
  const std::string& pubkey = buildConfiguration().updater.pubkey;
  EXPECT_EQ(pubkey.size(), 152u);
  auto file = decodeBase64(pubkey);
  ASSERT_TRUE(file) << "not base64";

  std::istringstream lines(*file);
  std::string comment, keyLine, rest;
  ASSERT_TRUE(std::getline(lines, comment));
  ASSERT_TRUE(std::getline(lines, keyLine));
  // A line feed that ends the key line does not count as a third line, since nothing follows it to
  // be read.
  EXPECT_FALSE(std::getline(lines, rest)) << "more than two lines";

  const std::string prefix = "untrusted comment: minisign public key ";
  ASSERT_TRUE(comment.starts_with(prefix)) << comment;
  const std::string commentId = comment.substr(prefix.size());
  // Eight bytes of key id, two hex digits each.
  EXPECT_EQ(commentId.size(), 16u);

  auto key = decodeBase64(keyLine);
  ASSERT_TRUE(key) << "key line is not base64";
  ASSERT_EQ(key->size(), 42u);  // "Ed", 8-byte key id, 32-byte Ed25519 key
  EXPECT_EQ(key->substr(0, 2), "Ed");
  // The id is stored little-endian and shown big-endian.
  std::string id = key->substr(2, 8);
  // Stored bytes 01 02 03 04 05 06 07 08 have to appear in the comment line as 0807060504030201.
  std::reverse(id.begin(), id.end());
  EXPECT_EQ(hexUpper(id), commentId);
}

TEST(Configuration, OpenerAllowsOnlyMailTelephoneAndWebAddresses) {
  // Whole lists are compared, so an added scheme or a changed order fails as well.
  EXPECT_EQ(buildConfiguration().permissions.openerSchemes,
            (std::vector<std::string>{"mailto", "tel", "http", "https"}));
}

TEST(StartPage, SourceIsCrLfUtf8Of449Bytes) {
  const std::string page = startPageSource();
  EXPECT_EQ(page.size(), 449u);
  // Line endings are checked from both sides: a line feed needs a carriage return before it and a
  // carriage return needs a line feed after it. The bounds are tested first, so neither look-aside
  // leaves the page.
  for (std::size_t i = 0; i < page.size(); ++i) {
    if (page[i] == '\n') {
      EXPECT_TRUE(i > 0 && page[i - 1] == '\r') << "bare line feed at byte " << i;
    }
    if (page[i] == '\r') {
      EXPECT_TRUE(i + 1 < page.size() && page[i + 1] == '\n') << "bare CR at byte " << i;
    }
  }
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\r\n<html lang=\"en\">"));
  EXPECT_NE(page.find("<meta charset=\"UTF-8\""), std::string::npos);
  EXPECT_NE(page.find("content=\"width=device-width, initial-scale=1.0\""), std::string::npos);
  EXPECT_NE(page.find("<title>Tessaly</title>"), std::string::npos);
  EXPECT_NE(page.find("place-items: center;"), std::string::npos);
  // The three escaped bytes are the UTF-8 form of the ellipsis, so a page saved in another
  // encoding fails.
  EXPECT_NE(page.find("<p>Loading Tessaly\xE2\x80\xA6</p>"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
}

TEST(AssetLookup, ServesTheStartPageDecodedAsHtml) {
  const Configuration config = buildConfiguration();
  auto asset = findAsset(config.assets, "/index.html");
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->mimeType, "text/html");
  EXPECT_EQ(asset->bytes, startPageSource());
  // Stored compressed, not as the page itself.
  ASSERT_EQ(config.assets.size(), 1u);
  EXPECT_LT(config.assets.front().brotli.size(), asset->bytes.size());
}

TEST(AssetLookup, EveryOtherPathFindsNothing) {
  const Configuration config = buildConfiguration();
  // Paths match by exact text: no case folding, no removal of a query, and no tidying of doubled
  // slashes or dot segments.
  for (std::string_view path : {"", "/", "index.html", "/index.htm", "/INDEX.HTML",
                                "/index.html/", "/index.html?x=1", "//index.html",
                                "/./index.html", "/assets/index.html", "/favicon.ico"}) {
    EXPECT_FALSE(findAsset(config.assets, path)) << "path \"" << path << "\"";
  }
}

// A stream that does not decode whole is no asset at all, never a page cut
// short or followed by junk.
TEST(AssetLookup, DamagedStreamsFindNothing) {
  // The span is read after the expression that built the record has ended, so the compressed bytes
  // have to live outside the record.
  const std::span<const unsigned char> good = buildConfiguration().assets.front().brotli;
  const std::vector<unsigned char> whole(good.begin(), good.end());

  std::vector<unsigned char> truncated(whole.begin(), whole.end() - 8);
  // Here the stream itself is complete, so a decoder that merely reports success is not enough;
  // the lookup also has to notice the input left over.
  std::vector<unsigned char> trailing = whole;
  trailing.push_back(0x00);
  std::vector<unsigned char> corrupt = whole;
  // The first four bytes stay intact, so the damage lies inside a stream that begins like a good
  // one.
  for (std::size_t i = 4; i < corrupt.size(); i += 5) corrupt[i] ^= 0x5a;
  std::vector<unsigned char> empty;

  struct Case {
    const char* name;
    const std::vector<unsigned char>& bytes;
  };
  for (const Case& c : {Case{"truncated", truncated}, Case{"trailing bytes", trailing},
                        Case{"corrupt", corrupt}, Case{"empty", empty}}) {
    // The path matches the asset, so an empty result can come only from the decoding.
    std::vector<BuiltInAsset> assets{{"/index.html", "text/html", c.bytes}};
    EXPECT_FALSE(findAsset(assets, "/index.html")) << c.name;
  }
}

TEST(ShellConfig, CarriesIdentityAndServesAssetsAfterTheRecordIsGone) {
  shell::AppConfig shellSide;
  {
    // The record dies at the closing brace, before the asset handler is first called; the handler
    // must not keep a reference to it.
    const Configuration config = buildConfiguration();
    shellSide = shellConfig(config);
  }
  EXPECT_EQ(shellSide.productName, "Tessaly");
  EXPECT_EQ(shellSide.version, "2.0.6");
  EXPECT_EQ(shellSide.identifier, buildsettings::identity::kIdentifier);
  ASSERT_TRUE(shellSide.assets);
  auto page = shellSide.assets("/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->bytes, startPageSource());
  EXPECT_FALSE(shellSide.assets("/other.html"));
  // The offline page is the start page with a body of its own: the same
  // head, colours and font.
  auto offline = shellSide.assets("/offline.html");
  ASSERT_TRUE(offline);
  EXPECT_EQ(offline->mimeType, "text/html");
  const std::string start = startPageSource();
  const std::size_t styleEnd = start.find("</style>");
  ASSERT_NE(styleEnd, std::string::npos);
  EXPECT_EQ(offline->bytes.substr(0, styleEnd), start.substr(0, styleEnd));
  EXPECT_NE(offline->bytes.find(R"(<button id="retry" type="button">Retry</button>)"), std::string::npos);
  ASSERT_TRUE(shellSide.defaultWindowIcon);
  EXPECT_EQ(shellSide.defaultWindowIcon->png, readFile(TESSALY_ICON_SOURCE));
}

// The product icon is the PNG in the sources, byte for byte: 256 x 256,
// eight bits per channel with alpha, so that the tray can scale it down.
TEST(Configuration, TheDefaultWindowIconIsTheProductIcon) {
  const std::string png = buildConfiguration().defaultWindowIcon;
  EXPECT_EQ(png, readFile(TESSALY_ICON_SOURCE));
  // The signature takes 8 bytes and the IHDR chunk 25 (length 4, type 4, data 13, checksum 4), so
  // every offset read below lies inside these 33.
  ASSERT_GE(png.size(), 33u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  // PNG stores numbers with the high byte first: 256 is 00 00 01 00. The bytes pass through an
  // unsigned type so that a high one is not sign-extended.
  const auto be32 = [&](std::size_t at) {
    return (std::uint32_t(std::uint8_t(png[at])) << 24) | (std::uint32_t(std::uint8_t(png[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(png[at + 2])) << 8) | std::uint32_t(std::uint8_t(png[at + 3]));
  };
  EXPECT_EQ(be32(16), 256u);
  EXPECT_EQ(be32(20), 256u);
  EXPECT_EQ(int(png[24]), 8) << "bit depth";
  EXPECT_EQ(int(png[25]), 6) << "colour type: RGBA";
}

}  // namespace
}  // namespace tessaly::app
