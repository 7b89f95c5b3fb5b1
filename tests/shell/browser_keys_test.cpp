// The browser's keys and buttons and the zoom ladder, as plain decisions.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "shell/browser_keys.h"

namespace tessaly::shell {
namespace {

TEST(BrowserKeys, KeysAndTheirCommands) {
  using C = BrowserCommand;
  struct Case {
    KeyPress press;
    std::optional<C> command;
  };
  const Case cases[] = {
      {{"p", true}, C::Print},
      {{"f", true}, C::Find},
      {{"plus", true, true}, C::ZoomIn},  // Ctrl+Shift+= on a US keyboard
      {{"plus", true}, C::ZoomIn},
      {{"equal", true}, C::ZoomIn},
      {{"KP_Add", true}, C::ZoomIn},
      {{"minus", true}, C::ZoomOut},
      {{"KP_Subtract", true}, C::ZoomOut},
      {{"0", true}, C::ZoomReset},
      {{"KP_0", true}, C::ZoomReset},
      {{"F11"}, C::ToggleFullscreen},
      {{"Left", false, false, true}, C::Back},
      {{"Right", false, false, true}, C::Forward},
      {{"Back"}, C::Back},
      {{"Forward"}, C::Forward},
      // The page's own keys.
      {{"p"}, std::nullopt},
      {{"f", false, true}, std::nullopt},
      {{"Left"}, std::nullopt},
      {{"Left", true}, std::nullopt},
      {{"Escape"}, std::nullopt},
      {{"Return", true}, std::nullopt},
      // Other modifiers with a browser key leave it to the page.
      {{"p", true, true}, std::nullopt},
      {{"p", true, false, true}, std::nullopt},
      {{"f", true, true}, std::nullopt},
      {{"minus", true, true}, std::nullopt},
      {{"0", true, true}, std::nullopt},
      {{"F11", true}, std::nullopt},
      {{"Left", false, true, true}, std::nullopt},
      {{"plus", true, false, true}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.press.key) + (c.press.control ? " ctrl" : "") + (c.press.shift ? " shift" : "") +
                 (c.press.alt ? " alt" : ""));
    EXPECT_EQ(commandForKey(c.press), c.command);
  }
}

TEST(BrowserKeys, OnlyBackAndForwardActBeforeThePage) {
  using C = BrowserCommand;
  for (C command : {C::Print, C::ZoomIn, C::ZoomOut, C::ZoomReset, C::Find, C::ToggleFullscreen}) {
    EXPECT_FALSE(actsBeforePage(command)) << static_cast<int>(command);
  }
  EXPECT_TRUE(actsBeforePage(C::Back));
  EXPECT_TRUE(actsBeforePage(C::Forward));
}

TEST(BrowserKeys, MouseButtons) {
  EXPECT_EQ(commandForButton(8), BrowserCommand::Back);
  EXPECT_EQ(commandForButton(9), BrowserCommand::Forward);
  for (unsigned button : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 10u}) EXPECT_EQ(commandForButton(button), std::nullopt);
}

TEST(BrowserKeys, ZoomStepsThroughTheLadder) {
  struct Case {
    double from;
    bool larger;
    double to;
  };
  const Case cases[] = {
      {1.0, true, 1.1},   {1.1, true, 1.2},   {1.0, false, 0.9},   {0.9, false, 0.8},
      {0.3, false, 0.3},  {3.0, true, 3.0},   {2.4, true, 3.0},    {0.5, false, 0.3},
      // Between two steps: the nearer step in that direction.
      {1.15, true, 1.2},  {1.15, false, 1.1}, {0.31, false, 0.3},  {2.9, true, 3.0},
      // A level the engine rounded stays on its step.
      {1.1000001, true, 1.2}, {1.0999999, false, 1.0},
      // Out of range: back inside.
      {5.0, false, 3.0},  {0.1, true, 0.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + (c.larger ? " up" : " down"));
    EXPECT_DOUBLE_EQ(zoomStep(c.from, c.larger), c.to);
  }
  // Every step up from the smallest reaches the page's own size and the
  // largest, and every step down comes back the same way.
  std::vector<double> up{zoomLadder().front()};
  while (up.back() < zoomLadder().back()) up.push_back(zoomStep(up.back(), true));
  EXPECT_EQ(up, std::vector<double>(zoomLadder().begin(), zoomLadder().end()));
  EXPECT_NE(std::find(up.begin(), up.end(), 1.0), up.end());
  EXPECT_DOUBLE_EQ(zoomLadder().front(), 0.3);
  EXPECT_DOUBLE_EQ(zoomLadder().back(), 3.0);
}

TEST(BrowserKeys, RestoredZoomIsAlwaysSafeToApply) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double stored;
    double applied;
  };
  const Case cases[] = {{1.0, 1.0}, {1.5, 1.5}, {0.3, 0.3}, {3.0, 3.0},    {1.23, 1.23}, {0.0, 1.0},
                        {-2, 1.0},  {0.2, 1.0}, {3.5, 1.0}, {100, 1.0},    {nan, 1.0},   {inf, 1.0},
                        {-inf, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_DOUBLE_EQ(restoredZoom(c.stored), c.applied);
  }
}

}  // namespace
}  // namespace tessaly::shell
