/*
 * Tests how a file table opens files on a fake disk: which check answers first, which error
 * numbers the host's statuses become, and where output and append start writing. The tests set
 * contents and statuses on the disk, act through the table, then look at the error, the disk's
 * contents, its calls and its open handles. A number stays taken until it is closed, so tests that
 * reuse one close it first or rely on a failed open leaving it free.
 */
#include <string>
#include <vector>

#include "support/file_table_fixture.h"

namespace kelpix::files {
namespace {

using host::DiskStatus;

// Number 1 stays open throughout, and several calls break two rules at once so that the error
// shows which check comes first. A wildcard name is reported before number 0 and before the taken
// number 1, while a taken number is reported before a missing file.
TEST_F(FileTableTest, ChecksRunInTheirOrder) {
  disk.add("C:\\A.TXT");
  ASSERT_EQ(open("I", 1, "A.TXT"), 0);
  EXPECT_EQ(open("X", 1, "A.TXT"), runtime::kBadFileMode);
  EXPECT_EQ(open("I", 0, ""), runtime::kBadFileNameOrNumber);
  EXPECT_EQ(open("I", 0, "*.TXT"), runtime::kBadFileName);  // resolved before the number
  EXPECT_EQ(open("I", 1, "*.TXT"), runtime::kBadFileName);
  EXPECT_EQ(open("I", 0, "A.TXT"), runtime::kBadFileNameOrNumber);
  EXPECT_EQ(open("I", 256, "A.TXT"), runtime::kBadFileNameOrNumber);
  EXPECT_EQ(open("I", 1, "MISSING.TXT"), runtime::kFileAlreadyOpen);
  EXPECT_EQ(open("O", 1, "SCRN:"), runtime::kFileAlreadyOpen);
  EXPECT_EQ(open("I", 1, "PIPE:"), runtime::kFileAlreadyOpen);
  EXPECT_EQ(open("I", 0, "PIPE:"), runtime::kBadFileNameOrNumber);
}

TEST_F(FileTableTest, ModesInEitherCase) {
  disk.add("C:\\A.TXT", "x\r\n");
  for (const char* mode : {"i", "I"}) {
    EXPECT_EQ(open(mode, 1, "A.TXT"), 0);
    EXPECT_EQ(table.end_test(1), 0);
    // The number must be free again, or the next mode would meet kFileAlreadyOpen.
    table.close(1);
  }
  for (const char* mode : {"o", "O", "a", "A"}) {
    EXPECT_EQ(open(mode, 1, "A.TXT"), 0) << mode;
    // Doubles as proof of the mode: the end test answers for input files and refuses output and
    // append.
    EXPECT_EQ(error_of([&] { table.end_test(1); }), runtime::kBadFileMode);
    table.close(1);
  }
  // Number 1 is free here, so the 54 can come from the mode alone. "IO" shows that starting with a
  // valid letter is not enough.
  for (const char* mode : {"", "IO", "R", "b"}) EXPECT_EQ(open(mode, 1, "A.TXT"), 54) << mode;
}

// Number 1 holds the file for input, so output and append under number 2 must fail however the
// path is spelled. The last open succeeds on number 2, which also shows that the three refusals
// before it did not take the number.
TEST_F(FileTableTest, SameFileUnderAnotherNumberForOutputOrAppend) {
  disk.add("C:\\LOG.TXT");
  ASSERT_EQ(open("I", 1, "log.txt"), 0);
  EXPECT_EQ(open("O", 2, "log.txt"), runtime::kFileAlreadyOpen);
  EXPECT_EQ(open("A", 2, ".\\LOG.TXT"), runtime::kFileAlreadyOpen);
  // "/" for "\" is another path but the same host file.
  EXPECT_EQ(open("O", 2, "C:/LOG.TXT"), runtime::kFileAlreadyOpen);
  EXPECT_EQ(open("I", 2, "C:/LOG.TXT"), 0);  // input twice is allowed
  EXPECT_FALSE(table.is_open(3));
}

TEST_F(FileTableTest, SameFileThroughALink) {
  // Two paths with one identity stand for one host file, so the conflict has to be found by
  // identity; comparing paths would miss it.
  disk.add("C:\\LOG.TXT").identity = "log";
  disk.add("C:\\LINK.TXT").identity = "log";
  ASSERT_EQ(open("O", 2, "LINK.TXT"), 0);
  EXPECT_EQ(open("A", 3, "LOG.TXT"), runtime::kFileAlreadyOpen);
  EXPECT_EQ(open("O", 3, "LOG.TXT"), runtime::kFileAlreadyOpen);
}

// A directory opened as a file is an access error, a missing directory on the way is a missing
// path. On drive D, a path from the root and one relative to the drive's current directory fail
// with different errors.
TEST_F(FileTableTest, DirectoriesOnTheWay) {
  disk.existing_directories.insert("C:\\LOGS");
  disk.add("C:\\LOGS\\A.TXT");
  for (const char* mode : {"I", "O", "A"}) {
    EXPECT_EQ(open(mode, 1, "\\NOPE\\A.TXT"), runtime::kPathNotFound) << mode;
    EXPECT_EQ(open(mode, 1, "\\LOGS"), runtime::kPathFileAccessError) << mode;
    EXPECT_EQ(open(mode, 1, "D:\\A.TXT"), runtime::kPathNotFound) << mode;
    EXPECT_EQ(open(mode, 1, "D:A.TXT"), runtime::kDeviceUnavailable) << mode;
  }
  // Number 1 is still free after the twelve refused opens above, and the lower-case path finds the
  // upper-case file.
  EXPECT_EQ(open("I", 1, "\\logs\\a.txt"), 0);
}

// The host-outcome table, every row in every mode.
struct OutcomeCase {
  // The two statuses are what the host answers when the file is opened for reading and for
  // writing. Input depends on the first and output on the second; append needs both. An error of 0
  // means that the open succeeds.
  const char* mode;
  DiskStatus read_open;
  DiskStatus write_open;
  int error;
};

class HostOutcomes : public FileTableTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(HostOutcomes, JudgeTheOpen) {
  const OutcomeCase& test_case = GetParam();
  fakes::FakeDisk::File& file = disk.add("C:\\F.TXT", "old");
  file.read_open = test_case.read_open;
  file.write_open = test_case.write_open;
  EXPECT_EQ(open(test_case.mode, 1, "F.TXT"), test_case.error);
  // A refused open must not leave the number taken.
  EXPECT_EQ(table.is_open(1), test_case.error == 0);
  // Closes the file in the rows that succeed. In the refused rows any handle still counted below
  // was leaked by the open itself.
  table.close_all();
  EXPECT_EQ(disk.open_handles(), 0);
}

constexpr DiskStatus kOk = DiskStatus::kOk;
constexpr DiskStatus kShare = DiskStatus::kSharingViolation;
constexpr DiskStatus kRefused = DiskStatus::kRefused;
constexpr DiskStatus kOther = DiskStatus::kOther;

// Append is the mode to follow closely. With reading kOk and writing kShare the result is 70, but
// with reading kShare and writing kOk it is 75: once the read-write open has failed, the status
// for writing alone decides whether a violation is reported. kOther turns into a different number
// in each mode: 53, 67 and 75.
INSTANTIATE_TEST_SUITE_P(
    Table, HostOutcomes,
    ::testing::Values(OutcomeCase{"I", kOk, kOk, 0}, OutcomeCase{"O", kOk, kOk, 0},
                      OutcomeCase{"A", kOk, kOk, 0},
                      // Sharing or lock violation.
                      OutcomeCase{"I", kShare, kShare, 70}, OutcomeCase{"O", kShare, kShare, 70},
                      OutcomeCase{"A", kShare, kShare, 70},
                      // Refused for another reason: a read-only file opens for input only.
                      OutcomeCase{"I", kOk, kRefused, 0}, OutcomeCase{"O", kOk, kRefused, 75},
                      OutcomeCase{"A", kOk, kRefused, 75},
                      // A file that may be written but not read opens for output only.
                      OutcomeCase{"I", kRefused, kOk, 75}, OutcomeCase{"O", kRefused, kOk, 0},
                      OutcomeCase{"A", kRefused, kOk, 75},
                      // Shared for reading only: the write-only test meets the violation.
                      OutcomeCase{"A", kOk, kShare, 70}, OutcomeCase{"A", kShare, kOk, 75},
                      OutcomeCase{"A", kRefused, kShare, 70}, OutcomeCase{"A", kOk, kOther, 75},
                      // Any other failure.
                      OutcomeCase{"I", kOther, kOther, 53}, OutcomeCase{"O", kOther, kOther, 67},
                      OutcomeCase{"A", kOther, kOther, 75},
                      // A fault is a fault in every mode.
                      OutcomeCase{"I", DiskStatus::kDriveNotReady, kOk, 71},
                      OutcomeCase{"O", kOk, DiskStatus::kWriteProtected, 70},
                      OutcomeCase{"A", DiskStatus::kUnknownMedium, kOk, 72}));

// Input never creates the file it misses, unlike output and append.
TEST_F(FileTableTest, MissingFileForInput) {
  EXPECT_EQ(open("I", 1, "NONE.TXT"), runtime::kFileNotFound);
  EXPECT_FALSE(disk.exists("C:\\NONE.TXT"));
}

TEST_F(FileTableTest, MissingFileIsCreatedUnderTheNameAsWritten) {
  EXPECT_EQ(open("O", 1, "Readme.Text"), 0);
  EXPECT_EQ(open("A", 2, "posts.txt"), 0);
  // The extension is cut to three characters and the letters keep their case: "Readme.Text"
  // becomes "Readme.Tex". Lookups on the disk still use the upper-case path.
  EXPECT_EQ(disk.created, (std::vector<std::string>{"Readme.Tex", "posts.txt"}));
  // Number 1 is not closed yet, so the empty file exists from the open on, not from the first
  // write.
  EXPECT_EQ(disk.file("C:\\README.TEX").content, "");
  table.close_all();
  EXPECT_EQ(disk.file("C:\\POSTS.TXT").content, "");
}

struct CreateCase {
  const char* mode;
  DiskStatus create;
  int error;
};

class CreateOutcomes : public FileTableTest, public ::testing::WithParamInterface<CreateCase> {};

// NEW.TXT is not on the disk, so the open goes on to create it and meets create_status. A failed
// creation leaves neither a file nor a handle behind.
TEST_P(CreateOutcomes, JudgeTheCreation) {
  disk.create_status = GetParam().create;
  EXPECT_EQ(open(GetParam().mode, 1, "NEW.TXT"), GetParam().error);
  EXPECT_FALSE(disk.exists("C:\\NEW.TXT"));
  EXPECT_EQ(disk.open_handles(), 0);
}

// A sharing violation gives 75 here, though the same status gives 70 when an existing file is
// opened. kOther keeps the split by mode: 67 for output, 75 for append.
INSTANTIATE_TEST_SUITE_P(Table, CreateOutcomes,
                         ::testing::Values(CreateCase{"O", DiskStatus::kNoRoom, 67},
                                           CreateCase{"A", DiskStatus::kNoRoom, 67},
                                           CreateCase{"O", DiskStatus::kNoReason, 67},
                                           CreateCase{"A", DiskStatus::kNoReason, 67},
                                           CreateCase{"O", kRefused, 75},
                                           CreateCase{"A", kRefused, 75},
                                           CreateCase{"O", kShare, 75}, CreateCase{"O", kOther, 67},
                                           CreateCase{"A", kOther, 75},
                                           CreateCase{"O", DiskStatus::kWriteFault, 25}));

// Once the file is created it is opened again, and that open can fail by itself. Its status is
// judged by the rules for opening, so kShare gives 70 and not the 75 of a failed creation. The new
// file is not deleted.
TEST_F(FileTableTest, OpenAfterCreateIsJudgedAgainAndTheEmptyFileStays) {
  const struct {
    const char* mode;
    DiskStatus second_open;
    int error;
  } cases[] = {{"O", DiskStatus::kNoSuchFile, 53},
               {"A", DiskStatus::kNoSuchFile, 53},
               {"O", kRefused, 75},
               {"O", kShare, 70},
               {"O", kOther, 67},
               {"A", kOther, 75}};
  for (const auto& c : cases) {
    // Each case needs its own disk, since the file made by the case before would otherwise exist
    // and fail_call counts host calls from the start.
    fakes::FakeDisk fresh;
    FileTable files(fresh, screen);
    fresh.fail_call = 3;  // open, create, open
    fresh.fail_status = c.second_open;
    EXPECT_EQ(error_of([&] { files.open(c.mode, 1, "NEW.TXT"); }), c.error) << c.mode;
    EXPECT_TRUE(fresh.exists("C:\\NEW.TXT"));
    EXPECT_EQ(fresh.open_handles(), 0);
  }
}

TEST_F(FileTableTest, OutputEmptiesTheFileOnlyAtTheFirstHandOver) {
  disk.add("C:\\OUT.TXT", "old content");
  ASSERT_EQ(open("O", 1, "OUT.TXT"), 0);
  EXPECT_EQ(disk.file("C:\\OUT.TXT").content, "old content");
  write(1, "new");
  // The written line is still in the table's buffer, so the host file has not been touched.
  EXPECT_EQ(disk.file("C:\\OUT.TXT").content, "old content");
  table.close(1);
  // The old text is longer than the new, so this also proves the emptying: overwriting in place
  // would leave "new\r\nontent".
  EXPECT_EQ(disk.file("C:\\OUT.TXT").content, "new\r\n");

  // With nothing written, the close itself must still empty the file.
  ASSERT_EQ(open("O", 1, "OUT.TXT"), 0);
  table.close(1);
  EXPECT_EQ(disk.file("C:\\OUT.TXT").content, "");
}

// Appending: the first Ctrl-Z of the last 128 bytes, else the end; the file
// is never shortened.
struct AppendCase {
  const char* description;
  std::string before;
  std::vector<std::string> lines;
  std::string after;
};

class Append : public FileTableTest, public ::testing::WithParamInterface<AppendCase> {};

// Lines are written over the bytes from the append position on, so text behind them can survive.
// In "xyz", Ctrl-Z, "junk" the position is 3, and "1\r\n" covers the Ctrl-Z, "j" and "u" and
// leaves "nk".
TEST_P(Append, WritesFromTheAppendPosition) {
  disk.add("C:\\LOG.TXT", GetParam().before);
  ASSERT_EQ(open("A", 1, "LOG.TXT"), 0);
  for (const std::string& line : GetParam().lines) write(1, line);
  EXPECT_EQ(close(1), 0);
  EXPECT_EQ(disk.file("C:\\LOG.TXT").content, GetParam().after) << GetParam().description;
}

// These place one Ctrl-Z around the edge of the 128-byte window. kAtWindow has 228 bytes, so its
// window starts at 100, right on the Ctrl-Z. kBeforeWindow has 229, its window starts at 101, and
// the Ctrl-Z at 100 is missed. kFar has 202 bytes, with the window at 74 and the Ctrl-Z at 1.
const std::string kFar = "a\x1a" + std::string(200, 'b');
const std::string kAtWindow = std::string(100, 'a') + "\x1a" + std::string(127, 'b');
const std::string kBeforeWindow = std::string(100, 'a') + "\x1a" + std::string(128, 'b');

INSTANTIATE_TEST_SUITE_P(
    Cases, Append,
    ::testing::Values(
        AppendCase{"empty file", "", {"1"}, "1\r\n"},
        AppendCase{"plain end", "x\r\n", {"1", "2"}, "x\r\n1\r\n2\r\n"},
        AppendCase{"replaces a final Ctrl-Z", "xyz\x1a", {"1"}, "xyz1\r\n"},
        AppendCase{"not shortened", "xyz\x1ajunk", {"1"}, "xyz1\r\nnk"},
        AppendCase{"the first Ctrl-Z of the window", "ab\x1a\x1a\x1a", {""}, "ab\r\n\x1a"},
        AppendCase{"Ctrl-Z far before the end", kFar, {"1"}, kFar + "1\r\n"},
        AppendCase{"Ctrl-Z first byte of the window",
                   kAtWindow,
                   {"1"},
                   std::string(100, 'a') + "1\r\n" + std::string(125, 'b')},
        AppendCase{"Ctrl-Z just before the window", kBeforeWindow, {"1"}, kBeforeWindow + "1\r\n"},
        AppendCase{"closed without writing", "xyz\x1a", {}, "xyz\x1a"}));

TEST_F(FileTableTest, AppendReadsOnlyTheWindow) {
  disk.add("C:\\LOG.TXT", std::string(1000, 'x'));
  table.open("A", 1, "LOG.TXT");
  // The window of 1000 bytes starts at 1000 - 128 = 872. It holds no Ctrl-Z, so the last seek goes
  // to the end. The lock comes before the size is taken.
  EXPECT_EQ(disk.calls, (std::vector<std::string>{"open C:\\LOG.TXT rw", "lock", "size", "seek 872",
                                                  "read 128", "seek 1000"}));
}

TEST_F(FileTableTest, HostFailureWhileFindingTheAppendPosition) {
  // Call 1 is the open itself; calls 2 to 5 are the lock, the size, the seek to the window and its
  // read. Whichever fails, the open fails as a whole: number free, handle closed, file unchanged.
  for (int failing = 2; failing <= 5; ++failing) {
    for (auto [status, error] : {std::pair{kRefused, 75}, std::pair{kShare, 70}}) {
      fakes::FakeDisk fresh;
      fresh.add("C:\\LOG.TXT", std::string(300, 'x'));
      FileTable files(fresh, screen);
      fresh.fail_call = failing;
      fresh.fail_status = status;
      EXPECT_EQ(error_of([&] { files.open("A", 1, "LOG.TXT"); }), error) << failing;
      EXPECT_FALSE(files.is_open(1));
      EXPECT_EQ(fresh.open_handles(), 0);
      EXPECT_EQ(fresh.file("C:\\LOG.TXT").content, std::string(300, 'x'));
    }
  }
}

}  // namespace
}  // namespace kelpix::files
