// Reading from a disk that lends its bytes instead of copying them: the
// same lines, errors and end tests as from a disk that copies, however the
// reads are cut. Each lent piece is a heap block of exactly its size, freed
// when the next is lent, so the sanitizer build catches a read past what was
// lent, or of a lent line after its bytes went.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/file_table_fixture.h"

namespace kelpix::files {
namespace {

using host::DiskStatus;

// How the disk hands over its bytes: copied, lent in the pieces asked for,
// or lent a block of its own at a time (as the real disk lends a regular file).
enum class Lending { kCopies, kLendsPieces, kLendsBlocks };

// One file, read in pieces of at most `chunk` bytes, lent or copied.
class OneFileDisk final : public host::Disk {
 public:
  OneFileDisk(std::string content, std::size_t chunk, Lending lending)
      : content_(std::move(content)), chunk_(chunk), lending_(lending) {}

  int lends = 0;

  char current_drive() override { return 'C'; }
  std::optional<std::string> current_directory(char) override { return std::string(); }
  host::Opened open(const host::DiskName&, host::Access) override {
    host::Opened opened;
    opened.status = DiskStatus::kOk;
    opened.file = 0;
    return opened;
  }
  DiskStatus create(const host::DiskName&) override { return DiskStatus::kOther; }
  host::Opened open_device(host::Device, std::string_view, host::Access) override { return {}; }
  std::optional<host::FileIdentity> identify(const host::DiskName&) override {
    return std::nullopt;
  }
  std::optional<host::FileIdentity> identity(host::HostFile) override { return std::nullopt; }
  DiskStatus read(host::HostFile, std::span<char> into, std::size_t& got) override {
    got = next_piece(into.size());
    content_.copy(into.data(), got, position_ - got);
    return DiskStatus::kOk;
  }
  DiskStatus read_lent(host::HostFile file, std::span<char> into,
                       std::span<const char>& bytes) override {
    if (lending_ != Lending::kLendsPieces) return Disk::read_lent(file, into, bytes);
    lend(into.size(), bytes);
    return DiskStatus::kOk;
  }
  bool lend_from_block(host::HostFile, std::size_t most, std::span<const char>& bytes,
                       DiskStatus& status) override {
    if (lending_ != Lending::kLendsBlocks) return false;
    lend(most, bytes);
    status = DiskStatus::kOk;
    return true;
  }
  DiskStatus write(host::HostFile, std::span<const char>) override { return DiskStatus::kOther; }
  DiskStatus write_whole(host::HostFile, std::span<const char>) override {
    return DiskStatus::kOther;
  }
  DiskStatus lock(host::HostFile) override { return DiskStatus::kOk; }
  host::Opened open_temporary(host::TemporaryPlace, host::HostFile) override { return {}; }
  DiskStatus size(host::HostFile, std::uint64_t& size) override {
    size = content_.size();
    return DiskStatus::kOk;
  }
  DiskStatus seek(host::HostFile, std::uint64_t) override { return DiskStatus::kOk; }
  DiskStatus cut(host::HostFile) override { return DiskStatus::kOk; }
  DiskStatus set_raw(host::HostFile) override { return DiskStatus::kOk; }
  DiskStatus close(host::HostFile) override { return DiskStatus::kOk; }

 private:
  void lend(std::size_t asked, std::span<const char>& bytes) {
    ++lends;
    const std::size_t got = next_piece(asked);
    // The piece lent before is gone, as a disk's block would be.
    piece_ = std::make_unique<char[]>(got == 0 ? 1 : got);
    content_.copy(piece_.get(), got, position_ - got);
    bytes = std::span<const char>(piece_.get(), got);
  }

  std::size_t next_piece(std::size_t asked) {
    const std::size_t got = std::min({asked, chunk_, content_.size() - position_});
    position_ += got;
    return got;
  }

  std::string content_;
  std::size_t chunk_;
  Lending lending_;
  std::size_t position_ = 0;
  std::unique_ptr<char[]> piece_;
};

// Keeps every line it is lent, the way the block buffer keeps a block's
// lines: as views until their bytes are about to go, then as copies.
class KeptLines final : public LentLineHolder {
 public:
  void keep(LineRead line) {
    lines_.push_back({line.text(), line.lent ? std::string() : std::string(line.text())});
    if (!line.lent) lines_.back().text = lines_.back().copy;
  }
  void keep_lent_lines() override {
    for (Line& line : lines_) {
      if (line.text.data() == line.copy.data()) continue;
      line.copy.assign(line.text);
      line.text = line.copy;
    }
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> texts;
    for (const Line& line : lines_) texts.emplace_back(line.text);
    return texts;
  }

