// The settings record and settings.json: the exact layout, the reading rules,
// the opacity rule and repairs, the defaults, and files that are hostile or
// damaged.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "support/temp_dir.h"
#include "trayshell/settings.h"

namespace tessaly::trayshell {

// Failures show the record as its file text.
void PrintTo(const PersistedSettings& settings, std::ostream* out) {
  // A record that cannot be serialised prints its error in angle brackets. Taking the text without
  // this check would read a value that is not there, just when a failed comparison needs printing.
  // GoogleTest finds this function by argument-dependent lookup, so it must stay in the record's
  // own namespace, outside the unnamed one below.
  auto text = settingsFileText(settings);
  *out << (text ? *text : "<" + text.error() + ">");
}

namespace {

using nlohmann::json;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Throws instead of using ASSERT_TRUE, which can only be used in functions returning void.
// GoogleTest reports the exception as a failure of the running test, so a missing fixture is not
// mistaken for an empty one.
std::string fixture(const char* name) {
  auto text = readFile(std::filesystem::path(TESSALY_TRAYSHELL_FIXTURES) / name);
  if (!text) throw std::runtime_error(std::string("missing fixture ") + name);
  return *text;
}

// This record, full.json, messy.json and the literal in SnapshotHasTheFileMembersInKeyOrder
// describe the same settings. A value changed here must change in all of them.
PersistedSettings fullRecord() {
  PersistedSettings s;
  s.opacity = 0.35;
  s.alwaysOnTop = true;
  s.startMinimised = true;
  // Mixes a negative integer, a fraction and plain integers, so that a writer turning them all
  // into one number type would be noticed: 1280 must not come out as 1280.0.
  s.windowBounds = json{{"x", -8}, {"y", 20.5}, {"width", 1280}, {"height", 800}};
  // Added before "alpha" although it sorts last, so insertion order cannot pass for key order. The
  // value is a double and must keep its fraction: 100.0, not 100.
  s.extra["zeta"] = 100.0;
  s.extra["kumuloHost"] = "www.veltracloud-cn.test";
  s.extra["alpha"] = json::array({1, "two\n\"quoted\" \x01 \xC3\xA9", json{{"b", json::array()}, {"a", nullptr}},
                                  json::object()});
  return s;
}

// --- layout ------------------------------------------------------------------

TEST(SettingsFile, DefaultsAreFiveLinesWithoutAFinalLineFeed) {
  // The comparison is byte for byte, so a line feed that an editor adds at the end of
  // defaults.json makes this test fail.
  auto text = settingsFileText(PersistedSettings{});
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, fixture("defaults.json"));
}

TEST(SettingsFile, KnownMembersFirstThenExtraKeysAndNestedMembersInKeyOrder) {
  auto text = settingsFileText(fullRecord());
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, fixture("full.json"));
}

TEST(SettingsFile, AnyMemberOrderAndLayoutReadsToTheSameRecordAndIsWrittenCanonically) {
  // The record is compared before the text: a reading mistake shows at the first comparison, a
  // writing mistake only at the second.
  auto messy = parseSettingsText(fixture("messy.json"));
  ASSERT_TRUE(messy);
  EXPECT_EQ(*messy, fullRecord());
  auto text = settingsFileText(*messy);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, fixture("full.json"));
}

TEST(SettingsFile, RoundTripsThroughItsOwnText) {
  for (const char* name : {"defaults.json", "full.json"}) {
    auto parsed = parseSettingsText(fixture(name));
    ASSERT_TRUE(parsed) << name;
    auto again = settingsFileText(*parsed);
    ASSERT_TRUE(again) << name;
    EXPECT_EQ(*again, fixture(name)) << name;
  }
}

