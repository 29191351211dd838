// What the output file holds however a run ends and however many runs share
// it: its old bytes and whole posts, one run after the other; and the
// console's own output as the output file, which is standard output written
// in order, never a file to position in or cut.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/group_log.h"
#include "support/posts_log.h"
#include "support/run_fixture.h"

namespace kelpix::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

const std::vector<std::string> kPostLines = {"10:01 ann ON-LINE", "10:02 ann reads",
                                             "10:03 ann POSTED hello", "10:04 ann OFF-LINE"};
const std::string kPostWritten = crlf_lines(kPostLines) + " \r\n \r\n";

// The console's output as the output path. Standard output is a pipe, a file
// that the run replaces, or a file that the run is appended to (>>): the
// posts come in their place among the report's bytes, and nothing that
// standard output held before is cut or written over.
enum class StandardOutput { kPipe, kReplacedFile, kAppendedFile };

class ConsoleAsOutputFile
    : public ::testing::TestWithParam<std::tuple<std::string, StandardOutput>> {};

TEST_P(ConsoleAsOutputFile, PostsGoToStandardOutputInOrder) {
  const auto& [output_path, standard_output] = GetParam();
  ScratchDirectory directory;
  directory.write("log.txt", crlf_lines(kPostLines));
  directory.write("cfg.txt", config_lines("log.txt", output_path));
  const std::string before = "an earlier run's report\r\n";
  directory.write("screen.out", before);

  RunOptions options = in_directory(directory.path());
  if (standard_output != StandardOutput::kPipe) options.output_file = directory / "screen.out";
  options.append_output = standard_output == StandardOutput::kAppendedFile;
  const RunResult result = run_kelpix({"cfg.txt"}, options);

  const std::string shown =
      heading_output() + "1found message post # 1 \r\n" + kPostWritten + closing_output();
  EXPECT_EQ(result.status, 0);
  switch (standard_output) {
    case StandardOutput::kPipe:
      EXPECT_EQ(result.output, shown);
      break;
    case StandardOutput::kReplacedFile:
      EXPECT_EQ(directory.read("screen.out"), shown);
      break;
    case StandardOutput::kAppendedFile:
      EXPECT_EQ(directory.read("screen.out"), before + shown);
      break;
  }
}

