// Unnamed temporary files of the POSIX disk: made where they are asked for,
// read and written like any file, and refused where no folder is given.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <string>

#include "host/posix_disk.h"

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

TEST(TemporaryFile, GivesBackWhatWasWrittenAndEmptiesAgain) {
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
TEST(TemporaryFile, PlacesThatAreNotGiven) {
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

}  // namespace
}  // namespace kelpix::host
