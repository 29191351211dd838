// The POSIX disk's unnamed temporary files: made where they are asked for,
// read and written like any file, and refused where no folder is given.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <string>

#include "host/posix/posix_disk.h"

namespace kelpix::host {
namespace {

std::string read_to_end(PosixDisk& disk, HostFile file) {
  std::string content;
  std::array<char, 7> piece;  // smaller than what is read, so it takes several reads
  std::size_t got = 0;
  while (disk.read(file, piece, got) == DiskStatus::kOk && got > 0)
    content.append(piece.data(), got);
  return content;
}

TEST(PosixTemporaryFile, GivesBackWhatWasWrittenAndEmptiesAgain) {
  PosixDisk disk;
  const Opened opened = disk.open_temporary(TemporaryPlace::kSystemFolder, -1);
  ASSERT_EQ(opened.status, DiskStatus::kOk);
  EXPECT_FALSE(opened.character_device);
  const std::string bytes("one\r\n\0two\x1a", 11);
  ASSERT_EQ(disk.write_whole(opened.file, bytes), DiskStatus::kOk);
  ASSERT_EQ(disk.write(opened.file, std::string_view("three")), DiskStatus::kOk);
  ASSERT_EQ(disk.seek(opened.file, 0), DiskStatus::kOk);
  EXPECT_EQ(read_to_end(disk, opened.file), bytes + "three");

  ASSERT_EQ(disk.seek(opened.file, 0), DiskStatus::kOk);
  ASSERT_EQ(disk.cut(opened.file), DiskStatus::kOk);
  EXPECT_EQ(read_to_end(disk, opened.file), "");
  ASSERT_EQ(disk.write_whole(opened.file, std::string_view("again")), DiskStatus::kOk);
  ASSERT_EQ(disk.seek(opened.file, 0), DiskStatus::kOk);
  EXPECT_EQ(read_to_end(disk, opened.file), "again");
  EXPECT_EQ(disk.close(opened.file), DiskStatus::kOk);
}

// The temporary folder is TMPDIR's; without one, or beside a file the disk
// did not open by name, there is no place.
TEST(PosixTemporaryFile, PlacesThatAreNotGiven) {
  PosixDisk disk;
  const char* saved = getenv("TMPDIR");
  const std::string saved_value = saved ? saved : "";
  unsetenv("TMPDIR");
  EXPECT_EQ(disk.open_temporary(TemporaryPlace::kTemporaryFolder, -1).status,
            DiskStatus::kNoSuchDirectory);
  setenv("TMPDIR", "/tmp", 1);
  const Opened made = disk.open_temporary(TemporaryPlace::kTemporaryFolder, -1);
  EXPECT_EQ(made.status, DiskStatus::kOk);
  disk.close(made.file);
  setenv("TMPDIR", "/nonexistent-kelpix-folder", 1);
  EXPECT_NE(disk.open_temporary(TemporaryPlace::kTemporaryFolder, -1).status, DiskStatus::kOk);
  if (saved) {
    setenv("TMPDIR", saved_value.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_EQ(disk.open_temporary(TemporaryPlace::kBesideFile, -1).status,
            DiskStatus::kNoSuchDirectory);
  const Opened console = disk.open_device(Device::kConsole, "", Access::kWrite);
  ASSERT_EQ(console.status, DiskStatus::kOk);
  EXPECT_EQ(disk.open_temporary(TemporaryPlace::kBesideFile, console.file).status,
            DiskStatus::kNoSuchDirectory);
  disk.close(console.file);
}

// The file has no name: the temporary directory stays empty while it is
// open; a TMPDIR that cannot take it makes none, and /tmp still does.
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
    const bool exists = std::filesystem::exists(tmpdir);
    const Opened opened = disk.open_temporary(TemporaryPlace::kTemporaryFolder, -1);
    EXPECT_EQ(opened.status == DiskStatus::kOk, exists);
    if (exists) {
      EXPECT_EQ(disk.close(opened.file), DiskStatus::kOk);
    }
    const Opened system = disk.open_temporary(TemporaryPlace::kSystemFolder, -1);
    EXPECT_EQ(system.status, DiskStatus::kOk);
    EXPECT_TRUE(std::filesystem::is_empty(directory));
    EXPECT_EQ(disk.close(system.file), DiskStatus::kOk);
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
