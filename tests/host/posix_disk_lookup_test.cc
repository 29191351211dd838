// Finding names among the host's directory entries, through the file table
// over the real disk.
#include "host/posix/posix_disk_lookup.h"

#include "posix_disk_fixture.h"

namespace kelpix::files {
namespace {

// A name is matched after being cut to eight characters and three more, with case ignored.
// "activitylog" has no dot, yet its ninth to eleventh letters count as the extension, so it finds
// Activity.log; "SUBDIREC.TOR" finds SubDirectory the same way.
TEST_F(PosixDiskTest, FindsNamesWhateverTheirCaseAndLength) {
  spit(directory / "Activity.log", "act\r\n");
  spit(directory / "readme.tex", "readme\r\n");
  fs::create_directory(directory / "SubDirectory");
  spit(directory / "SubDirectory" / "Inner.Txt", "inner\r\n");
  const struct {
    const char* given;
    const char* first_line;
  } cases[] = {{"ACTIVITY.LOG", "act"},
               {"activitylog", "act"},
               {"README.TEXT", "readme"},
               {"Readme.Tex", "readme"},
               {"subdirectory/INNER.TXT", "inner"},
               {"SUBDIREC.TOR\\inner.txt", "inner"}};
  for (const auto& c : cases) {
    ASSERT_EQ(open("I", 1, name(c.given)), 0) << c.given;
    EXPECT_EQ(read_all(1).at(0), c.first_line) << c.given;
    // The next turn opens number 1 again, so it has to be free by then.
    table.close(1);
  }
}

TEST_F(PosixDiskTest, ExactSpellingWinsElseTheFirstInByteOrder) {
  spit(directory / "x.txt", "lower\r\n");
  spit(directory / "X.TXT", "upper\r\n");
  spit(directory / "X.txt", "mixed\r\n");
  // "x.TXT" matches no entry exactly. Capitals sort before small letters in byte order, so X.TXT
  // comes ahead of X.txt and x.txt, and "upper" is read.
  for (auto [given, expected] :
       {std::pair{"x.txt", "lower"}, std::pair{"X.txt", "mixed"}, std::pair{"x.TXT", "upper"}}) {
    ASSERT_EQ(open("I", 1, name(given)), 0);
    EXPECT_EQ(read_all(1).at(0), expected) << given;
    table.close(1);
  }
}

TEST_F(PosixDiskTest, MissingDirectoryAndDirectoriesAsFiles) {
  fs::create_directory(directory / "sub");
  for (const char* mode : {"I", "O", "A"}) {
    EXPECT_EQ(open(mode, 1, name("nope/x.txt")), runtime::kPathNotFound) << mode;
    EXPECT_EQ(open(mode, 1, name("sub")), runtime::kPathFileAccessError) << mode;
    EXPECT_EQ(open(mode, 1, name("sub/")), runtime::kPathFileAccessError) << mode;
    EXPECT_EQ(open(mode, 1, "D:\\x.txt"), runtime::kPathNotFound) << mode;
    EXPECT_EQ(open(mode, 1, "D:x.txt"), runtime::kDeviceUnavailable) << mode;
  }
  // A plain file standing where a directory is needed counts as a missing path; file-not-found is
  // kept for a last part missing from a directory that exists.
  spit(directory / "file", "");
  EXPECT_EQ(open("I", 1, name("file/x.txt")), runtime::kPathNotFound);
  EXPECT_EQ(open("I", 1, name("missing.txt")), runtime::kFileNotFound);
}

TEST_F(PosixDiskTest, RelativeNamesFollowTheWorkingDirectory) {
  fs::create_directory(directory / "Logs");
  spit(directory / "Logs" / "day.txt", "day\r\n");
  fs::current_path(directory / "Logs");
  ASSERT_EQ(open("I", 1, "DAY.TXT"), 0);
  table.close(1);
  ASSERT_EQ(open("I", 1, "..\\logs\\day.txt"), 0);
  table.close(1);
  // Among names that fold alike, a relative name stays in the working directory.
  fs::create_directory(directory / "LOGS");
  // LOGS sorts before Logs, so looking the working directory up again by its folded name would
  // land here and read "other".
  spit(directory / "LOGS" / "day.txt", "other\r\n");
  fs::current_path(directory / "Logs");
  ASSERT_EQ(open("I", 1, "day.txt"), 0);
  EXPECT_EQ(read_all(1).at(0), "day");
  table.close(1);
  // A working directory that no 8.3 name can give.
  fs::create_directory(directory / ".hidden");
  fs::current_path(directory / ".hidden");
  EXPECT_EQ(open("I", 1, "DAY.TXT"), runtime::kDeviceUnavailable);
  // A full name does not depend on the working directory, so it still opens. Both LOGS and Logs
  // hold a day.txt, so only the open's result is checked.
  EXPECT_EQ(open("I", 1, name("logs/day.txt")), 0);
}

}  // namespace
}  // namespace kelpix::files
