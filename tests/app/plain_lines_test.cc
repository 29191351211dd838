// The scan's runs of plain lines against the plain steps: on random logs
// (markers in any case, near misses, every kind of line end, special bytes,
// long lines and long blocks), a scan that takes plain lines together must
// leave everything as the scan that reads them one by one: what it showed,
// the output file, the counters, the error number and the statement count.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/console_screen.h"
#include "app/log_scan.h"
#include "app/run_state.h"
#include "console/redirected_console.h"
#include "files/file_table.h"
#include "files/name_resolution.h"
#include "host/host.h"
#include "runtime/error_trap.h"
#include "runtime/run_error.h"
#include "support/fake_disk.h"
#include "support/scan_outcome.h"
#include "support/terminal_fake.h"

namespace kelpix::app {
namespace {

using Outcome = testing::ScanOutcome;

// A console whose print of one text fails with error 5, as any statement
// of the scan may fail; every other operation is the inner console's.
class FailingAtText final : public console::Console {
 public:
  FailingAtText(console::Console& inner, std::string_view failing)
      : inner_(inner), failing_(failing) {}
  void set_colour(int foreground, int background) override {
    inner_.set_colour(foreground, background);
  }
  void move_to_column(int column) override { inner_.move_to_column(column); }
  void print_text(std::string_view text, bool line_end) override {
    if (!failing_.empty() && text == failing_) runtime::raise(runtime::kIllegalFunctionCall);
    inner_.print_text(text, line_end);
  }
  void print_number(float value, bool line_end) override { inner_.print_number(value, line_end); }
  void bring_up_to_date() override { inner_.bring_up_to_date(); }
  void finish() override { inner_.finish(); }

