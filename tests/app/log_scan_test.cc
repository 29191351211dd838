#include "app/log_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/app_run.h"

namespace kelpix::app {
namespace {

// The log scan on its own, with the input and the output file open as the
// main routine leaves them.
struct ScanRun : AppRun {
  void open_files() {
    files.open("I", kInputFile, "IN.TXT");
    files.open("O", kOutputFile, "OUT.TXT");
  }
  void scan() {
    state.markers = {"ON-LINE", "POSTED", "OFF-LINE"};
    state.post_number = 1.0f;
    LogScan(trap, files, console, state).run();
  }
  // As the finish sequence closes them: a failing close is trapped.
  void close_files() {
    trap.run([&] { files.close(kOutputFile); });
    trap.run([&] { files.close(kInputFile); });
  }
  // The place in the disk's calls of the `ordinal`-th read (1 for the first).
  int read_call(int ordinal) const {
    for (std::size_t index = 0; index < disk.calls.size(); ++index) {
      if (disk.calls[index].starts_with("read") && --ordinal == 0)
        return static_cast<int>(index) + 1;
    }
    return 0;
  }

  RunState state;
};

TEST(LogScan, AFailingReadInsideABlockLosesThatLineAndTheBlockGoesOn) {
  // The input comes four bytes a read: the fifth read is "POST" of line 3,
  // and the line's first bytes, read before it, are lost with it.
  ScanRun clean;
  clean.add_input(kOnePostLog);
  clean.open_files();
  clean.scan();
  ScanRun run;
  run.add_input(kOnePostLog);
  run.open_files();
  run.disk.fail_call = clean.read_call(5);
  run.scan();
  EXPECT_EQ(run.trap.error_number(), 57.0f);
  EXPECT_EQ(run.state.line_number, 6.0f) << "the failed read is a line of its own";
  EXPECT_EQ(run.state.post_number, 2.0f);
  run.close_files();
  EXPECT_EQ(run.output_file(), "x ON-LINE\r\nPOSTED\r\nc OFF-LINE\r\n \r\n \r\n");
}

TEST(LogScan, AFailingWriteOfAPostIsSkippedAndTheScanGoesOn) {
  ScanRun run;
  run.add_input(std::string(kOnePostLog) + std::string(kOnePostLog));
  run.disk.add("C:\\OUT.TXT").write_status = host::DiskStatus::kWriteFault;
  run.open_files();
  run.scan();
  EXPECT_EQ(run.state.post_number, 3.0f) << "both posts are reported";
  EXPECT_EQ(run.state.line_number, 10.0f);
  EXPECT_NE(run.shown().find("found message post # 2 "), std::string::npos) << run.shown();
  run.close_files();
  EXPECT_EQ(run.output_file(), "");
  EXPECT_EQ(run.trap.error_number(), 25.0f);
}

TEST(LogScan, AFailingEndTestEndsTheScan) {
  ScanRun run;
  run.add_input(kOnePostLog).read_status = host::DiskStatus::kHardwareFault;
  run.open_files();
  run.scan();
  EXPECT_EQ(run.state.line_number, 0.0f);
  EXPECT_EQ(run.calls_named("read"), 1) << "the scan stops at the first failing test";
  EXPECT_EQ(run.trap.error_number(), 57.0f);
}

TEST(LogScan, WhicheverReadFailsAPostIsWrittenWholeOrNotAtAll) {
  // Each read of the input in turn fails, those the end tests make as well
  // as those of the lines. A post found but not written (its end test
  // failed) says that the job was not done.
  ScanRun clean;
  clean.add_input(kOnePostLog);
  clean.open_files();
  clean.scan();
  for (int read = 1; clean.read_call(read) != 0; ++read) {
    ScanRun run;
    run.add_input(kOnePostLog);
    run.open_files();
    run.disk.fail_call = clean.read_call(read);
    run.scan();
    run.close_files();
    const std::string output = run.output_file();
    EXPECT_TRUE(output.empty() || output.ends_with(" \r\n \r\n")) << read << ": " << output;
    if (output.empty()) {
      EXPECT_FALSE(run.state.job_done) << read;
    } else {
      EXPECT_EQ(run.state.post_number, 2.0f) << read;
    }
  }
}

// The lines that the block holds in memory are held again by the post's
// group while it is written: the group takes only what they leave of the
// memory a post may take, and the post goes out in as many whole writes as
// that needs.
TEST(LogScan, APostOfLongLinesHeldInMemoryGoesOutInWritesThatFitBesideThem) {
  constexpr std::size_t kLineBytes = 25'000;
  std::string post = "x ON-LINE\r\nb POSTED\r\n";
  for (std::size_t line = 0; line < BlockBuffer::kLinesHeld - 3; ++line) {
    post += std::string(kLineBytes, 'l') + "\r\n";
  }
  post += "c OFF-LINE\r\n";
  ScanRun run;
  run.add_input("a\r\n" + post + "z\r\n").read_chunk = 0;
  run.open_files();
  run.disk.calls.clear();
  run.scan();
  run.close_files();
  EXPECT_EQ(run.output_file(), post + " \r\n \r\n");
  std::vector<std::size_t> writes;
  for (const std::string& call : run.disk.calls) {
    if (call.starts_with("write whole ")) writes.push_back(std::stoul(call.substr(12)));
  }
  ASSERT_GT(writes.size(), 1u);
  // The block holds at least its lines' bytes.
  const std::size_t held = (BlockBuffer::kLinesHeld - 3) * kLineBytes;
  const std::size_t room = std::max(files::kLeastGroupRoom, files::kPostMemory - held);
  for (const std::size_t write : writes) EXPECT_LE(write, room);
}

}  // namespace
}  // namespace kelpix::app
