// The start's worker (start_work.h) and the picture types: registered by
// the thread that starts it, before the worker runs. Registered first on
// the worker, the picture type can leave the worker and the main thread,
// opening the display, waiting for each other for ever.
#include "shell/gtk/start_work.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "base/clock.h"

namespace tessaly::shell::enginetest {
namespace {

using namespace std::chrono_literals;

// A PNG of 2 x 2 pixels, as bytes: made without GdkPixbuf, which would
// register the very types the test looks for.
const std::string kTinyPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x02\x08\x06\x00"
    "\x00\x00\x72\xb6\x0d\x24\x00\x00\x00\x12\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x42\x60\xea\x3f\x08\x00"
    "\x00\x49\xc8\x09\xf7\x21\x55\xb3\x25\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    75);

// In a process of its own, which has registered no picture type before.
TEST(StartWork, ThePictureTypesAreRegisteredBeforeTheWorkerRuns) {
  ASSERT_EQ(g_type_from_name("GdkPixbuf"), G_TYPE_INVALID) << "the process has used pictures already";

  // The worker's thread is "made" but held back: whatever is registered
  // when the call returns, this thread registered.
  std::function<void()> held;
  internal::StartWork answers = internal::beginStartWork(kTinyPng, [&held](std::function<void()> task) {
    held = std::move(task);
    return Result<void>{};
  });
  ASSERT_TRUE(held);
  for (const char* name :
       {"GdkPixbuf", "GIcon", "GLoadableIcon", "GdkPixbufLoader", "GdkPixbufAnimation", "GdkPixbufNonAnim"}) {
    EXPECT_NE(g_type_from_name(name), G_TYPE_INVALID) << name;
  }
  // With its interfaces, which is what takes GType's lock of classes.
  const GType picture = g_type_from_name("GdkPixbuf");
  EXPECT_TRUE(g_type_is_a(picture, G_TYPE_LOADABLE_ICON));

  // The work itself, once it runs, answers as on a thread of its own.
  held();
  auto fonts = answers.fonts.receive(systemClock(), 0ms);
  ASSERT_TRUE(fonts) << fonts.error();
  EXPECT_TRUE(*fonts);
  ASSERT_TRUE(answers.icon);
  auto icon = answers.icon->receive(systemClock(), 0ms);
  ASSERT_TRUE(icon) << icon.error();
  ASSERT_TRUE(icon->picture);
  EXPECT_EQ(gdk_pixbuf_get_width(icon->picture.get()), 2);
  ASSERT_TRUE(answers.trayPixmaps);
  auto tray = answers.trayPixmaps->receive(systemClock(), 0ms);
  ASSERT_TRUE(tray) << tray.error();
  ASSERT_TRUE(*tray) << tray->error();
  EXPECT_FALSE((*tray)->empty());
}

}  // namespace
}  // namespace tessaly::shell::enginetest
