/*
 * Turns the release JSON into a Manifest and picks one package from it. Parsing stops at the first
 * member that breaks a rule, so a caller gets either a fully checked manifest or one error. A
 * parsed manifest holds either the platforms map or the single flat package, not both, and
 * choosePackage relies on that split. The date check works on the text alone and converts nothing.
 */
#include "updates/manifest.h"

#include "base/json.h"
#include "base/url.h"

namespace tessaly::updates {
namespace {

using nlohmann::json;

// A member that is absent or null gives nullopt; a member of another type
// than a string is an error.
Result<std::optional<std::string>> optionalString(const json& object, std::string_view key,
                                                  std::string_view shownAs) {
  // The two layers of the result mean different things: a failed Result is a wrong type, an empty
  // optional inside it is a missing or null member. Callers test both, in that order, before they
  // use `**`.
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return fail("invalid type for `" + std::string(shownAs) + "`: expected a string");
  return std::optional<std::string>{it->get<std::string>()};
}

// Returns the parsed form and not the given text, so a value the URL parser refuses fails the
// manifest here and not later at the download.
Result<std::string> packageUrl(const std::string& text, std::string_view shownAs) {
  auto url = Url::parse(text);
  if (!url) return fail("invalid value for `" + std::string(shownAs) + "`: " + url.error());
  return url->href();
}

Result<ReleasePackage> platformEntry(const std::string& key, const json& entry) {
  // Gives type and URL errors the full path, such as "platforms.linux-x86_64.url", so the faulty
  // entry can be found in a long file.
  const std::string where = "platforms." + key;
  if (!entry.is_object()) return fail("invalid type for `" + where + "`: expected an object");
  auto url = optionalString(entry, "url", where + ".url");
  if (!url) return fail(url.error());
  if (!*url) return fail("the `url` field was not set for the `" + key + "` platform");
  auto signature = optionalString(entry, "signature", where + ".signature");
  if (!signature) return fail(signature.error());
  if (!*signature) return fail("the `signature` field was not set for the `" + key + "` platform");
  auto href = packageUrl(**url, where + ".url");
  if (!href) return fail(href.error());
  return ReleasePackage{std::move(*href), std::move(**signature)};
}

// Reads exactly `count` digits, leading zeros included: "05" gives 5. On failure `value` may
// already hold a part of the number, so it counts only when the result is true. Callers ask for at
// most four digits, which an int holds easily.
bool digitsAt(std::string_view text, std::size_t pos, std::size_t count, int& value) {
  if (pos + count > text.size()) return false;
  value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// A position past the end is simply no match, so callers can probe a short text without checking
// its length first.
bool charAt(std::string_view text, std::size_t pos, char expected) {
  return pos < text.size() && text[pos] == expected;
}

// The month must already be known to lie in 1 to 12, because it indexes the table. February has 29
// days in 2024 and 2000, but 28 in 1900, which divides by 100 and not by 400.
int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Gives a list such as ["linux-x86_64-deb", "linux-x86_64"] for the error text, and [] when there
// are no keys.
std::string joinedKeys(const std::vector<std::string>& keys) {
  std::string out = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"' + keys[i] + '"';
  }
  return out + ']';
}

}  // namespace

Result<void> checkRfc3339(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The date and time have fixed widths, so each part is read at a constant position; only the
  // tail after the seconds needs a moving one.
  if (!digitsAt(text, 0, 4, year) || !charAt(text, 4, '-') || !digitsAt(text, 5, 2, month) ||
      !charAt(text, 7, '-') || !digitsAt(text, 8, 2, day)) {
    return fail("expected a date as YYYY-MM-DD");
  }
  if (month < 1 || month > 12) return fail("month out of range");
  // Has to come after the month check, since daysInMonth relies on it.
  if (day < 1 || day > daysInMonth(year, month)) return fail("day out of range");
  // The length test comes first because text[10] would otherwise read past the end of a bare date.
  if (text.size() <= 10 || (text[10] != 'T' && text[10] != 't')) return fail("expected 'T' after the date");
  if (!digitsAt(text, 11, 2, hour) || !charAt(text, 13, ':') || !digitsAt(text, 14, 2, minute) ||
      !charAt(text, 16, ':') || !digitsAt(text, 17, 2, second)) {
    return fail("expected a time as hh:mm:ss");
  }
  if (hour > 23) return fail("hour out of range");
  if (minute > 59) return fail("minute out of range");
  if (second > 60) return fail("second out of range");  // 60 is a leap second
  // "2024-05-01T12:00:00" fills positions 0 to 18, so a fraction or the time zone starts at 19.
  std::size_t pos = 19;
  if (charAt(text, pos, '.')) {
    // Steps over the point and remembers the first digit's place. If the loop does not move from
    // there, as in "12:00:00.Z", the fraction is empty and refused; its length is otherwise free.
    const std::size_t start = ++pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    if (pos == start) return fail("expected digits after the decimal point");
  }
  if (charAt(text, pos, 'Z') || charAt(text, pos, 'z')) {
    ++pos;
  } else if (charAt(text, pos, '+') || charAt(text, pos, '-')) {
    int offsetHour = 0, offsetMinute = 0;
    // `pos` still stands on the sign. For "+02:00" at 19 the hours are at 20, the colon at 22 and
    // the minutes at 23, so the offset takes six characters.
    if (!digitsAt(text, pos + 1, 2, offsetHour) || !charAt(text, pos + 3, ':') ||
        !digitsAt(text, pos + 4, 2, offsetMinute)) {
      return fail("expected a time zone offset as +hh:mm or -hh:mm");
    }
    if (offsetHour > 23 || offsetMinute > 59) return fail("time zone offset out of range");
    pos += 6;
  } else {
    return fail("expected a time zone ('Z' or an offset)");
  }
  if (pos != text.size()) return fail("unexpected text after the date-time");
  return {};
}

Result<Manifest> parseManifest(const json& document) {
  if (!document.is_object()) return fail("invalid release JSON: expected an object");
  Manifest manifest;

  // Only an absent or null "version" lets "name" step in; one of a wrong type is an error and does
  // not fall back.
  const bool hasVersion = document.contains("version") && !document.at("version").is_null();
  const char* versionKey = hasVersion ? "version" : "name";
  auto versionText = optionalString(document, versionKey, versionKey);
  if (!versionText) return fail(versionText.error());
  // Names `version` even when "name" was the member looked up, while the next error names the
  // member actually read.
  if (!*versionText) return fail("the `version` field was not set on the updater response");
  auto version = SemVer::parse(**versionText);
  if (!version) return fail(std::string("invalid value for `") + versionKey + "`: " + version.error());
  manifest.version = std::move(*version);

  auto notes = optionalString(document, "notes", "notes");
  if (!notes) return fail(notes.error());
  manifest.notes = std::move(*notes);

  auto pubDate = optionalString(document, "pub_date", "pub_date");
  if (!pubDate) return fail(pubDate.error());
  if (*pubDate) {
    if (auto valid = checkRfc3339(**pubDate); !valid) {
      return fail("invalid value for `pub_date`: " + valid.error());
    }
    manifest.pubDate = std::move(*pubDate);
  }

  // When "platforms" is there, the flat "url" and "signature" are not looked at. An empty object
  // also counts as present: it parses, and choosePackage then finds no match in it.
  if (const auto platforms = document.find("platforms"); platforms != document.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return fail("invalid type for `platforms`: expected an object");
    std::map<std::string, ReleasePackage> entries;
    // Every entry is checked, not just the one for this machine, so one bad entry refuses the
    // whole manifest.
    for (const auto& [key, entry] : platforms->items()) {
      auto package = platformEntry(key, entry);
      if (!package) return fail(package.error());
      entries.emplace(key, std::move(*package));
    }
    manifest.platforms = std::move(entries);
    return manifest;
  }

  auto url = optionalString(document, "url", "url");
  if (!url) return fail(url.error());
  if (!*url) return fail("the `url` field was not set on the updater response");
  auto signature = optionalString(document, "signature", "signature");
  if (!signature) return fail(signature.error());
  if (!*signature) return fail("the `signature` field was not set on the updater response");
  auto href = packageUrl(**url, "url");
  if (!href) return fail(href.error());
  manifest.package = ReleasePackage{std::move(*href), std::move(**signature)};
  return manifest;
}

Result<Manifest> parseManifestText(std::string_view text) {
  auto document = parseJson(text);
  if (!document) return fail("invalid release JSON: " + document.error());
  return parseManifest(*document);
}

Result<ReleasePackage> choosePackage(const Manifest& manifest, const std::vector<std::string>& keys) {
  if (!manifest.platforms) {
    // parseManifest sets one of the two, so this is for a Manifest filled in some other way.
    if (!manifest.package) return fail("the `url` field was not set on the updater response");
    return *manifest.package;
  }
  // The order of `keys` decides, not the order of the map, so callers put the most specific key
  // first, as platformKeys does.
  for (const auto& key : keys) {
    if (const auto it = manifest.platforms->find(key); it != manifest.platforms->end()) return it->second;
  }
  return fail("None of the fallback platforms `" + joinedKeys(keys) +
              "` were found in the response `platforms` object");
}

}  // namespace tessaly::updates