std::string console_case_name(
    const ::testing::TestParamInfo<std::tuple<std::string, StandardOutput>>& info) {
  std::string name = std::get<0>(info.param);
  std::erase_if(name, [](char c) { return c == '.' || c == ':'; });
  static const char* const kOutputs[] = {"Pipe", "ReplacedFile", "AppendedFile"};
  return name + "To" + kOutputs[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Names, ConsoleAsOutputFile,
                         ::testing::Combine(::testing::Values("CON", "con.txt", "CONS:"),
                                            ::testing::Values(StandardOutput::kPipe,
                                                              StandardOutput::kReplacedFile,
                                                              StandardOutput::kAppendedFile)),
                         console_case_name);

// Waits up to `limit` for the run to end.
bool ends_within(const RunningKelpix& run, milliseconds limit) {
  const auto deadline = steady_clock::now() + limit;
  while (steady_clock::now() < deadline) {
    if (run.has_ended()) return true;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return run.has_ended();
}

RunOptions screen_discarded(const ScratchDirectory& directory) {
  RunOptions options = in_directory(directory.path());
  options.output_file = "/dev/null";
  return options;
}

// The system copies a write into a file a page at a time and checks for a
// kill between two pages, so a kill can still end the one write of a post
// that crosses a page boundary at that boundary; nothing else can cut a post.
constexpr std::size_t kPageBytes = 4096;

// A kill -9 at any moment of a long run: the output file holds its old bytes
// and then whole posts, exactly as a full run writes them, however far the
// run had come (or, at worst, the last one cut where a page of the file
// ends: see above).
TEST(KilledRun, LeavesTheOldBytesAndWholePostsOnly) {
  ScratchDirectory directory;
  const GroupLog log = group_log(40000);
  directory.write("log.txt", log.log);
  directory.write("cfg.txt", config_lines("log.txt", "posts.txt"));
  const std::string before = "an old post\r\n \r\n \r\n";

  // A full run, to know how long a run is.
  directory.write("posts.txt", before);
  const auto started = steady_clock::now();
  ASSERT_EQ(run_kelpix({"cfg.txt"}, screen_discarded(directory)).status, 0);
  const auto run_length =
      std::chrono::duration_cast<std::chrono::microseconds>(steady_clock::now() - started);
  ASSERT_EQ(directory.read("posts.txt"), before + log.posts);

  // The moments are random but the same every time, so a failure can be seen again.
  std::mt19937 random(20261223);
  std::uniform_int_distribution<long> moment(0, run_length.count());
  int killed_mid_run = 0;
  int cut_at_pages = 0;
  constexpr int kKills = 30;
  for (int kill = 0; kill < kKills; ++kill) {
    directory.write("posts.txt", before);
    const long at = moment(random);
    RunningKelpix run({"cfg.txt"}, screen_discarded(directory));
    std::this_thread::sleep_for(std::chrono::microseconds(at));
    run.signal(SIGKILL);
    run.wait();
    const std::string written = directory.read("posts.txt");
    const bool whole = holds_old_bytes_and_whole_posts(written, before, log);
    const bool cut_at_a_page = written.size() % kPageBytes == 0 &&
                               written == (before + log.posts).substr(0, written.size());
    EXPECT_TRUE(whole || cut_at_a_page) << "killed " << at << " us into the run, after "
                                        << written.size() - before.size() << " bytes of posts";
    if (!whole) ++cut_at_pages;
    if (written.size() > before.size() && written.size() < before.size() + log.posts.size()) {
      ++killed_mid_run;
    }
  }
  EXPECT_GE(killed_mid_run, kKills / 3) << "most kills come while posts are being written";
  // Posts go out in batches of up to 64 KiB, so most of a write's pages
  // follow a page boundary inside it: about one kill in twenty comes there
  // (1.4 of 30 on average, measured over 43 rounds under load).
  EXPECT_LE(cut_at_pages, kKills / 5) << "a cut between two pages of one write is rare";
}

// Two runs on the same output file at the same time: one waits for the
// other, then appends after it; no post is lost, cut or mixed into another.
TEST(SharedOutputFile, TwoRunsAtOnceAppendOneAfterTheOther) {
  ScratchDirectory directory;
  const GroupLog first_log = group_log(30000, "a");
  const GroupLog second_log = group_log(30000, "b");
  directory.write("a.log", first_log.log);
  directory.write("b.log", second_log.log);
  directory.write("a.cfg", config_lines("a.log", "posts.txt"));
  directory.write("b.cfg", config_lines("b.log", "posts.txt"));
  const std::string before = "an old post\r\n \r\n \r\n";
  directory.write("posts.txt", before);

  RunningKelpix first({"a.cfg"}, screen_discarded(directory));
  RunningKelpix second({"b.cfg"}, screen_discarded(directory));
  EXPECT_EQ(first.wait().status, 0);
  EXPECT_EQ(second.wait().status, 0);

  const std::string written = directory.read("posts.txt");
  EXPECT_TRUE(written == before + first_log.posts + second_log.posts ||
              written == before + second_log.posts + first_log.posts)
      << "holds " << written.size() << " bytes, not the " << before.size() << " old ones, then "
      << first_log.posts.size() << " and " << second_log.posts.size() << " of whole runs";
}

// A write lock held on the output file by another program.
class HeldLock {
 public:
  explicit HeldLock(const std::filesystem::path& path)
      : descriptor_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    locked_ = descriptor_ >= 0 && ::fcntl(descriptor_, F_OFD_SETLK, &whole) == 0;
  }
  ~HeldLock() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool locked() const { return locked_; }

 private:
  int descriptor_ = -1;
  bool locked_ = false;
};

// While another run holds the output file the run waits; an interruption
// ends the wait and the run, which has then written nothing.
TEST(SharedOutputFile, WaitForTheFileEndsAtAnInterruption) {
  ScratchDirectory directory;
  directory.write("log.txt", crlf_lines(kPostLines));
  directory.write("cfg.txt", config_lines("log.txt", "posts.txt"));
  const std::string before = "an old post\r\n \r\n \r\n";
  directory.write("posts.txt", before);
  const HeldLock lock(directory / "posts.txt");
  ASSERT_TRUE(lock.locked());

  RunningKelpix run({"cfg.txt"}, in_directory(directory.path()));
  EXPECT_FALSE(ends_within(run, milliseconds(500))) << "the run waits for the file";
  run.signal(SIGINT);
  EXPECT_TRUE(ends_within(run, milliseconds(1000))) << "the interruption ends the wait";
  const RunResult result = run.wait();
  EXPECT_EQ(result.status, 128 + SIGINT);
  EXPECT_EQ(directory.read("posts.txt"), before);
}

// A device is never locked: a lock on the null device does not hold up a
// run that writes its posts there.
TEST(SharedOutputFile, ADeviceIsNeverWaitedFor) {
  ScratchDirectory directory;
  directory.write("log.txt", crlf_lines(kPostLines));
  const HeldLock lock("/dev/null");
  ASSERT_TRUE(lock.locked());
  for (const std::string output : {"NUL", "/dev/null"}) {
    SCOPED_TRACE(output);
    directory.write("cfg.txt", config_lines("log.txt", output));
    RunningKelpix run({"cfg.txt"}, in_directory(directory.path()));
    EXPECT_TRUE(ends_within(run, milliseconds(5000)));
    EXPECT_EQ(run.wait().status, 0);
  }
}

// What the run is short of: a limit on the size of every file it writes,
// its temporary file included, or descriptors (the temporary file cannot
// be made).
struct ShortOfCase {
  const char* name;
  std::optional<rlim_t> file_size_limit;
  rlim_t descriptors;  // 0: no limit
};

class PostNotKeptWhole : public ::testing::TestWithParam<ShortOfCase> {};

// A post that cannot be kept whole is not written, and neither is any post
// after it: the output file holds its old bytes and the first posts, so a
// later run can go on exactly from there, and the status says posts were
// lost. Every post is still reported.
TEST_P(PostNotKeptWhole, NoLaterPostIsWritten) {
  const ShortOfCase& short_of = GetParam();
  ScratchDirectory directory;
  // Lines past the 1000th of the long post wait in a temporary file.
  const PostsLog log =
      posts_log({{"ann", 3}, {"bob", 3000}, {"cid", 4}, {"dee", 3}},
                [](const std::string& text) { return text + " reads the long thread\r\n"; });
  directory.write("log.txt", log.log);
  directory.write("cfg.txt", config_lines("log.txt", "posts.txt"));
  const std::string before = "an old post\r\n \r\n \r\n";
  directory.write("posts.txt", before);

  RunOptions options = screen_discarded(directory);
  options.environment = {"TMPDIR=" + directory.path().string()};
  options.file_size_limit = short_of.file_size_limit;
  if (short_of.descriptors != 0) {
    options.in_child = [descriptors = short_of.descriptors] {
      // Only the standard descriptors go along, as from a shell.
      for (int descriptor = 3; descriptor < 1024; ++descriptor) {
        fcntl(descriptor, F_SETFD, FD_CLOEXEC);
      }
      const rlimit limit{descriptors, descriptors};
      setrlimit(RLIMIT_NOFILE, &limit);
    };
  }
  const RunResult result = run_kelpix({"cfg.txt"}, options);

  const std::string written = directory.read("posts.txt");
  ASSERT_TRUE(written.starts_with(before)) << "the old bytes are kept";
  const int posts = first_posts_in(std::string_view(written).substr(before.size()), log.posts);
  EXPECT_GE(posts, 0) << "only whole posts follow, none left out: " << written.size() << " bytes";
  EXPECT_LT(posts, 2) << "the long post could not be kept";
  EXPECT_EQ(result.status, 1);
}

INSTANTIATE_TEST_SUITE_P(ShortOf, PostNotKeptWhole,
                         ::testing::Values(ShortOfCase{"FileSizeBelowTheFirstPost", 40, 0},
                                           ShortOfCase{"FileSizeForTheFirstPostOnly", 1'000, 0},
                                           ShortOfCase{"FileSizeBelowTheSpilledLines", 20'000, 0},
                                           ShortOfCase{"FileSizeHalfTheSpilledLines", 50'000, 0},
                                           ShortOfCase{"FourDescriptors", std::nullopt, 4},
                                           ShortOfCase{"FiveDescriptors", std::nullopt, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

// An output file that may be written but not read cannot be appended to,
// and the open for output that follows does not empty it: it keeps its old
// posts, the status says the job was not done, and the screen is as always.
// A user who may read any file appends to it, so as root the run is made by
// the user nobody, when that user can run the binary at all.
TEST(UnreadableOutputFile, IsLeftAsItIs) {
  const bool as_root = geteuid() == 0;
  if (as_root && !anyone_may_run(kelpix_binary())) {
    GTEST_SKIP() << "the user nobody cannot run " << kelpix_binary();
  }
  ScratchDirectory directory;
  std::filesystem::permissions(directory.path(), std::filesystem::perms::all);
  directory.write("log.txt", crlf_lines(kPostLines));
  directory.write("cfg.txt", config_lines("log.txt", "posts.txt"));
  const std::string before = "an old post\r\n \r\n \r\n";
  directory.write("posts.txt", before);
  using std::filesystem::perms;
  for (const char* name : {"log.txt", "cfg.txt"}) {
    std::filesystem::permissions(directory / name,
                                 perms::owner_all | perms::group_read | perms::others_read);
  }
  std::filesystem::permissions(directory / "posts.txt",
                               perms::owner_write | perms::group_write | perms::others_write);

  RunOptions options = in_directory(directory.path());
  if (as_root) run_as_nobody(options);
  const RunResult result = run_kelpix({"cfg.txt"}, options);
  ASSERT_NE(result.status, kCouldNotBecomeNobody) << "the user nobody could not be taken on";

  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, heading_output() + "1found message post # 1 \r\n" + closing_output());
  std::filesystem::permissions(directory / "posts.txt", perms::owner_read | perms::owner_write);
  EXPECT_EQ(directory.read("posts.txt"), before);
}

}  // namespace
}  // namespace kelpix::testing