// Opacity is compared exactly, with no tolerance, because the written text must read back to the
// very same double.
TEST(SettingsFile, OpacityIsTheShortestRoundTripFormWithAFraction) {
  struct Case {
    double opacity;
    const char* text;
  };
  const Case cases[] = {
      {1.0, "1.0"},   {0.35, "0.35"}, {0.5, "0.5"},     {0.93, "0.93"},
      {0.1 + 0.7, "0.7999999999999999"},  // a sum that is not 0.8 stays distinguishable
      {0.875, "0.875"},
  };
  for (const auto& c : cases) {
    PersistedSettings s;
    s.opacity = c.opacity;
    auto text = settingsFileText(s);
    ASSERT_TRUE(text);
    // The comma and line feed belong to the expected text. For 0.35 it is the opening brace, then
    // "opacity": 0.35 and the comma, so extra digits such as 0.3500000001 cannot pass as a
    // matching prefix.
    const std::string expected = std::string("{\n  \"opacity\": ") + c.text + ",\n";
    EXPECT_EQ(text->substr(0, expected.size()), expected) << c.text;
    auto back = parseSettingsText(*text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->opacity, c.opacity) << c.text;
  }
}

TEST(SettingsFile, ANonUtf8StringCannotBeWrittenAndTheFileKeepsItsContent) {
  TempDir dir;
  const auto path = dir / "settings.json";
  ASSERT_TRUE(saveSettings(path, fullRecord()));
  PersistedSettings broken = fullRecord();
  // The byte FF occurs nowhere in valid UTF-8, so the record can be held in memory but not
  // serialised.
  broken.extra["kumuloHost"] = std::string("www.\xFF.test");
  auto saved = saveSettings(path, broken);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("serialise: ")) << saved.error();
  // The old content must survive whole: a save that emptied the file before serialising would lose
  // it here.
  EXPECT_EQ(readFile(path), fixture("full.json"));
}

TEST(SettingsFile, AKnownNameAmongTheExtraKeysIsNotWrittenTwice) {
  PersistedSettings s;
  // Written out, this would give the object two "opacity" members, a text that parseSettingsText
  // refuses as unusable. Failing here keeps such a file from being made.
  s.extra["opacity"] = 0.5;
  EXPECT_FALSE(settingsFileText(s));
}

TEST(SettingsFile, SnapshotHasTheFileMembersInKeyOrder) {
  // Unlike the file text, the snapshot mixes known and extra members in one sorted order: "alpha"
  // comes before "alwaysOnTop". Absent window bounds are left out, not given as null.
  EXPECT_EQ(settingsSnapshot(PersistedSettings{}).dump(),
            R"({"alwaysOnTop":false,"opacity":1.0,"startMinimised":false})");
  EXPECT_EQ(settingsSnapshot(fullRecord()).dump(),
            R"({"alpha":[1,"two\n\"quoted\" \u0001 é",{"a":null,"b":[]},{}],"alwaysOnTop":true,)"
            R"("kumuloHost":"www.veltracloud-cn.test","opacity":0.35,"startMinimised":true,)"
            R"("windowBounds":{"height":800,"width":1280,"x":-8,"y":20.5},"zeta":100.0})");
}

