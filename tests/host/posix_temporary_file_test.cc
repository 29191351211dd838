// The POSIX disk's unnamed temporary files.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <string>

#include "host/posix_disk.h"

namespace kelpix::host {
namespace {

std::string read_to_end(Disk& disk, HostFile file) {
  std::string content;
  std::array<char, 7> piece;  // smaller than what is read, so it takes several reads
  std::size_t got = 0;
  while (disk.read(file, piece, got) == DiskStatus::kOk && got > 0)
    content.append(piece.data(), got);
  return content;
}

TEST(PosixTemporaryFile, GivesBackWhatWasWrittenAndEmptiesAgain) {
  PosixDisk disk;
  const Opened opened = disk.open_temporary();
  ASSERT_EQ(opened.status, DiskStatus::kOk);
  const std::string bytes("one\r\n\0two\x1a", 11);
  ASSERT_EQ(disk.write(opened.file, bytes), DiskStatus::kOk);
  ASSERT_EQ(disk.write(opened.file, std::string_view("three")), DiskStatus::kOk);
  ASSERT_EQ(disk.seek(opened.file, 0), DiskStatus::kOk);
  EXPECT_EQ(read_to_end(disk, opened.file), bytes + "three");

  ASSERT_EQ(disk.seek(opened.file, 0), DiskStatus::kOk);
  ASSERT_EQ(disk.cut(opened.file), DiskStatus::kOk);
  EXPECT_EQ(read_to_end(disk, opened.file), "");
  ASSERT_EQ(disk.write(opened.file, std::string_view("again")), DiskStatus::kOk);
  ASSERT_EQ(disk.seek(opened.file, 0), DiskStatus::kOk);
  EXPECT_EQ(read_to_end(disk, opened.file), "again");
  EXPECT_EQ(disk.close(opened.file), DiskStatus::kOk);
}

// The file has no name: the temporary directory stays empty while it is
// open, and a directory that cannot take it leaves /tmp to.
TEST(PosixTemporaryFile, LeavesNoNameBehind) {
  char pattern[] = "/tmp/kptXXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path directory = pattern;
  const char* before = std::getenv("TMPDIR");
  const std::string saved = before == nullptr ? std::string() : before;
  for (const std::string& tmpdir : {directory.string(), (directory / "missing").string()}) {
    SCOPED_TRACE(tmpdir);
    setenv("TMPDIR", tmpdir.c_str(), 1);
    PosixDisk disk;
    const Opened opened = disk.open_temporary();
    EXPECT_EQ(opened.status, DiskStatus::kOk);
    EXPECT_TRUE(std::filesystem::is_empty(directory));
    EXPECT_EQ(disk.close(opened.file), DiskStatus::kOk);
  }
  if (before == nullptr) {
    unsetenv("TMPDIR");
  } else {
    setenv("TMPDIR", saved.c_str(), 1);
  }
  std::filesystem::remove_all(directory);
}

}  // namespace
}  // namespace kelpix::host
