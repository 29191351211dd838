// The log scan taking plain lines together against the same scan stepping
// them one by one: whatever the bytes, however the host cuts its blocks, in
// DOS and in Unix text, both show the same report, write the same output
// file and end with the same counters, error number and statement count.
// The first byte of the input chooses the block size and the line ends; the
// bytes 0xF0 to 0xF7 stand for markers, their pairs and line ends, so the
// fuzzer meets blocks and posts soon.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/console_screen.h"
#include "app/log_scan.h"
#include "app/run_state.h"
#include "console/redirected_console.h"
#include "files/file_table.h"
#include "runtime/error_trap.h"
#include "support/lent_blocks.h"
#include "support/quiet_disk.h"
#include "support/scan_outcome.h"
#include "support/terminal_fake.h"

namespace {

using namespace kelpix;
using host::DiskStatus;
using host::HostFile;

constexpr HostFile kLog = 0;
constexpr HostFile kPosts = 1;

// The log, lent in blocks of `block` bytes that are read over when the next
// is lent (what was lent from a block is gone), and the output file.
class TwoFileDisk final : public testing::QuietDisk {
 public:
  TwoFileDisk(std::string log, std::size_t block) : log_(std::move(log), block) {}

  const std::string& posts() const { return posts_; }

  bool lend_from_block(HostFile file, std::size_t most, std::span<const char>& bytes,
                       DiskStatus& status) override {
    if (file != kLog) return false;
    status = DiskStatus::kOk;
    bytes = log_.lend(most);
    return true;
  }
  host::Opened open(const host::DiskName& name, host::Access) override {
    host::Opened opened;
    opened.status = DiskStatus::kOk;
    opened.file = name.resolved.find("OUT") != std::string::npos ? kPosts : kLog;
    return opened;
  }
  DiskStatus create(const host::DiskName&) override { return DiskStatus::kOk; }
  DiskStatus read(HostFile, std::span<char>, std::size_t& got) override {
    got = 0;
    return DiskStatus::kOk;
  }
  DiskStatus write(HostFile, std::span<const char> bytes) override {
    posts_.append(bytes.data(), bytes.size());
    return DiskStatus::kOk;
  }
  DiskStatus write_whole(HostFile file, std::span<const char> bytes) override {
    return write(file, bytes);
  }
  DiskStatus size(HostFile, std::uint64_t& size) override {
    size = posts_.size();
    return DiskStatus::kOk;
  }

 private:
  testing::LentBlocks log_;
  std::string posts_;
};

using Outcome = testing::ScanOutcome;

Outcome scan(const std::string& log, std::size_t block, files::LineEnds line_ends,
             app::PlainLines plain_lines) {
  TwoFileDisk disk(log, block);
  // Standard output redirected to a file: every byte of the report is kept.
  testing::FakeTerminal terminal;
  terminal.is_terminal = false;
  console::RedirectedConsole console(terminal, false);
  app::ConsoleScreen screen(console);
  files::FileTable files(disk, screen, line_ends);
  runtime::ErrorTrap trap;
  app::RunState state;
  state.markers = {"ON-LINE", "POSTED", "OFF-LINE"};
  state.post_number = 1.0f;
  trap.run([&] { files.open("I", app::kInputFile, "IN.TXT"); });
  trap.run([&] { files.open("O", app::kOutputFile, "OUT.TXT"); });
  app::LogScan(trap, files, console, state, plain_lines).run();
  trap.run([&] { files.close_all(); });
  console.bring_up_to_date();
  return {terminal.written,  disk.posts(),        state.line_number,
          state.post_number, trap.error_number(), trap.statements_started()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  // Blocks from a few bytes to beyond the file table's largest view.
  static constexpr std::size_t kBlocks[] = {7, 64, 200, 512, 4096, 70000};
  const std::size_t block = kBlocks[choice % 6];
  const files::LineEnds line_ends =
      (choice & 0x80) != 0 ? files::LineEnds::unix_text : files::LineEnds::dos_text;
  static constexpr std::string_view kTokens[] = {"ON-LINE",  "on-line", "POSTED", "posted",
                                                 "OFF-LINE", "\r\n",    "-L",     "P    D"};
  std::string log;
  for (std::size_t index = 1; index < size; ++index) {
    if (data[index] >= 0xF0 && data[index] <= 0xF7) {
      log += kTokens[data[index] - 0xF0];
    } else {
      log += static_cast<char>(data[index]);
    }
  }
  const Outcome together = scan(log, block, line_ends, app::PlainLines::taken_together);
  const Outcome one_by_one = scan(log, block, line_ends, app::PlainLines::one_by_one);
  if (!(together == one_by_one)) std::abort();
  return 0;
}