 private:
  console::Console& inner_;
  std::string_view failing_;
};

// The scan over a disk with IN.TXT holding the log; OUT.TXT is read back.
// With `failing_text`, the print of that text fails.
template <class ReadOutput>
Outcome scan_on(host::Disk& disk, files::LineEnds line_ends, PlainLines plain_lines,
                const std::string& input_name, const std::string& output_name,
                ReadOutput&& read_output, std::string_view failing_text = {},
                BlockRule block_rule = BlockRule::blocks) {
  testing::FakeTerminal terminal;
  terminal.is_terminal = false;
  console::RedirectedConsole redirected{terminal, false};
  FailingAtText console{redirected, failing_text};
  ConsoleScreen screen{redirected};
  files::FileTable files{disk, screen, line_ends};
  runtime::ErrorTrap trap;
  files.open("I", kInputFile, input_name);
  files.open("O", kOutputFile, output_name);
  RunState state;
  state.markers = {"ON-LINE", "POSTED", "OFF-LINE"};
  state.post_number = 1.0f;
  state.block_rule = block_rule;
  LogScan(trap, files, console, state, plain_lines).run();
  trap.run([&] { files.close(kOutputFile); });
  trap.run([&] { files.close(kInputFile); });
  redirected.bring_up_to_date();
  return {terminal.written,  read_output(),       state.line_number,
          state.post_number, trap.error_number(), trap.statements_started()};
}

// On the in-memory disk, whose reads fill the file table's 512-byte buffer
// (or `read_chunk` bytes of it).
Outcome scan(const std::string& log, std::size_t read_chunk, files::LineEnds line_ends,
             PlainLines plain_lines, std::string_view failing_text = {},
             BlockRule block_rule = BlockRule::blocks) {
  fakes::FakeDisk disk;
  disk.add("C:\\IN.TXT", log).read_chunk = read_chunk;
  return scan_on(
      disk, line_ends, plain_lines, "IN.TXT", "OUT.TXT",
      [&] { return disk.file("C:\\OUT.TXT").content; }, failing_text, block_rule);
}

// A folder of its own for a scan on the host's disk, in the temporary
// folder when the file table takes its path as a name (at most eight
// characters before a dot and three after it in every part, 129 in all),
// else where POSIX systems always have one; nothing when neither does.
std::optional<std::filesystem::path> host_scan_folder() {
  namespace fs = std::filesystem;
  std::vector<fs::path> parents;
  std::error_code error;
  if (fs::path temporary = fs::temp_directory_path(error); !error) parents.push_back(temporary);
#ifndef _WIN32
  parents.emplace_back("/tmp");
#endif
  // A name the disk keeps whole (eight characters at most), one per process.
  const std::string own_name = "k" + std::to_string(::getpid() % 10000000);
  for (const fs::path& parent : parents) {
    const fs::path folder = parent / own_name;
    try {
      for (const char* file : {"in.txt", "out.txt"}) {
        files::resolve_name((folder / file).string(), 'C',
                            [](char) { return std::optional<std::string>(); });
      }
    } catch (const runtime::RunError&) {
      continue;
    }
    if (fs::create_directories(folder, error); !error) return folder;
  }
  return std::nullopt;
}

// On the host's disk, which lends the file table whole blocks of the file.
Outcome scan_on_host(const std::filesystem::path& folder, const std::string& log,
                     files::LineEnds line_ends, PlainLines plain_lines,
                     BlockRule block_rule = BlockRule::blocks) {
  namespace fs = std::filesystem;
  std::ofstream(folder / "in.txt", std::ios::binary) << log;
  fs::remove(folder / "out.txt");
  Outcome outcome;
  {
    const auto disk = host::open_disk();
    outcome = scan_on(
        *disk, line_ends, plain_lines, (folder / "in.txt").string(), (folder / "out.txt").string(),
        [] { return std::string(); }, {}, block_rule);
  }
  {
    // Closed before the folder goes: an open file cannot be removed everywhere.
    std::ifstream written(folder / "out.txt", std::ios::binary);
    outcome.output.assign(std::istreambuf_iterator<char>(written), {});
  }
  return outcome;
}

// Lines made of pieces that hold the markers, their pairs without them, and
// plain text; line ends mostly CR LF.
std::string random_log(std::mt19937& random, std::size_t lines) {
  static constexpr std::array<std::string_view, 16> kPieces = {
      "2026-11-01 00:00:01 user",
      " ON-LINE from 10.0.0.1",
      " on-line",
      " POSTED /boards/7",
      " posted",
      " OFF-LINE after 5 s",
      " Off-line",
      " -l",
      " P    D",
      " ON-LIN",
      " POSTE",
      " plain words",
      "",
      "-LINE",
      " pd p1234d",
      " \xff\xc4 high bytes",
  };
  static constexpr std::array<std::string_view, 8> kLineEnds = {
      "\r\n", "\r\n", "\r\n", "\r\n", "\r\n", "\n", "\r", "\n\r",
  };
  std::string log;
  for (std::size_t line = 0; line < lines; ++line) {
    const int pieces = static_cast<int>(random() % 4);
    for (int piece = 0; piece < pieces; ++piece) log += kPieces[random() % kPieces.size()];
    switch (random() % 64) {
      case 0:
        log += '\0';
        break;
      case 1:
        log += "\r\r\n";
        break;
      case 2:
        log += std::string(random() % 700, 'w');
        break;
      default:
        break;
    }
    log += (random() % 8 == 0) ? kLineEnds[random() % kLineEnds.size()] : "\r\n";
  }
  return log;
}

void expect_equal(const Outcome& together, const Outcome& one_by_one) {
  EXPECT_EQ(together.shown, one_by_one.shown);
  EXPECT_EQ(together.output, one_by_one.output);
  EXPECT_EQ(together.line_number, one_by_one.line_number);
  EXPECT_EQ(together.post_number, one_by_one.post_number);
  EXPECT_EQ(together.error_number, one_by_one.error_number);
  EXPECT_EQ(together.statements, one_by_one.statements);
}

void expect_same(const std::string& log, std::size_t read_chunk, files::LineEnds line_ends,
                 BlockRule block_rule = BlockRule::blocks) {
  expect_equal(scan(log, read_chunk, line_ends, PlainLines::taken_together, {}, block_rule),
               scan(log, read_chunk, line_ends, PlainLines::one_by_one, {}, block_rule));
}

void expect_same_on_host(const std::filesystem::path& folder, const std::string& log,
                         files::LineEnds line_ends, BlockRule block_rule = BlockRule::blocks) {
  const Outcome together =
      scan_on_host(folder, log, line_ends, PlainLines::taken_together, block_rule);
  expect_equal(together, scan_on_host(folder, log, line_ends, PlainLines::one_by_one, block_rule));
  EXPECT_FALSE(together.output.empty()) << "the log holds posts";
}

// The folder of host_scan_folder(), removed with what it holds at the end.
class HostScanFolder {
 public:
  HostScanFolder() : folder_(host_scan_folder()) {}
  ~HostScanFolder() {
    std::error_code ignored;
    if (folder_) std::filesystem::remove_all(*folder_, ignored);
  }
  HostScanFolder(const HostScanFolder&) = delete;
  HostScanFolder& operator=(const HostScanFolder&) = delete;

  const std::optional<std::filesystem::path>& folder() const { return folder_; }

