/*
 * Drives the file table against a fake disk and a recording screen, and checks the error numbers,
 * the bytes that end up in each file and the exact host calls made. Output to a disk file gathers
 * in a 512-byte buffer, so many errors show only at a later hand-over or at close, while a device
 * gets each line at once. A group of lines is held apart and goes out in whole writes. The open,
 * write and close helpers and error_of give a failure as its number and success as 0. The tests
 * clear disk.calls where only the calls from then on matter, and set a status or capacity on the
 * fake disk to make a later call fail.
 */
#include <string>
#include <vector>

#include "support/file_table_fixture.h"

namespace kelpix::files {
namespace {

using host::DiskStatus;

TEST_F(FileTableTest, WrittenLinesEndWithCrLfAndPassUnchanged) {
  ASSERT_EQ(open("O", 1, "OUT.TXT"), 0);
  // The NUL is added as a single char because a string literal converted to std::string would end
  // at it.
  const std::string odd = std::string("a\x1a") + '\0' + "\r\n\xff";
  write(1, "");
  write(1, odd);
  write(1, "end");
  table.close(1);
  // The empty line leaves just its line end, and no end mark follows the last line at close.
  EXPECT_EQ(disk.file("C:\\OUT.TXT").content, "\r\n" + odd + "\r\nend\r\n");
}

TEST_F(FileTableTest, HandsOverFullBuffersAndTheRestAtClose) {
  ASSERT_EQ(open("O", 1, "OUT.TXT"), 0);
  // Clearing after the open shows that the seek and the cut belong to the first hand-over and not
  // to opening: the old content stays until there are bytes to replace it.
  disk.calls.clear();
  for (int i = 0; i < 10; ++i) write(1, std::string(98, 'a'));  // 100 bytes each
  // The sixth line brings the total to 600 bytes, so 512 go out and 88 stay. The last four lines
  // bring that to 488, which waits for close.
  EXPECT_EQ(disk.calls, (std::vector<std::string>{"seek 0", "cut", "write 512"}));
  EXPECT_EQ(disk.file("C:\\OUT.TXT").content.size(), 512u);
  table.close(1);
  EXPECT_EQ(disk.calls.back(), "close");
  EXPECT_EQ(disk.calls[disk.calls.size() - 2], "write 488");
  EXPECT_EQ(disk.file("C:\\OUT.TXT").content.size(), 1000u);
}

TEST_F(FileTableTest, WrongFilesForWriting) {
  disk.add("C:\\IN.TXT");
  table.open("I", 1, "IN.TXT");
  // A number open for input fails on its mode. A number that is free, zero or out of range fails
  // as a bad number instead.
  EXPECT_EQ(write(1, "x"), runtime::kBadFileMode);
  EXPECT_EQ(write(2, "x"), runtime::kBadFileNameOrNumber);
  EXPECT_EQ(write(0, "x"), runtime::kBadFileNameOrNumber);
  EXPECT_EQ(write(300, "x"), runtime::kBadFileNameOrNumber);
}

TEST_F(FileTableTest, CloseOfAFreeNumberDoesNothing) {
  EXPECT_EQ(close(1), 0);
  EXPECT_EQ(close(0), 0);
  EXPECT_EQ(close(999), 0);
  disk.add("C:\\IN.TXT");
  table.open("I", 1, "IN.TXT");
  EXPECT_EQ(close(1), 0);
  EXPECT_EQ(close(1), 0);
  EXPECT_EQ(disk.open_handles(), 0);
  EXPECT_EQ(open("I", 1, "IN.TXT"), 0);  // the number is free again
}

TEST_F(FileTableTest, FullDiskDiscardsTheFile) {
  // 700 lies between one buffer (512) and two (1024), so the first hand-over fits and the second
  // fits only in part.
  disk.capacity = 700;
  ASSERT_EQ(open("O", 2, "OUT.TXT"), 0);
  int error = 0;
  int written = 0;
  while (error == 0 && written < 100) {
    error = write(2, std::string(48, 'x'));  // 50 bytes a line
    // Counts the failing line too, since it runs before the loop looks at the error again.
    ++written;
  }
  EXPECT_EQ(error, runtime::kDiskFull);
  EXPECT_EQ(written, 21);  // the second hand-over finds the disk full
  // A full disk ends the file by itself, without a close. The part that fitted stays on the disk,
  // and the number then behaves like one never opened.
  EXPECT_FALSE(table.is_open(2));
  EXPECT_EQ(disk.open_handles(), 0);
  EXPECT_EQ(disk.file("C:\\OUT.TXT").content.size(), 700u);
  EXPECT_EQ(write(2, "later"), runtime::kBadFileNameOrNumber);
  EXPECT_EQ(error_of([&] { table.end_test(2); }), runtime::kBadFileNameOrNumber);
  EXPECT_EQ(close(2), 0);
}

TEST_F(FileTableTest, FullDiskAtClose) {
  disk.capacity = 3;
  ASSERT_EQ(open("A", 1, "OUT.TXT"), 0);
  // The line is 8 bytes with its end and only reaches the buffer, so the write succeeds and the
  // full disk is first met at close.
  write(1, "abcdef");
  EXPECT_EQ(close(1), runtime::kDiskFull);
  EXPECT_FALSE(table.is_open(1));
  EXPECT_EQ(disk.open_handles(), 0);
  EXPECT_EQ(disk.file("C:\\OUT.TXT").content, "abc");
}

// Each case pairs a status the fake disk gives with the error number the table must turn it into.
// Unlike a full disk, these statuses do not end the file on a write.
class RefusedWrites : public FileTableTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(RefusedWrites, DropTheHandOverAndKeepTheFileOpen) {
  ASSERT_EQ(open("O", 1, "OUT.TXT"), 0);
  // 510 bytes and the line end make 512. A buffer that is just full is not handed over until
  // another byte comes, so the status set next hits this hand-over during the following write.
  write(1, std::string(510, 'a'));  // exactly fills the buffer
  disk.file("C:\\OUT.TXT").write_status = GetParam().status;
  EXPECT_EQ(write(1, "bc"), GetParam().error);
  EXPECT_TRUE(table.is_open(1));
  disk.file("C:\\OUT.TXT").write_status = DiskStatus::kOk;
  EXPECT_EQ(write(1, "de"), 0);
  EXPECT_EQ(close(1), 0);
  // Both the 512 buffered bytes and "bc" are gone, not kept for another try. The next line lands
  // at the start of the file, so the failed hand-over must not move the write position.
  EXPECT_EQ(disk.file("C:\\OUT.TXT").content, "de\r\n");
}

TEST_P(RefusedWrites, AtCloseFreeTheNumberAllTheSame) {
  ASSERT_EQ(open("O", 1, "OUT.TXT"), 0);
  write(1, "abc");
  disk.file("C:\\OUT.TXT").write_status = GetParam().status;
  // The error is reported, but the number and the handle are given up all the same; otherwise the
  // number could not be opened again.
  EXPECT_EQ(close(1), GetParam().error);
  EXPECT_FALSE(table.is_open(1));
  EXPECT_EQ(disk.open_handles(), 0);
}

TEST_P(RefusedWrites, WhenTheHostsCloseFails) {
  ASSERT_EQ(open("O", 2, "OUT.TXT"), 0);
  // Nothing was written here, so the error comes from the host's close and not from a hand-over.
  disk.file("C:\\OUT.TXT").close_status = GetParam().status;
  EXPECT_EQ(close(2), GetParam().error);
  EXPECT_FALSE(table.is_open(2));
  EXPECT_EQ(disk.open_handles(), 0);
}

INSTANTIATE_TEST_SUITE_P(FaultTable, RefusedWrites, ::testing::ValuesIn(refusals_and_faults()));

TEST_F(FileTableTest, RefusedCutAtTheFirstHandOver) {
  // The open succeeds because the cut is put off until the first hand-over, which here happens at
  // close. With the cut refused the new bytes must not be written either, or they would overwrite
  // the start of the old content.
  disk.add("C:\\OUT.TXT", "old").cut_status = DiskStatus::kRefused;
  ASSERT_EQ(open("O", 1, "OUT.TXT"), 0);
  write(1, "new");
  EXPECT_EQ(close(1), runtime::kPathFileAccessError);
  EXPECT_EQ(disk.file("C:\\OUT.TXT").content, "old");
  EXPECT_EQ(disk.open_handles(), 0);
}

TEST_F(FileTableTest, CloseAllClosesEveryFileAndReportsTheFirstError) {
  disk.add("C:\\IN.TXT", "x");
  table.open("I", 1, "IN.TXT");
  table.open("O", 2, "A.TXT");
  table.open("O", 200, "B.TXT");
  write(2, "two");
  write(200, "b");
  // A.TXT fails while B.TXT, under a higher number, still has its line in the buffer. Stopping at
  // the first error would lose that line and leave its handle open.
  disk.file("C:\\A.TXT").write_status = DiskStatus::kRefused;
  EXPECT_EQ(error_of([&] { table.close_all(); }), runtime::kPathFileAccessError);
  for (int number : {1, 2, 200}) EXPECT_FALSE(table.is_open(number));
  EXPECT_EQ(disk.file("C:\\B.TXT").content, "b\r\n");
  EXPECT_EQ(disk.open_handles(), 0);
}

TEST_F(FileTableTest, DestroyingTheTableFlushesPendingOutput) {
  {
    // The inner scope ends the table before the disk is looked at. The disk is the fixture's and
    // outlives it, which the flush in the destructor relies on.
    FileTable files(disk, screen);
    files.open("O", 1, "OUT.TXT");
    files.write_line(1, "kept");
  }
  EXPECT_EQ(disk.file("C:\\OUT.TXT").content, "kept\r\n");
  EXPECT_EQ(disk.open_handles(), 0);
}

// Failing each host call of a whole run in turn: every failure is a numbered
// error, nothing is left open, and the output never holds more than the run
// wrote.
TEST(FileTableFailingCalls, EveryCallCanFail) {
  // The 700-byte line is longer than one 512-byte buffer, so lines cross hand-overs, and the last
  // line has no line end.
  const std::string input = "line one\r\nline two\r\n" + std::string(700, 'z') + "\r\nlast";
  // Each round starts from a fresh disk and fails the call with this number, so the failure moves
  // step by step through opening, reading, writing and closing.
  for (int failing = 1; failing < 40; ++failing) {
    for (DiskStatus status : {DiskStatus::kHardwareFault, DiskStatus::kRefused,
                              DiskStatus::kDiskFull, DiskStatus::kSharingViolation}) {
      fakes::FakeDisk disk;
      disk.add("C:\\LOG.TXT", input);
      disk.add("C:\\POSTS.TXT", "old\r\n");
      disk.fail_call = failing;
      disk.fail_status = status;
      RecordingScreen screen;
      std::string written;
      {
        FileTable table(disk, screen);
        error_of([&] { table.open("I", 1, "LOG.TXT"); });
        error_of([&] { table.open("A", 2, "POSTS.TXT"); });
        // Ten rounds for four lines: the reads past the end fail and write nothing. The same check
        // skips the write when the log could not be opened or read.
        for (int i = 0; i < 10; ++i) {
          std::string line;
          if (error_of([&] { table.read_line(1, line); }) == 0) {
            error_of([&] { table.write_line(2, line); });
          }
        }
        // The result is dropped because close may be the call that fails; what counts is that both
        // numbers are free afterwards.
        error_of([&] { table.close_all(); });
        EXPECT_FALSE(table.is_open(1));
        EXPECT_FALSE(table.is_open(2));
      }
      EXPECT_EQ(disk.open_handles(), 0) << failing;
      const std::string& output = disk.file("C:\\POSTS.TXT").content;
      // What a run without a failure leaves: the old line, the input and the line end that writing
      // adds to "last". That is 5 + 726 + 2 = 733 bytes.
      const std::string full = "old\r\n" + input + "\r\n";
      EXPECT_LE(output.size(), full.size()) << failing;
    }
  }
}

// Devices.
TEST_F(FileTableTest, ScreenTakesOutputOnly) {
  EXPECT_EQ(open("I", 1, "SCRN:"), runtime::kBadFileMode);
  EXPECT_EQ(open("A", 1, "scrn:"), runtime::kBadFileMode);
  ASSERT_EQ(open("O", 1, "scrn:"), 0);
  write(1, "hello");
  write(1, "a\x1a");
  EXPECT_EQ(screen.lines, (std::vector<std::string>{"hello", "a\x1a"}));
  EXPECT_EQ(error_of([&] { table.end_test(1); }), runtime::kBadFileMode);
  EXPECT_EQ(close(1), 0);
  // The screen is reached without the disk, even for opening and closing.
  EXPECT_TRUE(disk.calls.empty());
}

TEST_F(FileTableTest, DeviceModes) {
  for (auto device : {host::Device::kKeyboard, host::Device::kConsole, host::Device::kPrinter1,
                      host::Device::kPrinter2, host::Device::kPrinter3, host::Device::kSerial1,
                      host::Device::kSerial2}) {
    disk.devices[device].character_device = true;
  }
  // The numbers are what open gives for I, O and A, with 0 for success. Names are taken in either
  // case, and text after the colon does not stop a printer or serial port from opening.
  const struct {
    const char* name;
    int input, output, append;
  } cases[] = {{"KYBD:", 0, 54, 54},         {"CONS:", 54, 0, 54},  {"LPT1:", 54, 0, 54},
               {"lpt2:", 54, 0, 54},         {"LPT3:x", 54, 0, 54}, {"COM1:", 0, 0, 0},
               {"com2:9600,N,8,1", 0, 0, 0}, {"PIPE:", 68, 68, 68}, {"pipe:", 68, 68, 68}};
  for (const auto& c : cases) {
    EXPECT_EQ(open("I", 1, c.name), c.input) << c.name;
    // Frees number 1 for the next mode. After a refused open this does nothing, so it needs no
    // condition.
    table.close(1);
    EXPECT_EQ(open("O", 1, c.name), c.output) << c.name;
    table.close(1);
    EXPECT_EQ(open("A", 1, c.name), c.append) << c.name;
    table.close(1);
  }
  // The text after "com2:" reaches the host unchanged as the port's settings.
  EXPECT_EQ(disk.device_settings, "9600,N,8,1");
  EXPECT_EQ(disk.open_handles(), 0);
}

TEST_F(FileTableTest, MissingDeviceIsNoSuchUnit) {
  // The name is a known device, but the fake disk has no entry for it, so the open itself fails.
  EXPECT_EQ(open("O", 1, "LPT2:"), runtime::kDeviceUnavailable);
}

TEST_F(FileTableTest, DeviceLineEndsAndLeftOutBytes) {
  disk.devices[host::Device::kSerial1].character_device = true;
  disk.devices[host::Device::kConsole].character_device = true;
  disk.devices[host::Device::kPrinter1].character_device = true;
  table.open("A", 1, "COM1:");
  table.open("O", 2, "CONS:");
  table.open("O", 3, "LPT1:");
  for (int number : {1, 2, 3}) {
    // The literal is split because "b" is a hexadecimal digit and would otherwise be read as part
    // of the \x1a escape.
    write(number,
          "a\x1a"
          "b\xff");
    // Each line reaches the device before write line returns.
    EXPECT_FALSE(disk.devices[number == 1   ? host::Device::kSerial1
                              : number == 2 ? host::Device::kConsole
                                            : host::Device::kPrinter1]
                     .content.empty());
  }
  // The three devices differ: the serial port ends a line with CR alone, and the console also
  // leaves out the \xff byte. All three leave out the Ctrl-Z, which a disk file would keep.
  EXPECT_EQ(disk.devices[host::Device::kSerial1].content, "ab\xff\r");
  EXPECT_EQ(disk.devices[host::Device::kConsole].content, "ab\r\n");
  EXPECT_EQ(disk.devices[host::Device::kPrinter1].content, "ab\xff\r\n");
  EXPECT_EQ(error_of([&] { table.end_test(1); }), runtime::kBadFileMode);  // append is output
}

TEST_F(FileTableTest, TerminalIsBroughtUpToDateBeforeADeviceWritesToIt) {
  auto& console = disk.devices[host::Device::kConsole];
  console.character_device = true;
  console.terminal = true;
  table.open("O", 1, "CONS:");
  // Opening alone brings nothing up to date; the single line written does it once.
  EXPECT_EQ(screen.updates, 0);
  write(1, "x");
  EXPECT_EQ(screen.updates, 1);
}

TEST_F(FileTableTest, HostCharacterDevice) {
  disk.existing_directories.insert("C:\\DEV");
  // This device is found under an ordinary path, not a device name, so the table learns what it is
  // only from the opened file.
  auto& null_device = disk.add("C:\\DEV\\NULL");
  null_device.character_device = true;
  ASSERT_EQ(open("A", 1, "\\DEV\\NULL"), 0);
  EXPECT_EQ(error_of([&] { table.end_test(1); }), runtime::kBadFileMode);
  // Append on a regular file asks for the size to find its end; a device has no such position.
  EXPECT_EQ(std::count(disk.calls.begin(), disk.calls.end(), "size"), 0);
  write(1,
        "a\x1a"
        "b");
  EXPECT_EQ(null_device.content, "ab\r\n");
  table.close(1);
  ASSERT_EQ(open("I", 1, "\\DEV\\NULL"), 0);
  disk.calls.clear();
  null_device.content = "x\x1ay\r\n";
  std::string line;
  table.read_line(1, line);
  EXPECT_EQ(line, "x\x1ay");  // a Ctrl-Z is an ordinary byte on a device
  // Devices are read one byte at a time, since a larger read would ask for bytes beyond the line.
  EXPECT_EQ(disk.calls.front(), "read 1");
}

TEST_F(FileTableTest, DeviceRefusingRawModeIs57) {
  // Two different statuses, one on a named device and one on a path, must both come out as the
  // same error, and the handle opened before the refusal must be closed.
  disk.devices[host::Device::kSerial1].raw_status = DiskStatus::kHardwareFault;
  disk.existing_directories.insert("C:\\DEV");
  auto& tty = disk.add("C:\\DEV\\TTY");
  tty.character_device = true;
  tty.raw_status = DiskStatus::kOther;
  EXPECT_EQ(open("O", 1, "COM1:"), runtime::kDeviceIoError);
  EXPECT_EQ(open("O", 1, "\\DEV\\TTY"), runtime::kDeviceIoError);
  EXPECT_FALSE(table.is_open(1));
  EXPECT_EQ(disk.open_handles(), 0);
}

TEST_F(FileTableTest, FullDeviceDiscardsTheFile) {
  disk.devices[host::Device::kPrinter1].character_device = true;
  disk.devices[host::Device::kPrinter1].write_status = DiskStatus::kDiskFull;
  table.open("O", 3, "LPT1:");
  // The line goes straight to the device, so the write itself meets the error, and as with a full
  // disk the number is freed at once.
  EXPECT_EQ(write(3, "x"), runtime::kDiskFull);
  EXPECT_FALSE(table.is_open(3));
  EXPECT_EQ(disk.open_handles(), 0);
}

// A group's lines reach the disk as one whole write when it ends, after what
// the buffer held before it; nothing of it before.
TEST_F(FileTableTest, AGroupIsHandedOverAsOneWholeWrite) {
  disk.add("C:\\OUT.TXT", "old\r\n");
  ASSERT_EQ(open("A", 2, "OUT.TXT"), 0);
  // 8 bytes with the line end, still in the buffer when the group begins. They have to go out
  // ahead of the group to keep the order of the lines.
  write(2, "before");
  disk.calls.clear();
  table.begin_group(2);
  // Outside a group these 2000 bytes would have caused three hand-overs of 512.
  for (int i = 0; i < 20; ++i) write(2, std::string(98, 'g'));  // 2000 bytes
  EXPECT_EQ(disk.calls, (std::vector<std::string>{"write 8"})) << "the buffer, then nothing";
  EXPECT_EQ(disk.file("C:\\OUT.TXT").content, "old\r\nbefore\r\n");
  table.end_group(2);
  EXPECT_EQ(disk.calls, (std::vector<std::string>{"write 8", "write whole 2000"}));
  table.close(2);
  EXPECT_EQ(disk.file("C:\\OUT.TXT").content.size(), 13u + 2000u);
}

// A group dropped, or still open at close, never reaches the file, and after
// a dropped one nothing more does (14); one that does not fit on the disk
// leaves the file as it was and ends it (61).
TEST_F(FileTableTest, AGroupThatIsNotWholeLeavesTheFileAsItWas) {
  disk.add("C:\\OUT.TXT", "old\r\n");
  ASSERT_EQ(open("A", 2, "OUT.TXT"), 0);
  table.begin_group(2);
  write(2, "dropped");
  table.drop_group(2);
  EXPECT_EQ(error_of([&] { table.begin_group(2); }), runtime::kOutOfStringSpace);
  EXPECT_EQ(write(2, "after the gap"), runtime::kOutOfStringSpace);
  EXPECT_EQ(error_of([&] { table.end_group(2); }), runtime::kOutOfStringSpace);
  // Close reports no error, since the refused lines were already reported one by one.
  EXPECT_EQ(close(2), 0);
  EXPECT_EQ(disk.file("C:\\OUT.TXT").content, "old\r\n");
  // Opening the file anew lifts the refusal that the dropped group left behind.
  ASSERT_EQ(open("A", 2, "OUT.TXT"), 0);
  table.begin_group(2);
  write(2, "never ended");
  EXPECT_EQ(close(2), 0);
  EXPECT_EQ(disk.file("C:\\OUT.TXT").content, "old\r\n");

  // The 5 old bytes and the group's 150 exceed 100. An ordinary hand-over would leave the part
  // that fits; a whole write leaves nothing of it.
  disk.capacity = 100;
  ASSERT_EQ(open("A", 2, "OUT.TXT"), 0);
  table.begin_group(2);
  for (int i = 0; i < 3; ++i) write(2, std::string(48, 'f'));  // 150 bytes
  EXPECT_EQ(error_of([&] { table.end_group(2); }), runtime::kDiskFull);
  EXPECT_FALSE(table.is_open(2));
  EXPECT_EQ(disk.file("C:\\OUT.TXT").content, "old\r\n");
}

// A group larger than its room goes out as a run of whole writes, each as
// large as the room: what the file table may hold is what the caller's own
// copy of the lines leaves of kPostMemory, and never less than
// kLeastGroupRoom. Bytes handed over at once that are more than the room go
// out as they are.
struct GroupRoomCase {
  const char* name;
  // Bytes of kPostMemory the caller already uses, given to begin_group; the rest is the group's
  // room.
  std::size_t held_elsewhere;
  std::size_t line_bytes;  // with the line end
  int lines;
  bool as_one_run;  // the lines handed over together
  std::vector<std::string> writes;
  // Lets the test framework print a case by its name instead of its raw bytes.
  friend void PrintTo(const GroupRoomCase& room, std::ostream* out) { *out << room.name; }
};

class GroupRoom : public FileTableTest, public ::testing::WithParamInterface<GroupRoomCase> {};

TEST_P(GroupRoom, AGroupTooBigToHoldGoesOutInWritesAsLargeAsItsRoom) {
  const GroupRoomCase& room = GetParam();
  disk.add("C:\\OUT.TXT", "old\r\n");
  ASSERT_EQ(open("A", 2, "OUT.TXT"), 0);
  disk.calls.clear();
  table.begin_group(2, room.held_elsewhere);
  std::string expected = "old\r\n";
  // line_bytes counts the CR LF, so two bytes fewer are filled.
  const std::string line = std::string(room.line_bytes - 2, 'r') + "\r\n";
  std::string run;
  for (int index = 0; index < room.lines; ++index) run += line;
  if (room.as_one_run) {
    table.write_lines(2, run);
  } else {
    // The line end is taken off again because write adds its own; write_lines above takes the run
    // with its line ends in place.
    for (int index = 0; index < room.lines; ++index) write(2, line.substr(0, line.size() - 2));
  }
  table.end_group(2);
  std::vector<std::string> writes;
  for (const std::string& call : disk.calls) {
    // Leaves out the seeks but matches plain writes as well as whole ones, so a part sent through
    // the ordinary buffer would show up in the comparison.
    if (call.starts_with("write")) writes.push_back(call);
  }
  EXPECT_EQ(writes, room.writes);
  table.close(2);
  EXPECT_EQ(disk.file("C:\\OUT.TXT").content, expected + run);
}

// In the first case the room is 300,000, so ten lines of 100,000 go out as three full parts and
// one of 100,000. In the second the caller leaves nothing, and the least room takes four of the
// five lines of 65,536. The third hands over 400,000 at once, which is not split to fit 300,000.
// The last leaves all of kPostMemory to the group, and its 4,000,000 bytes stay together.
INSTANTIATE_TEST_SUITE_P(
    Rooms, GroupRoom,
    ::testing::Values(
        GroupRoomCase{"WhatTheCallerLeaves",
                      kPostMemory - 300'000,
                      100'000,
                      10,
                      false,
                      {"write whole 300000", "write whole 300000", "write whole 300000",
                       "write whole 100000"}},
        GroupRoomCase{"AtLeastTheLeastRoom",
                      kPostMemory,
                      65'536,
                      5,
                      false,
                      {"write whole " + std::to_string(kLeastGroupRoom), "write whole 65536"}},
        GroupRoomCase{"MoreThanTheRoomAtOnce",
                      kPostMemory - 300'000,
                      100'000,
                      4,
                      true,
                      {"write whole 400000"}},
        GroupRoomCase{"AllOfItInOneWrite", 0, 100'000, 40, false, {"write whole 4000000"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A group too big to hold whose rest cannot follow the parts that went out
// (a later part fails to go, its last part fails, or the group is dropped as
// not whole) is cut off again where it began, and the file takes nothing
// more: it holds its old bytes and the group before, and every later line
// and group fails with the same error.
enum class RestOfGroup { kAPartFails, kTheLastPartFails, kDropped };

class GroupRest : public ::testing::TestWithParam<RestOfGroup> {};

TEST_P(GroupRest, ThatCannotFollowItsPartsCutsThemOffAndEndsTheFile) {
  fakes::FakeDisk disk;
  RecordingScreen screen;
  FileTable table{disk, screen};
  disk.add("C:\\OUT.TXT", "old\r\n");
  table.open("A", 2, "OUT.TXT");
  // A complete group goes first, so the test can tell a cut back to the start of the failed group
  // from a cut back to the file's length at opening.
  table.begin_group(2);
  table.write_line(2, "a whole group");
  table.end_group(2);
  const std::string kept = "old\r\na whole group\r\n";
  fakes::FakeDisk::File& output = disk.file("C:\\OUT.TXT");

  table.begin_group(2, kPostMemory - 300'000);
  const std::string line(99'998, 'p');
  // Each line is 100,000 bytes with its end and the room is 300,000, so the fourth line pushes the
  // first three out and is itself held.
  for (int index = 0; index < 4; ++index) table.write_line(2, line);
  ASSERT_EQ(output.content.size(), kept.size() + 300'000) << "the first part went out";
  // Stands for the dropped case, where no call fails with an error of its own; the other two cases
  // replace it with the disk's error.
  int error = runtime::kOutOfStringSpace;
  switch (GetParam()) {
    case RestOfGroup::kAPartFails:
      output.write_status = DiskStatus::kWriteFault;
      // With the fourth line held, these two fill the room to 300,000 without touching the disk.
      // The next one forces out the second part and meets the fault.
      table.write_line(2, line);
      table.write_line(2, line);
      error = error_of([&] { table.write_line(2, line); });  // the second part
      // The disk works again from here, so the failures that follow come from what the table
      // remembers and not from the disk.
      output.write_status = DiskStatus::kOk;
      EXPECT_EQ(error_of([&] { table.write_line(2, line); }), error) << "the rest goes";
      EXPECT_EQ(error_of([&] { table.end_group(2); }), error);
      break;
    case RestOfGroup::kTheLastPartFails:
      output.write_status = DiskStatus::kWriteFault;
      error = error_of([&] { table.end_group(2); });
      output.write_status = DiskStatus::kOk;
      break;
    case RestOfGroup::kDropped:
      table.drop_group(2);
      break;
  }
  // Without this, an error of 0 would let the comparisons below pass on a table that reports
  // nothing.
  EXPECT_NE(error, 0);
  // Checked before close, so the cut must already have happened when the group failed or was
  // dropped.
  EXPECT_EQ(output.content, kept);
  EXPECT_EQ(error_of([&] { table.begin_group(2); }), error);
  EXPECT_EQ(error_of([&] { table.write_line(2, "later"); }), error);
  EXPECT_EQ(error_of([&] { table.close(2); }), 0);
  EXPECT_EQ(disk.file("C:\\OUT.TXT").content, kept);
}

INSTANTIATE_TEST_SUITE_P(Ways, GroupRest,
                         ::testing::Values(RestOfGroup::kAPartFails, RestOfGroup::kTheLastPartFails,
                                           RestOfGroup::kDropped),
                         [](const auto& info) {
                           // The names become part of the test names, which may not hold spaces or
                           // punctuation. kDropped leaves the switch for the last return, so the
                           // lambda returns on every path.
                           switch (info.param) {
                             case RestOfGroup::kAPartFails:
                               return "APartFails";
                             case RestOfGroup::kTheLastPartFails:
                               return "TheLastPartFails";
                             case RestOfGroup::kDropped:
                               break;
                           }
                           return "Dropped";
                         });

// A device takes each line of a group as it is written.
TEST_F(FileTableTest, ADeviceGetsAGroupLineByLine) {
  // Naming the entry creates it; without one the console would count as missing and could not be
  // opened.
  disk.devices[host::Device::kConsole];
  ASSERT_EQ(open("O", 2, "CONS:"), 0);
  table.begin_group(2);
  write(2, "one");
  EXPECT_EQ(disk.devices[host::Device::kConsole].content, "one\r\n");
  table.end_group(2);
  table.close(2);
}

// Files opened for output or append are locked before their append position
// is found; input files and devices never are, and a file held elsewhere
// (the wait interrupted) fails with 70.
TEST_F(FileTableTest, OutputFilesAreLockedBeforeTheAppendPosition) {
  disk.add("C:\\IN.TXT");
  disk.add("C:\\OUT.TXT", "old");
  disk.add("C:\\HELD.TXT");
  disk.devices[host::Device::kConsole];
  ASSERT_EQ(open("I", 1, "IN.TXT"), 0);
  ASSERT_EQ(open("O", 3, "CONS:"), 0);
  EXPECT_TRUE(disk.locked.empty());
  disk.calls.clear();
  ASSERT_EQ(open("A", 2, "OUT.TXT"), 0);
  // The lock comes before the size, so no other holder of the lock can add to the file between
  // finding its end and writing there. The file's last 128 bytes are then read: the first read
  // gives 3, the second asks for the other 125 and gets none, and writing starts at 3.
  EXPECT_EQ(disk.calls, (std::vector<std::string>{"open C:\\OUT.TXT rw", "lock", "size", "seek 0",
                                                  "read 128", "read 125", "seek 3"}));
  disk.locked_elsewhere.insert("C:\\HELD.TXT");
  EXPECT_EQ(open("O", 4, "HELD.TXT"), runtime::kPermissionDenied);
  // The list records the attempt on the held file too, though it failed.
  EXPECT_EQ(disk.locked, (std::vector<std::string>{"C:\\OUT.TXT", "C:\\HELD.TXT"}));
  // Numbers 1, 2 and 3 stay open; the refused open has given its handle back.
  EXPECT_EQ(disk.open_handles(), 3);
}

}  // namespace
}  // namespace kelpix::files
