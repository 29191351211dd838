// The real program on a disk that fails on purpose (tests/host/
// failing_disk_shim.cc): a run whose posts the disk did not keep does not
// end with status 0, and a file system that answers every call with EINTR
// ends the run as a device fault in bounded time instead of spinning.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "support/group_log.h"
#include "support/run_fixture.h"

namespace kelpix::testing {
namespace {

#ifdef KELPIX_FAILING_DISK_SHIM
constexpr const char* kFailingDisk = KELPIX_FAILING_DISK_SHIM;
#else
constexpr const char* kFailingDisk = nullptr;
#endif

const std::string kBefore = "an old post\r\n \r\n \r\n";

struct FailureCase {
  const char* name;
  // The log has posts (else the output file is opened and never written).
  bool posts;
  const char* failing_file;  // in the run's directory
  const char* calls;
  const char* error;
  int status;
  // What the output file holds afterwards: its old bytes only, or with the
  // posts (in the system's cache, which is all a test can look at).
  bool posts_written;
};

// A case is shown by its name.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class FailingDisk : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailingDisk, EndsWithTheStatusOfWhatWasKept) {
  if (kFailingDisk == nullptr) GTEST_SKIP() << "a native build loads the failing disk";
  const FailureCase& failure = GetParam();
  ScratchDirectory directory;
  const GroupLog log = group_log(failure.posts ? 200 : 0);
  directory.write("log.txt", failure.posts ? log.log : "a line\r\n");
  directory.write("cfg.txt", config_lines("log.txt", "posts.txt"));
  directory.write("posts.txt", kBefore);
  directory.write("other.txt", "");

  RunOptions options = in_directory(directory.path());
  options.output_file = "/dev/null";
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  options.environment = {
      std::string("LD_PRELOAD=") + kFailingDisk,
      "KELPIX_FAIL_PATH=" + std::filesystem::canonical(directory / failure.failing_file).string(),
      std::string("KELPIX_FAIL_CALLS=") + failure.calls,
      std::string("KELPIX_FAIL_ERROR=") + failure.error,
      // The sanitized program's runtime need not come first to load.
      std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") + ":verify_asan_link_order=0"};
  RunningKelpix run({"cfg.txt"}, options);
  const std::optional<RunResult> result = run.wait_at_most(std::chrono::seconds(20));
  ASSERT_TRUE(result.has_value()) << "the run did not end";
  EXPECT_EQ(result->status, failure.status);
  EXPECT_EQ(directory.read("posts.txt"), kBefore + (failure.posts_written ? log.posts : ""));
}

std::string case_name(const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Failures, FailingDisk,
                         ::testing::Values(
                             // Another file's failures leave the run as it is.
                             FailureCase{"AnotherFileFails", true, "other.txt",
                                         "read,pread,write,pwrite,fdatasync", "EIO", 0, true},
                             // Every write seemed to succeed, but the disk never stored them.
                             FailureCase{"TheOutputsFlushFails", true, "posts.txt",
                                         "fdatasync,fsync", "EIO", 1, true},
                             FailureCase{"TheOutputsFlushFindsTheDiskFull", true, "posts.txt",
                                         "fdatasync,fsync", "ENOSPC", 1, true},
                             // An output that the run never wrote has nothing to lose.
                             FailureCase{"AnOutputNeverWrittenIsNotFlushed", false, "posts.txt",
                                         "fdatasync,fsync", "EIO", 0, false},
                             FailureCase{"TheOutputsFlushIsAlwaysInterrupted", true, "posts.txt",
                                         "fdatasync,fsync", "EINTR", 1, true},
                             FailureCase{"ReadsOfTheLogAreAlwaysInterrupted", true, "log.txt",
                                         "read,pread", "EINTR", 1, false},
                             FailureCase{"WritesOfTheOutputAreAlwaysInterrupted", true, "posts.txt",
                                         "write,pwrite", "EINTR", 1, false}),
                         case_name);

}  // namespace
}  // namespace kelpix::testing