// --- reading rules -----------------------------------------------------------

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Each text is either read whole or refused whole: one wrong type in a known member makes the text
// unusable, and no partial record comes back.
TEST(SettingsFile, ReadingRules) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<PersistedSettings> expected;  // nullopt: the text is unusable
  };
  PersistedSettings defaults;
  PersistedSettings opacityHalf;
  opacityHalf.opacity = 0.5;
  PersistedSettings integerOpacity;
  // Equal to the default, so this case shows that the integer 1 is accepted as a number, not that
  // the value was taken from the text.
  integerOpacity.opacity = 1.0;
  PersistedSettings flags;
  flags.alwaysOnTop = true;
  flags.startMinimised = true;
  PersistedSettings bounds;
  bounds.windowBounds = json{{"x", 1}};
  PersistedSettings scalarBounds;
  scalarBounds.windowBounds = json("anything");
  PersistedSettings extras;
  extras.extra["kumuloHost"] = "www.veltracloud.test";
  // A null extra key is kept as null, whereas null window bounds count as absent.
  extras.extra["n"] = nullptr;
  PersistedSettings lastExtraWins;
  // Repeated extra keys are tolerated and the last value stays, while a repeated known member
  // makes the text unusable, even when both values agree.
  lastExtraWins.extra["k"] = 2;
  PersistedSettings nestedKnownNames;
  // The ban on repeated known names holds for the outermost object only. Inside "x", "opacity" is
  // an ordinary key, so 1 is replaced by 2.
  nestedKnownNames.extra["x"] = json{{"opacity", 2}};
  PersistedSettings deepButAllowed;
  // The outer object counts as a level: 127 arrays inside it make 128, the deepest nesting
  // accepted. The case with 128 arrays reaches 129 and is refused.
  deepButAllowed.extra["d"] = json::parse(nested(127));

  // Texts with a NUL byte are built with an explicit length, since a plain literal would end at
  // the NUL and test something shorter. The length must follow any edit: the brace, NUL, brace
  // case is 3 bytes. The cases with tens of thousands of levels check that depth is bounded while
  // reading, as unbounded recursion could exhaust the stack.
  const Case cases[] = {
      {"empty object", "{}", defaults},
      {"white space around", " \n\t{}\r\n ", defaults},
      {"opacity", R"({"opacity":0.5})", opacityHalf},
      {"integer opacity", R"({"opacity":1})", integerOpacity},
      {"flags", R"({"alwaysOnTop":true,"startMinimised":true})", flags},
      {"window bounds", R"({"windowBounds":{"x":1}})", bounds},
      {"window bounds of any type", R"({"windowBounds":"anything"})", scalarBounds},
      {"null window bounds is absent", R"({"windowBounds":null})", defaults},
      {"other members are extra keys", R"({"kumuloHost":"www.veltracloud.test","n":null})", extras},
      {"an extra key twice: the last", R"({"k":1,"k":2})", lastExtraWins},
      {"known names nested deeper are extra", R"({"x":{"opacity":1,"opacity":2}})", nestedKnownNames},
      {"nesting at the limit", R"({"d":)" + nested(127) + "}", deepButAllowed},
      {"opacity as a string", R"({"opacity":"0.5"})", std::nullopt},
      {"opacity null", R"({"opacity":null})", std::nullopt},
      {"flag as a number", R"({"alwaysOnTop":1})", std::nullopt},
      {"flag as a string", R"({"startMinimised":"true"})", std::nullopt},
      {"opacity twice", R"({"opacity":1.0,"opacity":1.0})", std::nullopt},
      {"flag twice", R"({"alwaysOnTop":false,"alwaysOnTop":true})", std::nullopt},
      {"window bounds twice", R"({"windowBounds":null,"windowBounds":null})", std::nullopt},
      {"trailing text", "{} x", std::nullopt},
      {"two objects", "{}{}", std::nullopt},
      {"an array", "[]", std::nullopt},
      {"a number", "1.0", std::nullopt},
      {"null", "null", std::nullopt},
      {"nothing", "", std::nullopt},
      {"white space only", "  \n", std::nullopt},
      {"truncated", "{\n  \"opacity\": 1.0,\n  \"alwaysOnT", std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF{}", std::nullopt},
      {"number out of range", R"({"opacity":1e400})", std::nullopt},
      {"lone surrogate", R"({"k":"\ud800"})", std::nullopt},
      {"comment", "{} // note", std::nullopt},
      {"nesting past the limit", R"({"d":)" + nested(128) + "}", std::nullopt},
      {"deeply nested arrays", R"({"d":)" + nested(100000) + "}", std::nullopt},
      {"deeply nested objects", std::string(50000, '{'), std::nullopt},
      {"a NUL byte", std::string("{\0}", 3), std::nullopt},
      {"a NUL after the object", std::string("{}\0{\"opacity\":2}", 16), std::nullopt},
      {"a NUL inside a string", std::string("{\"k\":\"a\0b\"}", 11), std::nullopt},
  };
  for (const auto& c : cases) {
    // Compares optionals, so a refused text and a wrongly read record both fail here, and the loop
    // goes on to the remaining cases.
    EXPECT_EQ(parseSettingsText(c.text), c.expected) << c.name;
  }
}

// --- the opacity rule --------------------------------------------------------

TEST(Opacity, NormalisationRule) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double in;
    double out;
  };
  // Finite values below 0.35 rise to 0.35 and those above 1.0 drop to 1.0. Values that are not
  // finite give 1.0, minus infinity included, so that test has to come before the lower bound,
  // which would give 0.35. A narrow band around 0.94 also becomes 1.0: 0.93995 and 0.94005 fall
  // inside it, 0.93 and 0.95 do not.
  const Case cases[] = {
      {0.2, 0.35},   {-3.0, 0.35}, {0.35, 0.35}, {0.5, 0.5},  {0.93, 0.93}, {0.94, 1.0},  {0.94005, 1.0},
      {0.93995, 1.0}, {0.95, 0.95}, {1.0, 1.0},   {1.5, 1.0},  {inf, 1.0},   {-inf, 1.0},
      {std::numeric_limits<double>::quiet_NaN(), 1.0},
  };
  for (const auto& c : cases) EXPECT_EQ(normaliseOpacity(c.in), c.out) << c.in;
}