 private:
  struct Line {
    std::string_view text;
    std::string copy;
  };
  std::deque<Line> lines_;
};

struct ReadEverything {
  // Every line read, end tests between them, each as its text or its error.
  std::vector<std::string> seen;
  // The lines, as a holder of lent lines still has them at the end.
  std::vector<std::string> kept;
};

ReadEverything read_everything(host::Disk& disk, bool lent_lines) {
  RecordingScreen screen;
  KeptLines held;
  FileTable table(disk, screen);
  table.open("I", 1, "LOG.TXT");
  ReadEverything result;
  std::string line = "unchanged";
  for (int round = 0; round < 100000; ++round) {
    result.seen.push_back("end " + std::to_string(table.end_test(1)));
    const int error = error_of([&] {
      if (!lent_lines) {
        table.read_line(1, line);
        return;
      }
      const LineRead read = table.read_line_lent(1, held);
      held.keep(read);
      line.assign(read.text());
    });
    result.seen.push_back(error == 0 ? "line " + line : "error " + std::to_string(error));
    if (error == 0) result.kept.push_back(line);
    if (error == runtime::kInputPastEnd) break;
  }
  if (lent_lines) {
    EXPECT_EQ(held.texts(), result.kept) << "lent lines kept whole";
  }
  return result;
}

// Lines of ordinary bytes with CR LF, now and then a lone CR or LF, a NUL, a
// Ctrl-Z, or a line long enough to cross several pieces or pass the limit.
std::string random_content(std::mt19937& random) {
  std::string content;
  const int lines = static_cast<int>(random() % 40);
  for (int n = 0; n < lines; ++n) {
    std::size_t length = random() % 90;
    if (random() % 25 == 0) length = 400 + random() % 1500;
    if (random() % 200 == 0) length = 32700 + random() % 300;
    for (std::size_t i = 0; i < length; ++i) {
      static const char kOrdinary[] = "abcXYZ -:.0123456789";
      content += kOrdinary[random() % (sizeof kOrdinary - 1)];
    }
    switch (random() % 40) {
      case 0:
        content += '\r';
        break;
      case 1:
        content += '\n';
        break;
      case 2:
        content += '\0';
        break;
      case 3:
        if (random() % 4 == 0) content += '\x1a';
        break;
      default:
        content += "\r\n";
        break;
    }
  }
  return content;
}

TEST(LentRead, GivesWhatACopyingDiskGives) {
  std::mt19937 random(2024);
  int lends = 0;
  for (int round = 0; round < 300; ++round) {
    const std::string content = random_content(random);
    for (std::size_t chunk :
         {std::size_t{512}, std::size_t{1}, std::size_t{7}, std::size_t{100}, std::size_t{511}}) {
      OneFileDisk copying(content, chunk, Lending::kCopies);
      OneFileDisk lending(content, chunk, Lending::kLendsPieces);
      ASSERT_EQ(read_everything(lending, false).seen, read_everything(copying, false).seen)
          << "round " << round << ", pieces of " << chunk;
      lends += lending.lends;
    }
  }
  EXPECT_GT(lends, 0);
}

// Lines lent from blocks of any size, the size of the real disk's and more
// than the longest line included: the same lines and errors as copied ones
// (a line at or past the length limit fails even when a block holds it
// whole), and every line kept is still whole after the blocks went.
TEST(LentRead, LinesLentFromBlocksAreTheLinesACopyingDiskGives) {
  std::mt19937 random(1959);
  for (int round = 0; round < 300; ++round) {
    const std::string content = random_content(random);
    for (std::size_t block : {std::size_t{65536}, std::size_t{40000}, std::size_t{1},
                              std::size_t{7}, std::size_t{100}, std::size_t{513}}) {
      OneFileDisk copying(content, 512, Lending::kCopies);
      OneFileDisk lending(content, block, Lending::kLendsBlocks);
      const ReadEverything expected = read_everything(copying, false);
      const ReadEverything lent = read_everything(lending, true);
      ASSERT_EQ(lent.seen, expected.seen) << "round " << round << ", blocks of " << block;
    }
  }
}

}  // namespace
}  // namespace kelpix::files
