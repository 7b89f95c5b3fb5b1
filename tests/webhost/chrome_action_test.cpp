// Reading a chrome action from a title bar message and from an address: a
// table of each.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "webhost/chrome_action.h"

namespace tessaly::webhost {
namespace {

// An address and the action it should yield; nullopt means that it names none.
struct ActionRow {
  std::string url;
  std::optional<ChromeAction> action;
};

// The rows fix the reading order: parse an absolute address, find the first prefix in its path,
// then take the text up to the next slash or the end. That segment must equal an action name
// exactly. For ".../maximize/more" it is "maximize", while for "...//close" it is empty and gives
// nothing.
TEST(ChromeActionRead, Table) {
  using enum ChromeAction;
  // The segment is compared without percent-decoding or case folding, so "close%20" and "Close"
  // are not actions. Both the prefix and the name must be whole: "dragging" does not count as
  // "drag".
  const ActionRow rows[] = {
      {"https://www.veltracloud.test/__kumulo_win_chrome__/close/", Close},
      {"https://www.veltracloud.test/app/__kumulo_win_chrome__/minimize", Minimize},
      {"https://www.veltracloud.test/__kumulo_win_chrome__/Close", std::nullopt},
      {"https://www.veltracloud.test/__kumulo_win_chrome__/", std::nullopt},
      {"https://www.veltracloud.test/__kumulo_win_chrome__/refresh", Refresh},
      {"https://www.veltracloud.test/__kumulo_win_chrome__/maximize", Maximize},
      {"https://www.veltracloud.test/__kumulo_win_chrome__/drag", Drag},
      {"https://www.veltracloud.test/app/__kumulo_win_chrome__/drag/", Drag},
      {"https://www.veltracloud.test/__kumulo_win_chrome__/Drag", std::nullopt},
      {"https://www.veltracloud.test/__kumulo_win_chrome__/dragging", std::nullopt},
      // Only the segment right after the prefix counts.
      {"https://www.veltracloud.test/__kumulo_win_chrome__/maximize/more", Maximize},
      {"https://www.veltracloud.test/__kumulo_win_chrome__//close", std::nullopt},
      {"https://www.veltracloud.test/__kumulo_win_chrome__/closed", std::nullopt},
      {"https://www.veltracloud.test/__kumulo_win_chrome__/quit", std::nullopt},
      {"https://www.veltracloud.test/__kumulo_win_chrome__/close%20", std::nullopt},
      {"https://www.veltracloud.test/__kumulo_win_chrome__close", std::nullopt},
      {"https://www.veltracloud.test/__KUMULO_WIN_CHROME__/close", std::nullopt},
      // The first occurrence of the prefix decides.
      {"https://www.veltracloud.test/__kumulo_win_chrome__/x/__kumulo_win_chrome__/close", std::nullopt},
      // The path only: query and fragment carry nothing.
      {"https://www.veltracloud.test/__kumulo_win_chrome__/refresh?x=1#y", Refresh},
      {"https://www.veltracloud.test/?to=/__kumulo_win_chrome__/close", std::nullopt},
      {"https://www.veltracloud.test/#/__kumulo_win_chrome__/close", std::nullopt},
      // Scheme, host and port are not looked at.
      {"http://127.0.0.1:8123/a/b/__kumulo_win_chrome__/close", Close},
      {"tessaly://localhost/__kumulo_win_chrome__/minimize", Minimize},
      {"https://elsewhere.test/__kumulo_win_chrome__/refresh", Refresh},
      // Dot segments are resolved by the parser before the path is read.
      {"https://www.veltracloud.test/app/../__kumulo_win_chrome__/close", Close},
      {"about:blank", std::nullopt},
      {"", std::nullopt},
      {"/__kumulo_win_chrome__/close", std::nullopt},  // not an absolute address
  };
  // Expectations do not stop the loop, so one run reports each failing row along with its address.
  for (const auto& row : rows) {
    EXPECT_EQ(readChromeAction(row.url), row.action) << row.url;
  }
}

// A message must be the bare name and nothing more. Unlike an address, it gets no allowance for a
// trailing slash: "close/" is refused here, though an address ending in "/close/" is read as
// Close.
TEST(ChromeActionRead, TitleBarMessagesNameExactlyOneAction) {
  using enum ChromeAction;
  // The last row gives its length explicitly so that the NUL stays in the string. Its six bytes
  // must not match the five of "close", which a comparison stopping at the NUL would let through.
  const std::pair<std::string, std::optional<ChromeAction>> rows[] = {
      {"refresh", Refresh}, {"minimize", Minimize}, {"maximize", Maximize}, {"close", Close}, {"drag", Drag},
      {"Close", std::nullopt}, {"close ", std::nullopt}, {"close/", std::nullopt}, {"/close", std::nullopt},
      {"quit", std::nullopt},  {"", std::nullopt},
      {"https://h.test/__kumulo_win_chrome__/close", std::nullopt},
      {std::string("close\0", 6), std::nullopt},
  };
  for (const auto& [message, action] : rows) EXPECT_EQ(chromeActionNamed(message), action) << message;
}

// Ties the three functions together: the name chromeActionName gives must be understood by both
// readers. The actions are listed by hand, so a new one is covered only once it is added to this
// list.
TEST(ChromeActionRead, NamesRoundTrip) {
  for (auto action : {ChromeAction::Refresh, ChromeAction::Minimize, ChromeAction::Maximize, ChromeAction::Close,
                      ChromeAction::Drag}) {
    // The address ends right after the name, so the end of the path must close the segment just as
    // a slash does.
    const std::string url = "https://h.test/__kumulo_win_chrome__/" + std::string(chromeActionName(action));
    EXPECT_EQ(readChromeAction(url), action) << url;
    EXPECT_EQ(chromeActionNamed(chromeActionName(action)), action);
  }
}

}  // namespace
}  // namespace tessaly::webhost