// --- loading -----------------------------------------------------------------

TEST(LoadSettings, RepairsTheOpacityAndRewritesTheFileOnlyWhenItChanged) {
  struct Case {
    const char* stored;
    double expected;
    bool rewritten;
  };
  // What counts is whether the number changes, not whether the text is canonical: "1" already
  // equals 1.0 and stays as written, while 0.2 becomes 0.35 and is saved.
  const Case cases[] = {
      {"0.2", 0.35, true},  {"1.5", 1.0, true},  {"0.94", 1.0, true}, {"0.94005", 1.0, true},
      {"0.93", 0.93, false}, {"1", 1.0, false},  {"0.35", 0.35, false}, {"-7", 0.35, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto path = dir / "settings.json";
    // Compact on purpose: any rewrite changes the text.
    const std::string original = std::string(R"({"opacity":)") + c.stored + R"(,"kumuloHost":"h"})";
    writeFile(path, original);
    auto loaded = loadSettings(path, {});
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->opacity, c.expected) << c.stored;
    EXPECT_EQ(loaded->extra.at("kumuloHost"), "h") << c.stored;
    if (c.rewritten) {
      PersistedSettings expected;
      expected.opacity = c.expected;
      expected.extra["kumuloHost"] = "h";
      // A repair rewrites the whole file in the canonical layout, and the extra key must come
      // through it.
      EXPECT_EQ(readFile(path), settingsFileText(expected).value()) << c.stored;
    } else {
      EXPECT_EQ(readFile(path), original) << c.stored;
    }
  }
}

TEST(LoadSettings, AnEmptyObjectGivesTheDefaultsAndIsNotRewritten) {
  TempDir dir;
  writeFile(dir / "settings.json", "{}");
  // The defaults map serves only when a new record has to be made. Here a usable file exists, so
  // its missing opacity becomes the built-in 1.0, not 0.5, and "kumuloHost" is not added.
  auto loaded = loadSettings(dir / "settings.json", {{"opacity", 0.5}, {"kumuloHost", "ignored"}});
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, PersistedSettings{});
  EXPECT_EQ(readFile(dir / "settings.json"), "{}");
}

TEST(LoadSettings, AMissingFileIsCreatedFromTheDefaults) {
  TempDir dir;
  // The folder "app" does not exist yet, so loading must create it along with the file.
  const auto path = dir / "app" / "settings.json";
  auto loaded = loadSettings(path, {{"opacity", 1.0}});
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, PersistedSettings{});
  EXPECT_EQ(readFile(path), fixture("defaults.json"));
}

TEST(LoadSettings, TheDefaultsMapIsApplied) {
  struct Case {
    const char* name;
    ExtraSettings defaults;
    PersistedSettings expected;
  };
  PersistedSettings low;
  low.opacity = 0.35;
  PersistedSettings flagsOn;
  flagsOn.alwaysOnTop = true;
  flagsOn.startMinimised = true;
  PersistedSettings withBounds;
  withBounds.windowBounds = json{{"w", 3}};
  PersistedSettings withExtra;
  withExtra.extra["kumuloHost"] = "www.veltracloud.test";

  // A wrong type is treated more mildly here than in a file: the string "0.5" as opacity is passed
  // over and 1.0 stays, whereas the same value in settings.json makes the whole file unusable.
  const Case cases[] = {
      {"nothing", {}, PersistedSettings{}},
      {"opacity 1.0", {{"opacity", 1.0}}, PersistedSettings{}},
      {"opacity normalised", {{"opacity", 0.2}}, low},
      {"opacity not a number is ignored", {{"opacity", "0.5"}}, PersistedSettings{}},
      {"flags", {{"alwaysOnTop", true}, {"startMinimised", true}}, flagsOn},
      {"flags not boolean are false", {{"alwaysOnTop", 1}, {"startMinimised", "yes"}}, PersistedSettings{}},
      {"window bounds kept", {{"windowBounds", json{{"w", 3}}}}, withBounds},
      {"other keys are extra keys", {{"kumuloHost", "www.veltracloud.test"}}, withExtra},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case, because a settings.json left by the case before would be read
    // and the map ignored.
    TempDir dir;
    const auto path = dir / "settings.json";
    auto loaded = loadSettings(path, c.defaults);
    ASSERT_TRUE(loaded) << c.name;
    EXPECT_EQ(*loaded, c.expected) << c.name;
    EXPECT_EQ(readFile(path), settingsFileText(c.expected).value()) << c.name;
  }
}

