// A followed regular file on the real disk: a read at its end waits for the
// file to grow and reads on, and ends where the file was replaced, cut or
// the run interrupted.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "host/posix/posix_disk.h"
#include "host/posix/posix_signals.h"
#include "support/child_process.h"

namespace kelpix::host {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& bytes,
                std::ios::openmode mode = std::ios::trunc) {
  std::ofstream(path, std::ios::binary | std::ios::out | mode) << bytes;
}

class PosixDiskFollowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kelpix_followed_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    log_ = folder_ / "app.log";
    write_file(log_, "one\n");
  }
  void TearDown() override { fs::remove_all(folder_); }

  DiskName log_name() const {
    return {.resolved = log_.string(), .written_last = "app.log", .host_path = true};
  }

  // Everything a read of the followed log gives, up to its end, with
  // `change` made once the reader waits at the end of "one\n" (in a child
  // of its own, so that an interruption reaches it alone). The child's
  // exit code says how the reads went: 0 when they gave `expected`.
  int read_followed_in_a_child(const std::function<void(pid_t child)>& change,
                               const std::string& expected) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      catch_interruption_signals();
      PosixDisk disk(PosixDisk::HandOvers::by_the_caller, PosixDisk::ReadAhead::never);
      const Opened opened = disk.open(log_name(), Access::kRead);
      if (opened.status != DiskStatus::kOk || !disk.follow(opened.file)) ::_exit(10);
      std::string read;
      char buffer[64];
      for (;;) {
        std::size_t got = 0;
        if (disk.read(opened.file, buffer, got) != DiskStatus::kOk) ::_exit(11);
        if (got == 0) break;
        read.append(buffer, got);
      }
      ::_exit(read == expected ? 0 : 12);
    }
    EXPECT_TRUE(testing::wait_until_blocked(pid));
    change(pid);
    return testing::wait_for_exit(pid);
  }

  fs::path folder_;
  fs::path log_;
};

TEST_F(PosixDiskFollowTest, AFileThatIsNotFollowedEndsAtItsEnd) {
  PosixDisk disk(PosixDisk::HandOvers::by_the_caller, PosixDisk::ReadAhead::never);
  const Opened opened = disk.open(log_name(), Access::kRead);
  ASSERT_EQ(opened.status, DiskStatus::kOk);
  char buffer[64];
  std::size_t got = 0;
  ASSERT_EQ(disk.read(opened.file, buffer, got), DiskStatus::kOk);
  EXPECT_EQ(std::string(buffer, got), "one\n");
  ASSERT_EQ(disk.read(opened.file, buffer, got), DiskStatus::kOk);
  EXPECT_EQ(got, 0u);
  disk.close(opened.file);
}

TEST_F(PosixDiskFollowTest, OnlyAFileOpenedByNameToReadIsFollowed) {
  PosixDisk disk(PosixDisk::HandOvers::by_the_caller, PosixDisk::ReadAhead::never);
  const Opened written = disk.open(log_name(), Access::kReadWrite);
  ASSERT_EQ(written.status, DiskStatus::kOk);
  EXPECT_FALSE(disk.follow(written.file));
  disk.close(written.file);
  EXPECT_FALSE(disk.follow(12345));
}

// What the reader is given after "one\n", and how the followed read ends.
struct FollowCase {
  const char* name;
  std::function<void(const fs::path& log, pid_t reader)> change;
  std::string expected;
};

const FollowCase kFollowCases[] = {
    // Growth reads on; the rename ends the old log where it was read to.
    {"GrowthThenARename",
     [](const fs::path& log, pid_t reader) {
       write_file(log, "two\nthr", std::ios::app);
       ASSERT_TRUE(testing::wait_until_blocked(reader));
       write_file(log, "ee\n", std::ios::app);
       ASSERT_TRUE(testing::wait_until_blocked(reader));
       fs::rename(log, log.string() + ".1");
       write_file(log, "new\n");
     },
     "one\ntwo\nthree\n"},
    // Lines written after the rename into the old file are still read.
    {"GrowthOfTheRenamedLog",
     [](const fs::path& log, pid_t reader) {
       fs::rename(log, log.string() + ".1");
       write_file(log.string() + ".1", "late\n", std::ios::app);
       ASSERT_TRUE(testing::wait_until_blocked(reader));
       write_file(log, "new\n");
     },
     "one\nlate\n"},
    {"ACopyThenACut",
     [](const fs::path& log, pid_t) {
       fs::copy_file(log, log.string() + ".1");
       fs::resize_file(log, 0);
     },
     "one\n"},
    {"AnInterruption", [](const fs::path&, pid_t reader) { ::kill(reader, SIGTERM); }, "one\n"},
    {"AnInterruptionAfterGrowth",
     [](const fs::path& log, pid_t reader) {
       write_file(log, "two\n", std::ios::app);
       ASSERT_TRUE(testing::wait_until_blocked(reader));
       ::kill(reader, SIGINT);
     },
     "one\ntwo\n"},
};

void PrintTo(const FollowCase& followed, std::ostream* out) { *out << followed.name; }

class EachFollowCase : public PosixDiskFollowTest,
                       public ::testing::WithParamInterface<FollowCase> {};

TEST_P(EachFollowCase, ReadsWhatTheFileGivesUntilItsEndIsFinal) {
  const FollowCase& followed = GetParam();
  EXPECT_EQ(read_followed_in_a_child([&](pid_t reader) { followed.change(log_, reader); },
                                     followed.expected),
            0);
}

INSTANTIATE_TEST_SUITE_P(Follow, EachFollowCase, ::testing::ValuesIn(kFollowCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelpix::host