 private:
  std::optional<std::filesystem::path> folder_;
};

constexpr std::string_view kNoHostScanFolder =
    "neither the temporary folder nor /tmp has a path that the file table takes as a name";

TEST(PlainLines, RandomLogsScanAsTheirPlainSteps) {
  for (const files::LineEnds line_ends : {files::LineEnds::dos_text, files::LineEnds::unix_text}) {
    for (unsigned seed = 1; seed <= 120; ++seed) {
      std::mt19937 random(seed);
      const std::string log = random_log(random, 50 + random() % 400);
      // Whole 512-byte buffers, and reads that leave a buffer part filled.
      for (const std::size_t chunk : {std::size_t{0}, std::size_t{97}}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " chunk " << chunk << " unix "
                                          << (line_ends == files::LineEnds::unix_text));
        expect_same(log, chunk, line_ends);
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

TEST(PlainLines, LongLinesLongBlocksAndTheEndOfTextScanAsTheirPlainSteps) {
  std::mt19937 random(7);
  const std::string plain = random_log(random, 200);
  const auto block_of = [](int lines, std::size_t width) {
    std::string block = "u ON-LINE\r\n";
    for (int line = 0; line < lines; ++line) {
      block += "a line of a long block " + std::string(width, 'w') + "\r\n";
    }
    return block + "b POSTED\r\nc OFF-LINE\r\n";
  };
  const std::string block_of_1200 = block_of(1200, 0);
  const std::array<std::string, 8> logs = {
      // A line at and over the longest a line may be, among plain lines
      // and inside a block, whole in the host's first block.
      "a\r\n" + std::string(32766, 'x') + "\r\n" + plain,
      "a\r\n" + std::string(32767, 'y') + "\r\n" + plain,
      "u ON-LINE\r\n" + std::string(32767, 'y') + "\r\nb POSTED\r\n" + plain,
      // A block longer than the lines held in memory, then plain lines.
      plain + block_of_1200 + plain,
      // Lines past those held that fill the temporary file, then a shorter
      // block that writes over the start of it.
      plain + block_of(5000, 60) + plain + block_of(1500, 20) + plain,
      // A Ctrl-Z ends the text inside a run of plain lines.
      plain +
          "a\r\nb\r\n\x1a"
          "c\r\nd\r\n",
      // The log ends without a line end, and with a CR alone.
      plain + "last",
      plain + "last\r",
  };
  const HostScanFolder host;
  for (const std::string& log : logs) {
    for (const files::LineEnds line_ends :
         {files::LineEnds::dos_text, files::LineEnds::unix_text}) {
      expect_same(log, 0, line_ends);
      if (host.folder()) expect_same_on_host(*host.folder(), log, line_ends);
    }
  }
  if (!host.folder()) GTEST_SKIP() << "the scans on the host's disk: " << kNoHostScanFolder;
}

// By sessions a line holding ON-LINE ends the block before it and begins
// the next: on random logs and on long blocks whose OFF-LINE never comes,
// plain lines taken together still leave everything as their plain steps.
TEST(PlainLines, SessionsScanAsTheirPlainSteps) {
  for (const files::LineEnds line_ends : {files::LineEnds::dos_text, files::LineEnds::unix_text}) {
    for (unsigned seed = 1; seed <= 60; ++seed) {
      std::mt19937 random(seed);
      const std::string log = random_log(random, 50 + random() % 400);
      SCOPED_TRACE(::testing::Message() << "seed " << seed);
      expect_same(log, 97, line_ends, BlockRule::sessions);
      if (::testing::Test::HasFailure()) return;
    }
  }
  std::mt19937 random(11);
  const std::string plain = random_log(random, 200);
  const auto dropped = [](int lines) {
    std::string block = "u ON-LINE\r\nu POSTED\r\n";
    for (int line = 0; line < lines; ++line) block += "a line of a dropped session\r\n";
    return block;
  };
  const HostScanFolder host;
  for (const std::string& log :
       {plain + dropped(1200) + dropped(3) + "v ON-LINE\r\nv POSTED\r\nv OFF-LINE\r\n" + plain,
        dropped(600) + plain + dropped(2000) + dropped(0)}) {
    expect_same(log, 0, files::LineEnds::dos_text, BlockRule::sessions);
    if (host.folder()) {
      expect_same_on_host(*host.folder(), log, files::LineEnds::dos_text, BlockRule::sessions);
    }
  }
  if (!host.folder()) GTEST_SKIP() << "the scans on the host's disk: " << kNoHostScanFolder;
}

// The progress of a run's lines is shown together: when the display of one
// line fails, that line's statement fails (error 5), and the lines after it
// are shown as their own steps show them.
TEST(PlainLines, AFailingProgressDisplayInsideARunFailsThatLineAlone) {
  std::string log;
  for (int line = 0; line < 40; ++line) log += "a plain line\r\n";
  log += "u ON-LINE\r\nb POSTED\r\nc OFF-LINE\r\n";
  for (const std::string_view failing : {"1", "7", "40", "41"}) {
    SCOPED_TRACE(failing);
    const Outcome together =
        scan(log, 0, files::LineEnds::dos_text, PlainLines::taken_together, failing);
    expect_equal(together,
                 scan(log, 0, files::LineEnds::dos_text, PlainLines::one_by_one, failing));
    EXPECT_EQ(together.error_number, 5.0f);
  }
}

TEST(PlainLines, LogsInTheHostsBlocksScanAsTheirPlainSteps) {
  // Lines across the host's blocks, runs across the words of the marks.
  std::mt19937 random(11);
  const std::string log = random_log(random, 9000);
  ASSERT_GT(log.size(), 3u * 64 * 1024);
  const HostScanFolder host;
  if (!host.folder()) GTEST_SKIP() << kNoHostScanFolder;
  for (const files::LineEnds line_ends : {files::LineEnds::dos_text, files::LineEnds::unix_text}) {
    expect_same_on_host(*host.folder(), log, line_ends);
  }
}

}  // namespace
}  // namespace kelpix::app