TEST(LoadSettings, AnUnusableFileIsReplacedByTheDefaultsAndItsExtraKeysGoWithIt) {
  const std::string unusable[] = {
      R"({"opacity":"0.5","kumuloHost":"www.veltracloud-cn.test"})",
      R"({"opacity":0.5,"opacity":0.6,"kumuloHost":"www.veltracloud-cn.test"})",
      "{\n  \"opacity\": 0.5,\n  \"kumuloHost\": \"www.veltra",  // cut off mid-write
      R"({"kumuloHost":"www.veltracloud-cn.test","d":)" + nested(200000) + "}",
      "not json at all",
      "",
      std::string("\0\0\0\0", 4),
  };
  // Bad content is not an error to the caller: loading succeeds with the defaults and overwrites
  // the file. Messages show only the first 60 characters, since the nested case holds 400,000
  // brackets.
  for (const auto& text : unusable) {
    TempDir dir;
    const auto path = dir / "settings.json";
    writeFile(path, text);
    auto loaded = loadSettings(path, {{"opacity", 1.0}});
    ASSERT_TRUE(loaded) << text.substr(0, 60);
    EXPECT_EQ(*loaded, PersistedSettings{}) << text.substr(0, 60);
    EXPECT_EQ(readFile(path), fixture("defaults.json")) << text.substr(0, 60);
  }
}

TEST(LoadSettings, NullWindowBoundsDisappearsAtTheNextSave) {
  TempDir dir;
  const auto path = dir / "settings.json";
  writeFile(path, R"({"windowBounds":null,"alwaysOnTop":true})");
  auto loaded = loadSettings(path, {});
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(loaded->windowBounds);
  // Saved explicitly, because loading rewrites a usable file only to repair its opacity, and here
  // the opacity needs none.
  ASSERT_TRUE(saveSettings(path, *loaded));
  EXPECT_EQ(readFile(path), "{\n  \"opacity\": 1.0,\n  \"alwaysOnTop\": true,\n  \"startMinimised\": false\n}");
}

TEST(LoadSettings, AFileThatIsNotUtf8IsAnErrorNamingItAndStaysUntouched) {
  TempDir dir;
  const auto path = dir / "settings.json";
  // C3 opens a two-byte UTF-8 sequence, but 28 is a plain "(" and cannot continue it. Such bytes
  // are reported and kept, unlike text that is valid UTF-8 but bad JSON, which is replaced.
  const std::string bytes = "{\"kumuloHost\":\"\xC3\x28\"}";
  writeFile(path, bytes);
  auto loaded = loadSettings(path, {});
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().find(path.string()), std::string::npos) << loaded.error();
  EXPECT_NE(loaded.error().find("UTF-8"), std::string::npos) << loaded.error();
  EXPECT_EQ(readFile(path), bytes);
}

TEST(LoadSettings, AFileThatCannotBeReadIsAnErrorNamingIt) {
  TempDir dir;
  const auto path = dir / "settings.json";
  // A folder in the file's place cannot be read, whoever runs the test.
  std::filesystem::create_directory(path);
  auto loaded = loadSettings(path, {});
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().starts_with("read " + path.string() + ": ")) << loaded.error();
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

