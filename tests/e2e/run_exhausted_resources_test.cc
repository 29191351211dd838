// Runs that meet the end of a resource, through the real binary: memory that
// runs out while a long block is held, and temporary folders that are full
// while a post longer than 1000 lines waits in a temporary file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/run_fixture.h"
#include "support/small_file_system.h"

namespace kelpix::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

std::string found(int post) { return "found message post # " + std::to_string(post) + " \r\n"; }

const std::vector<std::string> kShortPost = {"ann ON-LINE", "ann POSTED", "ann OFF-LINE"};
const std::string kShortPostWritten = crlf_lines(kShortPost) + " \r\n \r\n";

// The run, or nothing when it has not ended after `limit` (it is killed then).
std::optional<RunResult> run_within(const std::vector<std::string>& arguments,
                                    const RunOptions& options, milliseconds limit) {
  RunningKelpix run(arguments, options);
  const auto deadline = steady_clock::now() + limit;
  while (!run.has_ended() && steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  if (!run.has_ended()) {
    run.signal(SIGKILL);
    run.wait();
    return std::nullopt;
  }
  return run.wait();
}

// A block of 1500 lines of 32 KB, under address spaces from too small to
// start to large enough for all of it. Wherever a line cannot be stored it is
// counted and lost, and the scan goes on to the end: the post after the block
// is found at its own line number, written whole unless the block before it
// could not be, and the status says whether a line was lost.
TEST(ExhaustedMemory, ALineThatCannotBeStoredIsCountedAndTheScanGoesOn) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitized binary cannot run in a small address space";
#endif
  ScratchDirectory directory;
  std::vector<std::string> block{"bob ON-LINE", "bob POSTED"};
  for (int line = 0; line < 1500; ++line) block.push_back(std::string(32000, 'a' + line % 26));
  block.push_back("bob OFF-LINE");
  const std::string whole_block = crlf_lines(block) + " \r\n \r\n";
  directory.write("log.txt", crlf_lines(block) + crlf_lines(kShortPost));
  directory.write("cfg.txt", config_lines("log.txt", "posts.txt"));
  const std::string second_post_shown = std::to_string(block.size() + 1) + found(2);

  int runs_that_started = 0;
  for (rlim_t megabytes = 40; megabytes <= 120; megabytes += 4) {
    SCOPED_TRACE(std::to_string(megabytes) + " MB of address space");
    std::filesystem::remove(directory / "posts.txt");
    const RunOptions options = in_address_space(directory.path(), megabytes);
    const std::optional<RunResult> result = run_within({"cfg.txt"}, options, milliseconds(20000));
    ASSERT_TRUE(result) << "the run never ended";
    if (result->output == "\r\nOut of memory") {
      EXPECT_EQ(result->status, 2);
      continue;
    }
    ++runs_that_started;
    EXPECT_TRUE(result->output.starts_with(heading_output() + "1" + found(1)));
    EXPECT_TRUE(result->output.ends_with(second_post_shown + closing_output()));
    const std::string written = directory.read("posts.txt");
    if (result->status == 0) {
      EXPECT_EQ(written, whole_block + kShortPostWritten);
    } else {
      EXPECT_EQ(result->status, 1);
      // A block that could not keep a line is not written, and then no post
      // after it is either; a line that could not be read is left out of a
      // block that is written all the same.
      if (!written.empty()) {
        EXPECT_TRUE(written.ends_with(kShortPostWritten));
        EXPECT_LT(written.size(), whole_block.size() + kShortPostWritten.size());
      }
    }
  }
  EXPECT_GT(runs_that_started, 0);
  // Lines lent from the disk's blocks are copied only once, so a run that
  // passes the start-up memory check may well keep the whole block: losing
  // lines is allowed here, not required.
}

// A post of 4000 lines, of which 3000 wait in a temporary file, while the
// temporary folder is full. The places are tried in turn: TMPDIR, the output
// file's own folder, /tmp. Only when none keeps the lines is the post lost:
// a file never gets a post that is not whole, and the status says so.
struct FullFolderCase {
  std::string name;
  bool tmp_full;            // /tmp is a full file system too
  std::string output_path;  // "CONS:" has no folder of its own
  bool kept_whole;
};

class FullTemporaryFolder : public ::testing::TestWithParam<FullFolderCase> {};

TEST_P(FullTemporaryFolder, TheNextPlaceKeepsTheLongPost) {
  const FullFolderCase& test = GetParam();
  // Outside /tmp, which the run may find full.
  ScratchDirectory directory("/var/tmp");
  SmallFileSystem temporary(directory / "tmp");
  if (!temporary.mounted()) GTEST_SKIP() << "cannot mount a small file system here";
  temporary.fill();
  std::vector<std::string> block{"user1 ON-LINE"};
  for (int index = 2; index < 4000; ++index) {
    block.push_back("user1 line " + std::to_string(index) + (index == 2 ? " POSTED " : " ") +
                    std::string(60, 'x'));
  }
  block.push_back("user1 OFF-LINE");
  directory.write("log.txt", crlf_lines(block) + crlf_lines(kShortPost));
  directory.write("cfg.txt", config_lines("log.txt", test.output_path));

  RunOptions options{directory.path(), {}, {"TMPDIR=" + (directory / "tmp").string()}};
  if (test.tmp_full) options.in_child = hide_tmp_behind_full_file_system;
  const RunResult result = run_kelpix({"cfg.txt"}, options);

  const std::string whole_post = crlf_lines(block) + " \r\n \r\n";
  std::string written;
  if (test.output_path == "CONS:") {
    const std::string before = heading_output() + "1" + found(1);
    const std::string after = std::to_string(block.size() + 1) + found(2) + kShortPostWritten;
    ASSERT_TRUE(result.output.starts_with(before)) << result.output.substr(0, 200);
    ASSERT_TRUE(result.output.ends_with(after + closing_output()));
    written = result.output.substr(before.size(), result.output.size() - before.size() -
                                                      after.size() - closing_output().size());
  } else {
    EXPECT_EQ(result.output, heading_output() + "1" + found(1) + std::to_string(block.size() + 1) +
                                 found(2) + closing_output());
    written = directory.read("posts.txt");
    ASSERT_TRUE(written.ends_with(kShortPostWritten));
    written.resize(written.size() - kShortPostWritten.size());
  }
  if (test.kept_whole) {
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(written, whole_post);
  } else {
    // A device gets each line as it is written, so the post stops at a line
    // end, its lines in order.
    EXPECT_EQ(result.status, 1) << "the post was not kept whole";
    ASSERT_TRUE(written.ends_with(" \r\n \r\n"));
    const std::string kept = written.substr(0, written.size() - 6);
    EXPECT_EQ(kept, whole_post.substr(0, kept.size())) << "the lines kept, in order";
    EXPECT_GE(kept.size(), crlf_lines({block.begin(), block.begin() + 1000}).size());
    EXPECT_LT(kept.size() + 6, whole_post.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Places, FullTemporaryFolder,
                         ::testing::Values(FullFolderCase{"TmpKeepsIt", false, "posts.txt", true},
                                           FullFolderCase{"OutputFolderKeepsIt", true, "posts.txt",
                                                          true},
                                           FullFolderCase{"NoPlaceKeepsIt", true, "CONS:", false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kelpix::testing
