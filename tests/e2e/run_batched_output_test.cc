// Redirected output goes out in batches: through the real binary, a reader
// of the pipe sees the report while the run is still busy, the console
// devices write after everything shown before them, and a disk that fills
// up leaves the stream whole up to where it filled.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/run_fixture.h"
#include "support/small_file_system.h"

namespace kelpix::testing {
namespace {

using namespace std::chrono_literals;

std::string found(int post) { return "found message post # " + std::to_string(post) + " \r\n"; }

// A log that the test writes while the run reads it: the run cannot end
// before the test closes it.
class FifoLog {
 public:
  explicit FifoLog(const std::filesystem::path& path) {
    if (mkfifo(path.c_str(), 0600) == 0) descriptor_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
  }
  ~FifoLog() { close_log(); }
  bool is_open() const { return descriptor_ >= 0; }
  bool write_lines(std::string_view lines) {
    return ::write(descriptor_, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
  }
  void close_log() {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
  }

 private:
  int descriptor_ = -1;
};

// The log goes on with a long block whose lines keep coming as fast as the
// pipe takes them, so the run is busy and shows nothing new: the report
// before the block still reaches the reader.
TEST(BatchedOutput, APipeReaderSeesTheReportWhileTheRunIsBusy) {
  ScratchDirectory directory;
  directory.write("cfg.txt", config_lines("log.fif", "posts.txt"));
  FifoLog log(directory / "log.fif");
  ASSERT_TRUE(log.is_open());
  RunningKelpix run({"cfg.txt"}, in_directory(directory.path()));
  ASSERT_TRUE(log.write_lines("a\r\nb\r\nc\r\nx ON-LINE\r\n"));
  std::atomic<bool> stop = false;
  std::thread writer([&] {
    std::string lines;
    for (int line = 0; line < 100; ++line) lines += "x reads the board\r\n";
    while (!stop && log.write_lines(lines)) {
    }
  });

  const std::string shown = run.read_output_until(heading_output() + "1234");
  const bool busy = run.running();
  stop = true;
  writer.join();
  EXPECT_EQ(shown, heading_output() + "1234") << "within ten seconds";
  EXPECT_TRUE(busy);
  ASSERT_TRUE(log.write_lines("x POSTED\r\nx OFF-LINE\r\n"));
  log.close_log();
  const RunResult result = run.wait();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, heading_output() + "1234" + found(1) + closing_output());
}

// CONS: and CON write to standard output themselves: what they write
// follows everything shown before it, as when every item went out at once,
// each post as it is written.
TEST(BatchedOutput, TheConsoleDevicesWriteAfterEverythingShownBefore) {
  const std::string post = "x ON-LINE\r\nb POSTED\r\nc OFF-LINE\r\n";
  const std::string written = post + " \r\n \r\n";
  const struct {
    const char* device;
    std::string shown;
  } cases[] = {
      {"CONS:", heading_output() + "12" + found(1) + written + "5" + closing_output()},
      {"CON", heading_output() + "12" + found(1) + written + "5" + closing_output()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    ScratchDirectory directory;
    directory.write("log.txt", "a\r\n" + post + "z\r\n");
    directory.write("cfg.txt", config_lines("log.txt", c.device));
    const RunResult result = run_kelpix({"cfg.txt"}, in_directory(directory.path()));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, c.shown);
  }
}

// Standard output on a disk that fills up: the stream holds every byte up
// to where the disk filled, in order, and the run does its work all the same.
TEST(BatchedOutput, ADiskThatFillsUpKeepsTheStreamWholeUpToThere) {
  ScratchDirectory directory;
  SmallFileSystem small(directory / "full");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a small file system here";
  std::string log;
  for (int line = 0; line < 30000; ++line) log += "plain line\r\n";
  log += "ON-LINE\r\nPOSTED\r\n";
  directory.write("log.txt", log);
  directory.write("cfg.txt", config_lines("log.txt", "posts.txt"));
  const RunResult whole = run_kelpix({"cfg.txt"}, in_directory(directory.path()));
  ASSERT_GT(whole.output.size(), 128u * 1024);

  std::filesystem::remove(directory / "posts.txt");
  const RunResult filled =
      run_kelpix({"cfg.txt"}, RunOptions{directory.path(), directory / "full" / "shown.txt", {}});
  EXPECT_EQ(filled.status, 0);
  EXPECT_EQ(directory.read("posts.txt"), "ON-LINE\r\nPOSTED\r\n \r\n \r\n");
  const std::string stream = directory.read("full/shown.txt");
  EXPECT_GE(stream.size(), 32u * 1024);
  EXPECT_LT(stream.size(), whole.output.size());
  EXPECT_EQ(stream, whole.output.substr(0, stream.size()));
}

}  // namespace
}  // namespace kelpix::testing