// Only a regular file is read, within a size limit: a link is not
// followed, a FIFO is not waited on, and whatever is there stays as it is;
// like a file that cannot be read, it stops the start with an error naming
// it.
TEST(LoadSettings, OnlyARegularFileOfSaneSizeIsRead) {
  struct Row {
    const char* name;
    std::function<void(const std::filesystem::path& path)> make;
    std::string error;  // after "read <path>: "
  };
  // The object takes 15 bytes, so the text is 1,048,591 bytes long. It is valid JSON, as white
  // space may follow the object, which leaves its size as the only reason to refuse it.
  const std::string big = "{\"opacity\":0.5}" + std::string(1024 * 1024, ' ');
  const Row rows[] = {
      {"a link to a good file",
       [](const auto& path) {
         // The target holds good settings, so only the link itself can be the cause of the error.
         writeFile(path.parent_path() / "elsewhere.json", R"({"alwaysOnTop":true})");
         std::filesystem::create_symlink("elsewhere.json", path);
       },
       "not a regular file (a symbolic link)"},
      {"a dangling link", [](const auto& path) { std::filesystem::create_symlink("nowhere.json", path); },
       "not a regular file (a symbolic link)"},
      {"a FIFO", [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "not a regular file"},
      {"a folder", [](const auto& path) { std::filesystem::create_directory(path); }, "not a regular file"},
      {"over 1 MiB", [&](const auto& path) { writeFile(path, big); }, "larger than 1048576 bytes"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const auto path = dir / "settings.json";
    row.make(path);
    // symlink_status looks at the link itself. Plain status would follow it and report the
    // target's type, or nothing found for the dangling link, and a link replaced by a file could
    // go unnoticed.
    const auto before = std::filesystem::symlink_status(path).type();
    auto loaded = loadSettings(path, {});
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), "read " + path.string() + ": " + row.error);
    EXPECT_EQ(std::filesystem::symlink_status(path).type(), before);
  }
  TempDir dir;
  // Cuts only trailing spaces, leaving exactly 1,048,576 bytes: the limit itself is still
  // accepted.
  writeFile(dir / "settings.json", big.substr(0, 1024 * 1024));
  auto fits = loadSettings(dir / "settings.json", {});
  ASSERT_TRUE(fits) << fits.error();
  EXPECT_EQ(fits->opacity, 0.5);
}

TEST(LoadSettings, DefaultsThatCannotBeWrittenAreAnError) {
  TempDir dir;
  // A regular file in the middle of the path stops the folder from being created whatever the
  // user's rights, where permission bits would not stop root.
  writeFile(dir / "blocker", "a file where a folder should be");
  auto loaded = loadSettings(dir / "blocker" / "settings.json", {});
  ASSERT_FALSE(loaded);
}

// --- the file's mode and durability ------------------------------------------

TEST(SaveSettings, TheFileIsTheUsersOnlyAndCreatedFoldersToo) {
  TempDir dir;
  // Two missing levels, so that the mode is checked on the intermediate folder as well as on the
  // last one.
  const auto folder = dir / "a" / "b";
  const auto path = folder / "settings.json";
  ASSERT_TRUE(saveSettings(path, PersistedSettings{}));
  EXPECT_EQ(testing::modeOf(path), 0600u);
  EXPECT_EQ(testing::modeOf(folder), 0700u);
  EXPECT_EQ(testing::modeOf(dir / "a"), 0700u);

  // A file an earlier version left readable by others is replaced by a
  // private one.
  std::filesystem::permissions(path, std::filesystem::perms(0644));
  ASSERT_TRUE(saveSettings(path, fullRecord()));
  EXPECT_EQ(testing::modeOf(path), 0600u);
  EXPECT_EQ(readFile(path), fixture("full.json"));
}

TEST(SaveSettings, AFailedWriteLeavesTheOldFile) {
  TempDir dir;
  const auto path = dir / "settings.json";
  ASSERT_TRUE(saveSettings(path, fullRecord()));
  // A non-empty folder where the temporary file must go makes the write fail
  // before the rename.
  const auto blocker = dir.path() / ("settings.tmp." + std::to_string(::getpid()));
  // The inner folder keeps the blocker from being empty, since a plain remove would clear an empty
  // folder away. The blocker's name must match the temporary name saveSettings uses, process id
  // included; if that name changes, the save succeeds and this test fails.
  std::filesystem::create_directories(blocker / "x");
  auto saved = saveSettings(path, PersistedSettings{});
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("write tmp: ")) << saved.error();
  // The new record is the default one and the old one is full, so a file replaced or cut short by
  // the failed save would differ from the fixture.
  EXPECT_EQ(readFile(path), fixture("full.json"));
}

}  // namespace
}  // namespace tessaly::trayshell
