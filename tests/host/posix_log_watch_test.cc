// The wait of a followed log on the real system, with the system's
// notifications and with them refused (the look every second). Each wait
// runs in a child process, since an interruption belongs to the whole
// process; the test changes the log once the child sleeps in the system,
// and the child's exit code says what the wait found and what woke it.
#include "host/posix/posix_log_watch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "host/posix/posix_signals.h"
#include "host/posix_followed_log.h"
#include "support/child_process.h"

namespace kelpix::host {
namespace {

namespace fs = std::filesystem;
using Notifications = PosixLogWatch::Notifications;
using io::LogChange;
using io::Wake;
using namespace std::chrono_literals;

void write_file(const fs::path& path, const std::string& bytes,
                std::ios::openmode mode = std::ios::trunc) {
  std::ofstream(path, std::ios::binary | std::ios::out | mode) << bytes;
}

// What a child's wait found, and what woke it before it ended.
struct WaitSeen {
  LogChange change = LogChange::kUnreadable;
  int notified = 0;   // wakes by a notification, up to 3
  int looked = 0;     // wakes to look again after a second, up to 3
  bool ended = true;  // false: the child had to be killed

  static WaitSeen from_exit_code(int code) {
    if (code < 0) return {LogChange::kUnreadable, 0, 0, false};
    return {static_cast<LogChange>(code % 8), (code / 8) % 4, code / 32, true};
  }
  int exit_code() const {
    return static_cast<int>(change) + 8 * std::min(notified, 3) + 32 * std::min(looked, 3);
  }
};

class LogWatchTest : public ::testing::TestWithParam<Notifications> {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kelpix_follow_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    log_ = folder_ / "app.log";
    write_file(log_, "one\n");
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Starts the wait in a child, runs `change` once the child sleeps, and
  // says what the wait found.
  WaitSeen wait_through(const std::function<void(pid_t child)>& change) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      catch_interruption_signals();
      testing::OpenLog log(log_.string());
      PosixLogWatch watch(log_.string(), GetParam());
      WaitSeen seen;
      seen.change = io::wait_for_change(
          log.followed(), watch,
          {{}, [&](Wake wake) { ++(wake == Wake::kNotified ? seen.notified : seen.looked); }, {}});
      ::_exit(seen.exit_code());
    }
    EXPECT_TRUE(testing::wait_until_blocked(pid));
    change(pid);
    return WaitSeen::from_exit_code(testing::wait_for_exit(pid));
  }

  bool notified() const { return GetParam() == Notifications::kAsTheSystemGives; }

  fs::path folder_;
  fs::path log_;
};

struct ChangeCase {
  const char* name;
  std::function<void(const fs::path& log)> change;
  LogChange expected;
};

const ChangeCase kChanges[] = {
    {"Appended", [](const fs::path& log) { write_file(log, "two\n", std::ios::app); },
     LogChange::kGrown},
    {"RenamedThenMadeAgain",
     [](const fs::path& log) {
       fs::rename(log, log.string() + ".1");
       write_file(log, "new\n");
     },
     LogChange::kReplaced},
    {"ANewLogRenamedOverIt",
     [](const fs::path& log) {
       write_file(log.string() + ".new", "new\n");
       fs::rename(log.string() + ".new", log);
     },
     LogChange::kReplaced},
    {"DeletedAndMadeAgain",
     [](const fs::path& log) {
       fs::remove(log);
       write_file(log, "new\n");
     },
     LogChange::kReplaced},
    {"CopiedAndCut",
     [](const fs::path& log) {
       fs::copy_file(log, log.string() + ".1");
       fs::resize_file(log, 0);
     },
     LogChange::kCut},
};

class EachChange : public LogWatchTest {};

TEST_P(EachChange, WakesTheWaitWithItsVerdict) {
  for (const ChangeCase& change : kChanges) {
    SCOPED_TRACE(change.name);
    TearDown();
    SetUp();
    const WaitSeen seen = wait_through([&](pid_t) { change.change(log_); });
    ASSERT_TRUE(seen.ended);
    EXPECT_EQ(seen.change, change.expected);
    // Woken by what the system told, or by the look every second: never
    // by the other.
    EXPECT_EQ(notified() ? seen.looked : seen.notified, 0);
  }
}

