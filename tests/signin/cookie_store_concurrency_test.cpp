// Saves from several threads at once, and a sign-out racing a save: one
// write per distinct cookie set, writes that never interleave, and a
// sign-out that no running save can undo.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "cookie_jar.h"
#include "signin/cookie_store.h"
#include "support/temp_dir.h"

namespace tessaly::signin {
namespace {

using namespace std::chrono_literals;
using testing::authCookie;
using testing::FakeJar;
using testing::readFile;
using testing::TempDir;
using testing::webCookie;

// Counts the files renamed into a folder under a given name. The kernel
// merges an event into an identical one just before it, so the watch also
// takes the creations and the other end of each rename, which come between.
class RenameCounter {
 public:
  explicit RenameCounter(const std::filesystem::path& folder) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO) < 0)
      throw std::runtime_error("inotify unavailable");
  }
  ~RenameCounter() { ::close(fd_); }

  int count(const std::string& name) {
    alignas(inotify_event) char buffer[64 * 1024];
    int found = 0;
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((event->mask & IN_MOVED_TO) && event->len > 0 && name == event->name) found += 1;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return found;
  }

 private:
  int fd_ = -1;
};

struct Store {
  TempDir dir{testing::fastTempBase()};
  VirtualClock clock;
  std::filesystem::path path = dir / "cookies.json";
  CookieStore store{path, clock};
};

TEST(CookieStoreConcurrency, SavesOfOneCookieSetFromManyThreadsWriteOnce) {
  Store s;
  RenameCounter renames(s.dir.path());
  constexpr int kThreads = 6;
  constexpr int kRounds = 8;

  // Round r shows every thread the same cookie set r; the barrier keeps
  // rounds apart, so exactly one write per round is right.
  std::vector<FakeJar> jars(kRounds);
  for (int r = 0; r < kRounds; ++r) jars[r].set({authCookie("token" + std::to_string(r)), webCookie("pref", "1")});
  std::barrier sync(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int r = 0; r < kRounds; ++r) {
        sync.arrive_and_wait();
        if (auto saved = saveCookies(s.store, jars[r].lister()); !saved) ADD_FAILURE() << saved.error();
        sync.arrive_and_wait();
      }
    });
  }
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(renames.count("cookies.json"), kRounds);
  EXPECT_EQ(loadStoredCookies(s.path).value().at(0).value, "token" + std::to_string(kRounds - 1));
}

TEST(CookieStoreConcurrency, SavesOfDifferentSetsNeverInterleave) {
  Store s;
  constexpr int kThreads = 4;
  constexpr int kSaves = 15;
  std::vector<FakeJar> jars(kThreads);
  std::set<std::string> texts;
  for (int t = 0; t < kThreads; ++t) {
    // Sizes differ so that a mix of two writes cannot pass for either.
    jars[t].set({authCookie(std::string(100 + 700 * t, static_cast<char>('a' + t)))});
    std::vector<StoredCookie> records{*toStoredCookie(authCookie(std::string(100 + 700 * t, static_cast<char>('a' + t))),
                                                      s.clock.wallNow())};
    texts.insert(cookieStoreText(records).value());
  }

  std::atomic<bool> done{false};
  std::atomic<int> foreign{0};
  std::thread reader([&] {
    while (!done.load()) {
      auto text = readFile(s.path);
      if (text && !texts.contains(*text)) foreign += 1;
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kSaves; ++i) {
        if (auto saved = saveCookies(s.store, jars[t].lister()); !saved) ADD_FAILURE() << saved.error();
      }
    });
  }
  for (auto& writer : writers) writer.join();
  done = true;
  reader.join();

  EXPECT_EQ(foreign.load(), 0);
  EXPECT_TRUE(texts.contains(readFile(s.path).value()));
}

// What the sign-out does to the store: under the store lock, with the
// operation flag set, the web view's provider cookies go and the file is
// emptied.
void signOut(CookieStore& store, FakeJar& jar) {
  StoreLock held = store.lock();
  store.cookieOperation = true;
  jar.set({});
  if (auto cleared = clearCookieStore(store, held); !cleared) ADD_FAILURE() << cleared.error();
  store.cookieOperation = false;
}

TEST(CookieStoreConcurrency, ASaveHoldsTheStoreLockFromItsFirstStepSoASignOutWaitsForIt) {
  Store s;
  FakeJar jar;
  jar.set({authCookie("signed-in")});

  std::mutex mutex;
  std::condition_variable changed;
  bool listing = false;
  bool release = false;
  auto gated = [&]() -> Result<std::vector<shell::WebCookie>> {
    std::unique_lock lock(mutex);
    listing = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    return jar.lister()();
  };

  std::thread save([&] {
    if (auto saved = saveCookies(s.store, gated); !saved) ADD_FAILURE() << saved.error();
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return listing; });
  }
  // The save is reading the web view's cookies: it holds the store lock.
  EXPECT_FALSE(s.store.tryLock().owns_lock());

  std::thread signOutTask([&] { signOut(s.store, jar); });
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  save.join();
  signOutTask.join();

  EXPECT_TRUE(s.store.tryLock().owns_lock());
  EXPECT_EQ(readFile(s.path), "[]");
}

TEST(CookieStoreConcurrency, NoSaveLeavesTheSignedOutUsersCookiesInTheFile) {
  constexpr int kRounds = 300;
  for (int round = 0; round < kRounds; ++round) {
    Store s;
    FakeJar jar;
    jar.set({authCookie("stored")});
    ASSERT_TRUE(saveCookies(s.store, jar.lister()));
    // The web view has moved on since the last save, so a save now writes.
    jar.set({authCookie("refreshed"), webCookie("pref", "1")});

    std::barrier start(2);
    std::thread save([&] {
      start.arrive_and_wait();
      if (auto saved = saveCookies(s.store, jar.lister()); !saved) ADD_FAILURE() << saved.error();
    });
    std::thread signOutTask([&] {
      start.arrive_and_wait();
      signOut(s.store, jar);
    });
    save.join();
    signOutTask.join();
    ASSERT_EQ(readFile(s.path), "[]") << "round " << round;
  }
}

}  // namespace
}  // namespace tessaly::signin
