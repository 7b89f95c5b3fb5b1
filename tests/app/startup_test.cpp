/*
 * Exercises the start of the program, which builds the configuration on a thread of its own with a
 * large stack and then hands the record to a run function on the calling thread. The run
 * function's result becomes the exit status. If the thread cannot be created or the builder
 * throws, the run function is skipped, a diagnostic goes to standard error and the status is 101.
 */
#include "app/startup.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>
#include <thread>


namespace tessaly::app {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Returns 0 when the thread's attributes cannot be read, which makes the size check below fail.
// The attributes are filled in by the call, so they have to be destroyed afterwards.
std::size_t currentStackSize() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  std::size_t size = 0;
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

TEST(Startup, BuildsTheRecordOnItsOwnEightMebibyteThreadThenRuns) {
  const auto mainThread = std::this_thread::get_id();
  std::thread::id builderThread;
  std::size_t builderStack = 0;
  std::string ranWith;

  const int status = startup(
      [&] {
        builderThread = std::this_thread::get_id();
        builderStack = currentStackSize();
        return buildConfiguration();
      },
      [&](const Configuration& config) {
        EXPECT_EQ(std::this_thread::get_id(), mainThread);
        ranWith = config.identity.productName;
        // A value other than 0 and 101 shows that the status is passed through unchanged.
        return 7;
      });

  EXPECT_EQ(status, 7);
  EXPECT_EQ(ranWith, "Tessaly");
  EXPECT_NE(builderThread, mainThread);
  // At least, not exactly: the system may give a thread more stack than was asked for.
  EXPECT_GE(builderStack, kConfigurationStackBytes);
}

// A record that cannot be built ends the program with status 101 and one
// diagnostic line, and nothing runs.
TEST(Startup, FailuresWhileBuildingExitWith101) {
  struct Case {
    const char* name;
    ConfigurationBuilder build;
  };
  // The return type is spelled out because a lambda that only throws would be deduced to return
  // void.
  const Case cases[] = {
      {"out of memory", []() -> Configuration { throw std::bad_alloc(); }},
      {"any other error", []() -> Configuration { throw std::runtime_error("broken table"); }},
  };
  for (const Case& c : cases) {
    bool ran = false;
    CaptureStderr();
    // The run function would return 0, so a status of 101 cannot come from it.
    const int status = startup(c.build, [&](const Configuration&) {
      ran = true;
      return 0;
    });
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(status, 101) << c.name;
    EXPECT_FALSE(ran) << c.name;
    EXPECT_TRUE(err.starts_with("[tessaly] the generated configuration failed during creation: "))
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(err.ends_with("\n")) << err;
  }
}

TEST(Startup, AThreadThatCannotBeCreatedExitsWith101) {
  bool built = false;
  bool ran = false;
  CaptureStderr();
  // The last argument asks for a stack of half the address range, which no system can provide, so
  // thread creation itself fails and the builder is never entered.
  const int status = startup(
      [&] {
        built = true;
        return buildConfiguration();
      },
      [&](const Configuration&) {
        ran = true;
        return 0;
      },
      std::numeric_limits<std::size_t>::max() / 2);
  const std::string err = GetCapturedStderr();
  EXPECT_EQ(status, 101);
  EXPECT_FALSE(built);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(err.starts_with("[tessaly] unable to create thread with 8MiB stack")) << err;
}

}  // namespace
}  // namespace tessaly::app