// Nothing happens to the log for three seconds (other files of its folder
// are made and written meanwhile): with notifications the wait never wakes;
// without them it only wakes to look, about once a second.
TEST_P(LogWatchTest, AQuietLogLetsTheWaitSleep) {
  const WaitSeen seen = wait_through([&](pid_t child) {
    write_file(folder_ / "other.log", "elsewhere\n");
    write_file(folder_ / "other.log", "more\n", std::ios::app);
    fs::rename(folder_ / "other.log", folder_ / "other.log.1");
    std::this_thread::sleep_for(3s);
    ::kill(child, SIGTERM);
  });
  ASSERT_TRUE(seen.ended);
  EXPECT_EQ(seen.change, LogChange::kInterrupted);
  EXPECT_EQ(seen.notified, 0);
  if (notified()) {
    EXPECT_EQ(seen.looked, 0);
  }
}

// An interruption ends the sleep itself: the wait ends with no wake of its
// own before it.
TEST_P(LogWatchTest, AnInterruptionEndsTheWaitAtOnce) {
  const WaitSeen seen = wait_through([](pid_t child) { ::kill(child, SIGINT); });
  ASSERT_TRUE(seen.ended);
  EXPECT_EQ(seen.change, LogChange::kInterrupted);
  if (notified()) {
    EXPECT_EQ(seen.looked + seen.notified, 0);
  }
}

// Another signal (a resize) wakes nothing: the wait sleeps on and still
// sees the growth after it.
TEST_P(LogWatchTest, AnotherSignalOnlyInterruptsTheSleep) {
  const WaitSeen seen = wait_through([&](pid_t child) {
    ::kill(child, SIGWINCH);
    write_file(log_, "two\n", std::ios::app);
  });
  ASSERT_TRUE(seen.ended);
  EXPECT_EQ(seen.change, LogChange::kGrown);
}

INSTANTIATE_TEST_SUITE_P(Watch, LogWatchTest,
                         ::testing::Values(Notifications::kAsTheSystemGives,
                                           Notifications::kRefused),
                         [](const auto& info) {
                           return info.param == Notifications::kRefused ? "LookingEverySecond"
                                                                        : "Notified";
                         });
INSTANTIATE_TEST_SUITE_P(Watch, EachChange,
                         ::testing::Values(Notifications::kAsTheSystemGives,
                                           Notifications::kRefused),
                         [](const auto& info) {
                           return info.param == Notifications::kRefused ? "LookingEverySecond"
                                                                        : "Notified";
                         });

class WatchTrust : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kelpix_follow_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    write_file(folder_ / "app.log", "one\n");
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(WatchTrust, ALocalLogIsNotified) {
#if defined(__linux__)
  EXPECT_TRUE(PosixLogWatch((folder_ / "app.log").string()).notifies());
#else
  GTEST_SKIP() << "this system gives no notifications";
#endif
}

TEST_F(WatchTrust, RefusedNotificationsAreLookedFor) {
  EXPECT_FALSE(PosixLogWatch((folder_ / "app.log").string(), Notifications::kRefused).notifies());
}

// A log named through a link is replaced where the link points, in a
// folder that the watch does not cover.
TEST_F(WatchTrust, ALogNamedThroughALinkIsLookedFor) {
  fs::create_symlink(folder_ / "app.log", folder_ / "current.log");
  EXPECT_FALSE(PosixLogWatch((folder_ / "current.log").string()).notifies());
}

// A log whose path names nothing as the watch is made has no watch of its
// own: the wait looks for it.
TEST_F(WatchTrust, AMissingLogIsLookedFor) {
  EXPECT_FALSE(PosixLogWatch((folder_ / "gone.log").string()).notifies());
}

#if defined(__linux__)
// The folder moved away: the path is now another folder's, which the watch
// does not cover, and from then on the wait looks every second.
TEST_F(WatchTrust, AFolderMovedAwayIsNoLongerTrusted) {
  const fs::path log = folder_ / "sub" / "app.log";
  fs::create_directories(log.parent_path());
  write_file(log, "one\n");
  PosixLogWatch watch(log.string());
  ASSERT_TRUE(watch.notifies());
  fs::rename(folder_ / "sub", folder_ / "moved");
  EXPECT_EQ(watch.sleep(std::nullopt, {}), Wake::kNotified);
  EXPECT_FALSE(watch.notifies());
}
#endif

// A sleep given a time ends after it when nothing happens.
TEST_F(WatchTrust, ASleepGivenATimeEndsByItself) {
  PosixLogWatch watch((folder_ / "app.log").string(), Notifications::kRefused);
  EXPECT_EQ(watch.sleep(10ms, {}), Wake::kLookTime);
}

}  // namespace
}  // namespace kelpix::host
