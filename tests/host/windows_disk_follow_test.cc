// A followed log on the Windows disk: a read at its end waits for the log to
// grow and reads on, and ends where the log was renamed or deleted and made
// again, cut, or the run interrupted. Others may write, rename and delete
// the log while the run holds it.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "host/windows/windows_disk.h"

namespace kelpix::host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void write_file(const fs::path& path, const std::string& bytes,
                std::ios::openmode mode = std::ios::trunc) {
  std::ofstream(path, std::ios::binary | std::ios::out | mode) << bytes;
}

class WindowsDiskFollowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        fs::temp_directory_path() / ("kelpix_followed_" + std::to_string(::GetCurrentProcessId()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    log_ = folder_ / "app.log";
    write_file(log_, "one\n");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  DiskName log_name() const {
    return {.resolved = log_.string(), .written_last = "app.log", .host_path = true};
  }

  // Everything reads of the followed log give up to their end, with
  // `change` made on another thread once the reader is likely to wait at
  // the end of "one\n" (it is told what the log has, wherever it waits).
  // A read that the change did not end is ended by an interruption, so that
  // the test fails instead of hanging.
  std::string read_followed(const std::function<void()>& change) {
    WindowsDisk disk(interruption_);
    const Opened opened = disk.open(log_name(), Access::kRead);
    EXPECT_EQ(opened.status, DiskStatus::kOk);
    EXPECT_TRUE(disk.follow(opened.file));
    std::atomic<bool> ended{false};
    std::thread changer([&] {
      std::this_thread::sleep_for(200ms);
      change();
      for (int waited = 0; waited < 100 && !ended; ++waited) std::this_thread::sleep_for(100ms);
      if (!ended) interruption_ = CTRL_C_EVENT + 1;
    });
    std::string read;
    char buffer[64];
    for (;;) {
      std::size_t got = 0;
      if (disk.read(opened.file, buffer, got) != DiskStatus::kOk || got == 0) break;
      read.append(buffer, got);
    }
    ended = true;
    changer.join();
    replaced_ = disk.followed_file_replaced(opened.file);
    EXPECT_EQ(disk.close(opened.file), DiskStatus::kOk);
    return read;
  }

  fs::path folder_;
  fs::path log_;
  PendingInterruption interruption_{0};
  bool replaced_ = false;
};

TEST_F(WindowsDiskFollowTest, OnlyAFileOpenedByNameToReadIsFollowed) {
  WindowsDisk disk(interruption_);
  EXPECT_TRUE(disk.follows_files());
  const Opened written = disk.open(log_name(), Access::kReadWrite);
  ASSERT_EQ(written.status, DiskStatus::kOk);
  EXPECT_FALSE(disk.follow(written.file));
  EXPECT_EQ(disk.close(written.file), DiskStatus::kOk);
  EXPECT_FALSE(disk.follow(12345));
}

// What the reader is given after "one\n", and how the followed read ends.
struct FollowCase {
  const char* name;
  std::function<void(const fs::path& log, PendingInterruption& interruption)> change;
  std::string expected;
  bool replaced;
};

class EachFollowCase : public WindowsDiskFollowTest,
                       public ::testing::WithParamInterface<FollowCase> {};

TEST_P(EachFollowCase, ReadsWhatTheLogHoldsAndEndsAsItShould) {
  const FollowCase& followed = GetParam();
  EXPECT_EQ(read_followed([&] { followed.change(log_, interruption_); }), followed.expected);
  EXPECT_EQ(replaced_, followed.replaced);
}

INSTANTIATE_TEST_SUITE_P(Changes, EachFollowCase,
                         ::testing::Values(
                             // Growth reads on; the old log, grown once more as it is renamed, is
                             // read to its end before the new one counts.
                             FollowCase{"GrowthThenARename",
                                        [](const fs::path& log, PendingInterruption&) {
                                          write_file(log, "two\n", std::ios::app);
                                          std::this_thread::sleep_for(200ms);
                                          write_file(log, "three\n", std::ios::app);
                                          fs::rename(log, log.string() + ".1");
                                          write_file(log, "new\n");
                                        },
                                        "one\ntwo\nthree\n", true},
                             // Deleted while the run holds it, and made again.
                             FollowCase{"DeletedAndMadeAgain",
                                        [](const fs::path& log, PendingInterruption&) {
                                          fs::remove(log);
                                          std::this_thread::sleep_for(200ms);
                                          write_file(log, "new\n");
                                        },
                                        "one\n", true},
                             // Copied and cut back in place.
                             FollowCase{"CopiedAndCutBack",
                                        [](const fs::path& log, PendingInterruption&) {
                                          fs::copy_file(log, log.string() + ".2");
                                          fs::resize_file(log, 0);
                                        },
                                        "one\n", true},
                             // An interruption ends the read, the log as it was.
                             FollowCase{"Interrupted",
                                        [](const fs::path&, PendingInterruption& interruption) {
                                          interruption = CTRL_C_EVENT + 1;
                                        },
                                        "one\n", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelpix::host
