// A script the program evaluates for its effect leaves no JavaScript engine
// in the program's process: the engine would build one to turn the
// script's value into a JavaScript value here, which then lives, sweeps and
// collects in the idle session.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "engine.h"

namespace {

std::atomic<int> contextsMade{0};

}  // namespace

// Counts the JavaScript contexts the web engine makes in this process: the
// test program's own definition comes before the engine library's.
extern "C" void* JSGlobalContextCreate(void* globalObjectClass) {
  using Create = void* (*)(void*);
  static const auto next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "JSGlobalContextCreate"));
  contextsMade++;
  return next(globalObjectClass);
}

namespace tessaly::shell::enginetest {
namespace {

// Alone in its process: a value asked for by another test would have made
// the engine's one shared context already.
TEST(ScriptValues, ScriptsRunForTheirEffectMakeNoContextInTheProgram) {
  Backend& backend = *engine().backend;
  TestView view(pageSpec("/plain.html"));
  for (ScriptWorld world : {ScriptWorld::Page, ScriptWorld::Program}) {
    const std::string title = world == ScriptWorld::Page ? "set in the page world" : "set in the program world";
    ASSERT_TRUE(backend.evaluateScript(view.id(), "document.title = '" + title + "'", world));
    EXPECT_TRUE(waitFor([&] { return engine().probe.pageTitle(view.id()).value_or("") == title; })) << title;
  }
  EXPECT_EQ(contextsMade.load(), 0);
  // What the count sees: a script whose value is wanted makes the context.
  ASSERT_EQ(view.evaluate("6 * 7"), "42");
  EXPECT_GE(contextsMade.load(), 1);
}

}  // namespace
}  // namespace tessaly::shell::enginetest
