// The file table over the real disk, in temporary directories.
#include "host/posix/posix_disk.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/posix/posix_process.h"
#include "posix_disk_fixture.h"

namespace kelpix::files {
namespace {

TEST_F(PosixDiskTest, CreatesUnderTheNameAsWrittenCutBy83) {
  ASSERT_EQ(open("O", 1, name("posts.txt")), 0);
  ASSERT_EQ(open("O", 2, name("README.TEXT")), 0);
  ASSERT_EQ(open("A", 3, name("activitylogbook")), 0);
  table.write_line(1, "p");
  table.close_all();
  EXPECT_EQ(slurp(directory / "posts.txt"), "p\r\n");
  EXPECT_TRUE(fs::exists(directory / "README.TEX"));
  EXPECT_TRUE(fs::exists(directory / "activity.log"));
  EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 3);
}

TEST_F(PosixDiskTest, OutputReplacesAndAppendExtends) {
  spit(directory / "out.txt", "old old old\r\n");
  spit(directory / "log.txt", "one\r\n\x1a");
  ASSERT_EQ(open("O", 1, name("OUT.TXT")), 0);
  ASSERT_EQ(open("A", 2, name("LOG.TXT")), 0);
  table.write_line(1, "new");
  table.write_line(2, "two");
  table.close_all();
  EXPECT_EQ(slurp(directory / "out.txt"), "new\r\n");
  EXPECT_EQ(slurp(directory / "log.txt"), "one\r\ntwo\r\n");
}

TEST_F(PosixDiskTest, LargeFilesRoundTripThroughTheBlocks) {
  std::string content;
  std::vector<std::string> lines;
  for (int i = 0; i < 40000; ++i) {
    lines.push_back(std::string(static_cast<std::size_t>(i % 97), static_cast<char>('a' + i % 26)) +
                    std::to_string(i));
    content += lines.back() + "\r\n";
  }
  ASSERT_EQ(open("O", 1, name("big.txt")), 0);
  for (const std::string& line : lines) table.write_line(1, line);
  table.close(1);
  EXPECT_EQ(slurp(directory / "big.txt"), content);
  ASSERT_EQ(open("I", 1, name("big.txt")), 0);
  EXPECT_EQ(read_all(1), lines);
}

TEST_F(PosixDiskTest, DataAppendedAfterTheEndIsStillSeen) {
  spit(directory / "grow.txt", "a\r\n");
  host::DiskName grow{"C:" + directory.string() + "/GROW.TXT", "grow.txt"};
  const host::Opened opened = disk.open(grow, host::Access::kRead);
  ASSERT_EQ(opened.status, host::DiskStatus::kOk);
  std::array<char, 512> buffer;
  std::size_t got = 0;
  ASSERT_EQ(disk.read(opened.file, buffer, got), host::DiskStatus::kOk);
  EXPECT_EQ(got, 3u);
  ASSERT_EQ(disk.read(opened.file, buffer, got), host::DiskStatus::kOk);
  EXPECT_EQ(got, 0u);
  std::ofstream(directory / "grow.txt", std::ios::app) << "b\r\n";
  ASSERT_EQ(disk.read(opened.file, buffer, got), host::DiskStatus::kOk);
  EXPECT_EQ(std::string(buffer.data(), got), "b\r\n");
  disk.close(opened.file);
}

// Lent bytes are the file's bytes in order, across blocks and at the short
// end, and the end is read again so that data appended later are seen.
TEST_F(PosixDiskTest, LentBytesAreTheFileAndAppendedDataAreSeen) {
  std::string content;
  for (int i = 0; content.size() < 200000; ++i) content += std::to_string(i * 7919) + "\r\n";
  spit(directory / "lent.txt", content);
  host::DiskName lent{"C:" + directory.string() + "/LENT.TXT", "lent.txt"};
  const host::Opened opened = disk.open(lent, host::Access::kRead);
  ASSERT_EQ(opened.status, host::DiskStatus::kOk);
  std::array<char, 512> spare;
  std::span<const char> bytes;
  std::string read_back;
  do {
    ASSERT_EQ(disk.read_lent(opened.file, spare, bytes), host::DiskStatus::kOk);
    ASSERT_LE(bytes.size(), spare.size());
    read_back.append(bytes.data(), bytes.size());
  } while (!bytes.empty());
  EXPECT_EQ(read_back, content);
  std::ofstream(directory / "lent.txt", std::ios::app) << "more\r\n";
  ASSERT_EQ(disk.read_lent(opened.file, spare, bytes), host::DiskStatus::kOk);
  EXPECT_EQ(std::string(bytes.data(), bytes.size()), "more\r\n");
  disk.close(opened.file);
}

TEST_F(PosixDiskTest, AFileOpenTwiceByNameAndByIdentity) {
  spit(directory / "log.txt", "x\r\n");
  fs::create_symlink(directory / "log.txt", directory / "link.txt");
  fs::create_hard_link(directory / "log.txt", directory / "hard.txt");
  fs::current_path(directory);
  ASSERT_EQ(open("I", 1, "log.txt"), 0);
  EXPECT_EQ(open("O", 2, ".\\LOG.TXT"), runtime::kFileAlreadyOpen);
  EXPECT_EQ(open("A", 2, name("log.txt")), runtime::kFileAlreadyOpen);
  EXPECT_EQ(open("O", 2, "C:" + directory.string() + "\\LOG.TXT"), runtime::kFileAlreadyOpen);
  EXPECT_EQ(open("O", 2, "link.txt"), runtime::kFileAlreadyOpen);
  EXPECT_EQ(open("A", 2, "hard.txt"), runtime::kFileAlreadyOpen);
  EXPECT_EQ(slurp(directory / "log.txt"), "x\r\n");
  EXPECT_EQ(open("O", 2, "other.txt"), 0);
}

// Which file a name finds, and which file is open: the same for a link, a
// stream and a regular file alike, and another for another file.
TEST_F(PosixDiskTest, OneFileHasOneIdentityHoweverItIsNamedOrOpened) {
  const auto disk_name = [this](const std::string& file) {
    return host::DiskName{"C:" + directory.string() + "/" + file, file};
  };
  spit(directory / "same.txt", "same\r\n");
  spit(directory / "other.txt", "other\r\n");
  fs::create_symlink(directory / "same.txt", directory / "link.txt");
  ASSERT_EQ(::mkfifo((directory / "pipe").c_str(), 0600), 0);
  const int writer = ::open((directory / "pipe").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);

  const std::optional<host::FileIdentity> same = disk.identify(disk_name("same.txt"));
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(disk.identify(disk_name("link.txt")), same);
  EXPECT_NE(disk.identify(disk_name("other.txt")), same);
  EXPECT_EQ(disk.identify(disk_name("missing.txt")), std::nullopt);

  for (const char* file : {"same.txt", "link.txt", "pipe"}) {
    SCOPED_TRACE(file);
    const host::Opened opened = disk.open(disk_name(file), host::Access::kRead);
    ASSERT_EQ(opened.status, host::DiskStatus::kOk);
    const std::optional<host::FileIdentity> identity = disk.identity(opened.file);
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(identity, disk.identify(disk_name(file)));
    EXPECT_EQ(identity == same, std::string_view(file) != "pipe");
    disk.close(opened.file);
  }
  ::close(writer);
}

TEST_F(PosixDiskTest, CharacterDevicesAndTheNullDevice) {
  ASSERT_EQ(open("O", 1, "C:/dev/null"), 0);
  table.write_line(1, "gone");
  EXPECT_EQ(error_of([&] { table.end_test(1); }), runtime::kBadFileMode);
  ASSERT_EQ(open("A", 2, name("NUL")), 0);  // NUL in any directory, no file made
  ASSERT_EQ(open("I", 3, name("nul.txt")), 0);
  EXPECT_EQ(table.end_test(3), -1);
  table.write_line(2, "gone");
  table.close_all();
  EXPECT_FALSE(fs::exists(directory / "NUL"));
  EXPECT_FALSE(fs::exists(directory / "nul.txt"));
}

TEST_F(PosixDiskTest, FullDeviceIsAFullDisk) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  ASSERT_EQ(open("O", 1, "C:\\DEV\\FULL"), 0);
  EXPECT_EQ(error_of([&] { table.write_line(1, "x"); }), runtime::kDiskFull);
  EXPECT_FALSE(table.is_open(1));
}

// The write-behind buffer of the disk holds output back; a disk that fills
// up meanwhile still surfaces as 61 when it is flushed, at close at the latest.
TEST_F(PosixDiskTest, FullDiskBehindTheWriteBufferSurfacesAtClose) {
  const std::string file_name = name("full.txt");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(100);
    host::PosixDisk own_disk;
    FileTable files(own_disk, screen);
    files.open("O", 1, file_name);
    int failed_writes = 0;
    for (int i = 0; i < 40; ++i) {
      if (error_of([&] { files.write_line(1, std::string(48, 'x')); }) != 0) ++failed_writes;
    }
    const int closed = error_of([&] { files.close(1); });
    ::_exit(failed_writes == 0 && closed == runtime::kDiskFull && !files.is_open(1) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(fs::file_size(directory / "full.txt"), 1000u);
}

TEST_F(PosixDiskTest, MissingDeviceIsUnavailable) {
  if (fs::exists("/dev/lp2")) GTEST_SKIP() << "this host has a third printer";
  EXPECT_EQ(open("O", 1, "LPT3:"), runtime::kDeviceUnavailable);
}

// Runs `check` as an unprivileged user (root ignores permission bits);
// returns false when that cannot be arranged.
bool run_unprivileged(const std::function<int()>& check, int& result) {
  if (::geteuid() != 0) {
    result = check();
    return true;
  }
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) return false;
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(200);
    ::_exit(check());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 200) return false;
  result = WEXITSTATUS(status);
  return true;
}

struct ModeOpen {
  const char* mode;
  int error;
};

// Gives `path` only `permissions`, then opens it (as `file_name`) in each
// mode in turn as an unprivileged user, closing it again each time: whether
// every open gave its error, or nothing when no such user can be had.
std::optional<bool> opens_as_unprivileged(const fs::path& path, const std::string& file_name,
                                          fs::perms permissions, ScreenDevice& screen,
                                          const std::vector<ModeOpen>& opens) {
  fs::permissions(path.parent_path(), fs::perms::all);
  fs::permissions(path, permissions);
  int result = 0;
  const bool ran = run_unprivileged(
      [&] {
        host::PosixDisk own_disk;
        FileTable files(own_disk, screen);
        // One bit per open that behaves, as the exit status.
        int behaved = 0;
        for (std::size_t i = 0; i < opens.size(); ++i) {
          if (error_of([&] { files.open(opens[i].mode, 1, file_name); }) == opens[i].error) {
            behaved |= 1 << i;
          }
          files.close(1);
        }
        return behaved;
      },
      result);
  if (!ran) return std::nullopt;
  return result == (1 << opens.size()) - 1;
}

TEST_F(PosixDiskTest, ReadOnlyFileOpensForInputOnly) {
  spit(directory / "ro.txt", "ro\r\n");
  const std::optional<bool> behaved =
      opens_as_unprivileged(directory / "ro.txt", name("ro.txt"),
                            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                            screen, {{"I", 0}, {"O", 75}, {"A", 75}});
  if (!behaved) GTEST_SKIP() << "cannot run as an unprivileged user here";
  EXPECT_TRUE(*behaved);
  EXPECT_EQ(slurp(directory / "ro.txt"), "ro\r\n");
}

TEST_F(PosixDiskTest, WriteOnlyFileOpensForOutputOnly) {
  spit(directory / "wo.txt", "wo\r\n");
  const std::optional<bool> behaved = opens_as_unprivileged(
      directory / "wo.txt", name("wo.txt"),
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write, screen,
      {{"I", 75}, {"A", 75}, {"O", 0}});
  if (!behaved) GTEST_SKIP() << "cannot run as an unprivileged user here";
  EXPECT_TRUE(*behaved);
  EXPECT_EQ(fs::file_size(directory / "wo.txt"), 0u);  // output emptied it
}

// A folder that the user may not search (or not even read) is refused, not
// missing: the file in it, and any folder below it, are there but cannot be
// reached (75, not 76 or 53). Only a user without root's privileges can see it.
TEST_F(PosixDiskTest, AFolderThatCannotBeSearchedIsRefusedNotMissing) {
  fs::create_directories(directory / "locked" / "sub");
  spit(directory / "locked" / "log.txt", "a\r\n");
  spit(directory / "locked" / "sub" / "log.txt", "a\r\n");
  fs::permissions(directory, fs::perms::all);
  fs::permissions(directory / "locked" / "sub", fs::perms::all);
  const struct {
    const char* name;
    fs::perms locked;
    const char* file;
  } cases[] = {
      {"readable, not searchable: its file", fs::perms::owner_read | fs::perms::others_read,
       "locked/log.txt"},
      {"readable, not searchable: a folder in it", fs::perms::owner_read | fs::perms::others_read,
       "locked/sub/log.txt"},
      {"neither: its file", fs::perms::none, "locked/log.txt"},
      {"neither: a folder in it", fs::perms::none, "locked/sub/log.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::permissions(directory / "locked", c.locked);
    const std::string file_name = name(c.file);
    int error = -1;
    const bool ran = run_unprivileged(
        [&] {
          host::PosixDisk own_disk;
          FileTable files(own_disk, screen);
          return error_of([&] { files.open("I", 1, file_name); });
        },
        error);
    fs::permissions(directory / "locked", fs::perms::all);
    if (!ran) GTEST_SKIP() << "cannot run as an unprivileged user here";
    EXPECT_EQ(error, runtime::kPathFileAccessError);
  }
}

// A file that refuses writes (EPERM: here a memory file sealed against
// writing) is a refused write, not a full disk (75, not 61), whichever way
// the bytes go; the file keeps what it held.
TEST_F(PosixDiskTest, AWriteRefusedIsNotAFullDisk) {
  const int sealed = ::memfd_create("sealed", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  ASSERT_GE(sealed, 0);
  ASSERT_EQ(::write(sealed, "old\r\n", 5), 5);
  ASSERT_EQ(::fcntl(sealed, F_ADD_SEALS, F_SEAL_WRITE), 0);
  const std::string file_name = "C:/proc/self/fd/" + std::to_string(sealed);
  const struct {
    const char* name;
    std::function<int(FileTable&)> write;
  } ways[] = {
      {"a line", [](FileTable& files) { return error_of([&] { files.write_line(2, "new"); }); }},
      {"a post",
       [](FileTable& files) {
         return error_of([&] {
           files.begin_group(2);
           files.write_line(2, "new");
           files.end_group(2);
         });
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    FileTable files(disk, screen);
    ASSERT_EQ(error_of([&] { files.open("A", 2, file_name); }), 0);
    int error = way.write(files);
    if (error == 0) error = error_of([&] { files.close(2); });
    EXPECT_EQ(error, runtime::kPathFileAccessError);
  }
  char held[16] = {};
  EXPECT_EQ(::pread(sealed, held, sizeof held, 0), 5);
  EXPECT_EQ(std::string(held), "old\r\n");
  ::close(sealed);
}

// A figure of the process's own count of its input and output so far:
// "wchar:" the bytes handed to write calls, "syscw:" the write calls.
std::uint64_t process_io(std::string_view figure) {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == figure) return value;
  }
  return 0;
}

// The write-behind gathers the 512-byte hand-overs into larger writes: each
// byte goes to the system once, and what waits stays bounded, so the file
// grows while it is written.
TEST_F(PosixDiskTest, WriteBehindHandsEachByteOverOnceAndStaysBounded) {
  if (!fs::exists("/proc/self/io")) GTEST_SKIP() << "no count of written bytes here";
  ASSERT_EQ(open("O", 1, name("big.txt")), 0);
  const std::string line(510, 'w');  // 512 bytes with its line end
  constexpr std::uint64_t kLines = 8192;
  const std::uint64_t before = process_io("wchar:");
  for (std::uint64_t index = 1; index <= kLines; ++index) {
    ASSERT_EQ(write(1, line), 0);
    if (index % 1024 == 0) {
      EXPECT_GE(fs::file_size(directory / "big.txt") + 128 * 1024, index * 512)
          << "what waits is bounded";
    }
  }
  ASSERT_EQ(close(1), 0);
  const std::uint64_t handed = process_io("wchar:") - before;
  EXPECT_GE(handed, kLines * 512);
  EXPECT_LT(handed, kLines * 512 + 64 * 1024) << "no byte is written twice";
  EXPECT_EQ(fs::file_size(directory / "big.txt"), kLines * 512);
}

// Runs `work` in a child process and gives its exit status (-1: it did not
// exit normally).
int in_child(const std::function<int()>& work) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) ::_exit(work());
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A whole write that cannot be stored leaves the file as it was: here the
// file may not grow past 1000 bytes. The disk holds the second group with
// the first, so the failure comes at close (or at the second group, when the
// first has outlived its time by then).
TEST_F(PosixDiskTest, AWholeWriteIsKeptWholeOrNotAtAll) {
  const std::string file_name = name("whole.txt");
  const int status = in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 100;
    host::PosixDisk own_disk;
    FileTable files(own_disk, screen);
    files.open("O", 2, file_name);
    const auto group = [&](char letter) {
      return error_of([&] {
        files.begin_group(2);
        for (int line = 0; line < 20; ++line) files.write_line(2, std::string(28, letter));
        files.end_group(2);
      });
    };
    const int first = group('a');   // 600 bytes
    const int second = group('b');  // 600 more: past the limit
    const int closed = second == 0 ? error_of([&] { files.close(2); }) : runtime::kDiskFull;
    return first == 0 && closed == runtime::kDiskFull && !files.is_open(2) ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  std::string first;
  for (int line = 0; line < 20; ++line) first += std::string(28, 'a') + "\r\n";
  EXPECT_EQ(slurp(directory / "whole.txt"), first);
}

// ---- Whole writes, held and handed over together ---------------------------

// The sanitizers probe memory with writes to a pipe of their own, so the
// process's count of its write calls is the disk's alone only without them.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kWriteCallsCounted = false;
#elif defined(__has_feature)
constexpr bool kWriteCallsCounted =
    !__has_feature(address_sanitizer) && !__has_feature(undefined_behavior_sanitizer);
#else
constexpr bool kWriteCallsCounted = true;
#endif

// A post of `bytes` bytes: `letter` repeated, then its line end.
std::string post(char letter, std::size_t bytes = 1000) {
  return std::string(bytes - 2, letter) + "\r\n";
}

class WholeWrites : public PosixDiskTest {
 protected:
  host::DiskName disk_name(const std::string& file) const {
    return {"C:" + directory.string() + "/" + file, file};
  }
  // A new file of the test's directory, opened by `on`.
  host::HostFile created(host::Disk& on, const std::string& file,
                         host::Access access = host::Access::kWrite) const {
    EXPECT_EQ(on.create(disk_name(file)), host::DiskStatus::kOk);
    const host::Opened opened = on.open(disk_name(file), access);
    EXPECT_EQ(opened.status, host::DiskStatus::kOk);
    return opened.file;
  }
  // The file's length as another program sees it, once `by` (the fixture's
  // disk unless given) has finished what it handed over.
  std::uint64_t on_disk(host::PosixDisk& by, const std::string& file) const {
    by.wait_for_hand_overs();
    return fs::file_size(directory / file);
  }
  std::uint64_t on_disk(const std::string& file) { return on_disk(disk, file); }
  // Reads a block of a file on `on` (from `at`), which is where the disk
  // looks at the age of what every file holds.
  static void read_a_block(host::Disk& on, host::HostFile file, std::uint64_t at) {
    char spare[512];
    std::span<const char> bytes;
    on.seek(file, at);
    on.read_lent(file, spare, bytes);
  }
};

// Posts gather until the next would not fit a block of 64 KiB (65 posts of
// 1000 bytes), then go to the system as one write; a whole write of 64 KiB
// or more goes on its own, after the held ones. (The test lets the thread
// finish each write before the next post comes: while it still writes, the
// run holds on to more, which AtALaterBatch below meets.)
TEST_F(WholeWrites, AreHandedOverAsOneWritePerBlock) {
  if (!fs::exists("/proc/self/io")) GTEST_SKIP() << "no count of write calls here";
  const host::HostFile file = created(disk, "POSTS.TXT");
  std::string expected;
  std::uint64_t hand_overs = 0;
  std::uint64_t seen = 0;
  std::uint64_t before = process_io("syscw:");
  for (int index = 0; index < 200; ++index) {
    expected += post(static_cast<char>('a' + index % 26));
    ASSERT_EQ(disk.write_whole(file, post(static_cast<char>('a' + index % 26))),
              host::DiskStatus::kOk);
    disk.wait_for_hand_overs();
    // Looked at once the system has what was handed over: a write under way
    // may be seen part done.
    const std::uint64_t length = on_disk("POSTS.TXT");
    ASSERT_EQ(length % 1000, 0u) << "whole posts only";
    if (length != seen) ++hand_overs;
    seen = length;
  }
  const std::uint64_t writes = process_io("syscw:") - before;
  EXPECT_GE(hand_overs, 3u);
  EXPECT_LE(hand_overs, 6u) << "one for 65 posts, one more where a batch outlived its time";
  if (kWriteCallsCounted) {
    EXPECT_EQ(writes, hand_overs) << "each hand-over is one write";
  }
  EXPECT_GE(on_disk("POSTS.TXT"), 200'000u - 65'000u) << "at most a block waits";

  const std::string large = post('L', 100'000);
  expected += large;
  before = process_io("syscw:");
  ASSERT_EQ(disk.write_whole(file, large), host::DiskStatus::kOk);
  // The large one waits for the thread to finish the held posts (or for its
  // time, or the close), then goes on its own.
  ASSERT_EQ(disk.close(file), host::DiskStatus::kOk);
  if (kWriteCallsCounted) {
    EXPECT_EQ(process_io("syscw:") - before, 2u) << "the held posts, then the large one";
  }
  EXPECT_EQ(on_disk("POSTS.TXT"), 300'000u);
  EXPECT_EQ(slurp(directory / "POSTS.TXT"), expected);
}

// A resumed run records its work once the posts before it are kept: the
// held whole writes and the write-behind go to the system at once, and the
// file stays open for more.
TEST_F(WholeWrites, AreKeptOnTheDiskWhileTheFileStaysOpen) {
  const host::HostFile file = created(disk, "POSTS.TXT", host::Access::kReadWrite);
  ASSERT_EQ(disk.write_whole(file, post('a')), host::DiskStatus::kOk);
  EXPECT_EQ(fs::file_size(directory / "POSTS.TXT"), 0u) << "held";
  ASSERT_EQ(disk.keep_on_the_disk(file), host::DiskStatus::kOk);
  EXPECT_EQ(slurp(directory / "POSTS.TXT"), post('a'))
      << "with the system, without waiting for a hand-over";
  ASSERT_EQ(disk.write(file, post('b')), host::DiskStatus::kOk);
  ASSERT_EQ(disk.keep_on_the_disk(file), host::DiskStatus::kOk);
  EXPECT_EQ(slurp(directory / "POSTS.TXT"), post('a') + post('b')) << "the write-behind too";
  ASSERT_EQ(disk.write_whole(file, post('c')), host::DiskStatus::kOk);
  ASSERT_EQ(disk.close(file), host::DiskStatus::kOk);
  EXPECT_EQ(slurp(directory / "POSTS.TXT"), post('a') + post('b') + post('c'));
}

// Posts that have waited 40 ms go out at the next whole write, or at the
// next block read of any file, while the run reads on.
TEST_F(WholeWrites, GoOutOnceTheyHaveWaitedTheirTime) {
  spit(directory / "LOG.TXT", std::string(200'000, 'l'));
  const host::HostFile file = created(disk, "POSTS.TXT");
  const host::Opened log = disk.open(disk_name("LOG.TXT"), host::Access::kRead);
  ASSERT_EQ(log.status, host::DiskStatus::kOk);
  const auto wait = [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };

  ASSERT_EQ(disk.write_whole(file, post('a')), host::DiskStatus::kOk);
  EXPECT_EQ(on_disk("POSTS.TXT"), 0u) << "held";
  wait();
  EXPECT_EQ(on_disk("POSTS.TXT"), 0u) << "nothing used the disk";
  read_a_block(disk, log.file, 0);
  EXPECT_EQ(on_disk("POSTS.TXT"), 1000u) << "a block read of another file hands it over";

  ASSERT_EQ(disk.write_whole(file, post('b')), host::DiskStatus::kOk);
  wait();
  std::span<const char> bytes;
  host::DiskStatus status = host::DiskStatus::kOther;
  ASSERT_TRUE(disk.lend_from_block(log.file, 512, bytes, status));
  EXPECT_EQ(on_disk("POSTS.TXT"), 1000u) << "bytes from the block already read look at nothing";
  disk.seek(log.file, 100'000);
  ASSERT_TRUE(disk.lend_from_block(log.file, 512, bytes, status));
  EXPECT_EQ(on_disk("POSTS.TXT"), 2000u) << "a block lent hands it over";

  ASSERT_EQ(disk.write_whole(file, post('c')), host::DiskStatus::kOk);
  wait();
  ASSERT_EQ(disk.write_whole(file, post('d')), host::DiskStatus::kOk);
  EXPECT_EQ(on_disk("POSTS.TXT"), 4000u) << "the next whole write goes with it";
  disk.close(log.file);
  ASSERT_EQ(disk.close(file), host::DiskStatus::kOk);
  EXPECT_EQ(slurp(directory / "POSTS.TXT"), post('a') + post('b') + post('c') + post('d'));
}

// Before the disk waits for a stream, every file's held posts go out.
TEST_F(WholeWrites, GoOutBeforeTheDiskWaits) {
  ASSERT_EQ(::mkfifo((directory / "PIPE").c_str(), 0600), 0);
  const int writer = ::open((directory / "PIPE").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const host::Opened pipe = disk.open(disk_name("PIPE"), host::Access::kRead);
  ASSERT_EQ(pipe.status, host::DiskStatus::kOk);
  const host::HostFile file = created(disk, "POSTS.TXT");
  ASSERT_EQ(disk.write_whole(file, post('a')), host::DiskStatus::kOk);
  std::uint64_t while_waiting = 0;
  std::thread other_end([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    while_waiting = on_disk("POSTS.TXT");
    EXPECT_EQ(::write(writer, "x\r\n", 3), 3);
  });
  char into[16];
  std::size_t got = 0;
  EXPECT_EQ(disk.read(pipe.file, into, got), host::DiskStatus::kOk);
  other_end.join();
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(while_waiting, 1000u);
  ::close(writer);
  disk.close(pipe.file);
  disk.close(file);
}

// Anything else done to the file hands the held posts over first.
TEST_F(WholeWrites, GoOutBeforeAnythingElseIsDoneToTheFile) {
  struct Step {
    const char* name;
    std::function<host::DiskStatus(host::Disk&, host::HostFile)> take;
  };
  const std::vector<Step> steps = {
      {"a plain write",
       [](host::Disk& on, host::HostFile file) { return on.write(file, std::string_view("x")); }},
      {"a seek", [](host::Disk& on, host::HostFile file) { return on.seek(file, 0); }},
      {"its size",
       [](host::Disk& on, host::HostFile file) {
         std::uint64_t size = 0;
         return on.size(file, size);
       }},
      {"a read",
       [](host::Disk& on, host::HostFile file) {
         char into[16];
         std::size_t got = 0;
         return on.read(file, into, got);
       }},
      {"a cut", [](host::Disk& on, host::HostFile file) { return on.cut(file); }},
      {"the lock", [](host::Disk& on, host::HostFile file) { return on.lock(file); }},
      {"the close", [](host::Disk& on, host::HostFile file) { return on.close(file); }},
  };
  int number = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const std::string name = "STEP" + std::to_string(++number) + ".TXT";
    const host::HostFile file = created(disk, name, host::Access::kReadWrite);
    ASSERT_EQ(disk.write_whole(file, post('a')), host::DiskStatus::kOk);
    EXPECT_EQ(on_disk(name), 0u) << "held";
    EXPECT_EQ(step.take(disk, file), host::DiskStatus::kOk);
    EXPECT_EQ(slurp(directory / name).substr(0, 1000), post('a'));
    if (std::string_view(step.name) != "the close") disk.close(file);
  }
}

// Where holding them would change what whole writes mean, they go out at
// once: a temporary file's user must know which of them failed, and the
// console writes among the bytes of the file that standard output goes to.
TEST_F(WholeWrites, GoOutAtOnceToATemporaryFileAndToStandardOutput) {
  const int temporary = in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1500, 1500};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 100;
    host::PosixDisk own_disk;
    const host::Opened opened = own_disk.open_temporary(host::TemporaryPlace::kSystemFolder, -1);
    if (opened.status != host::DiskStatus::kOk) return 101;
    if (own_disk.write_whole(opened.file, post('t')) != host::DiskStatus::kOk) return 102;
    if (own_disk.write_whole(opened.file, post('u')) != host::DiskStatus::kDiskFull) return 103;
    return own_disk.close(opened.file) == host::DiskStatus::kOk ? 0 : 104;
  });
  EXPECT_EQ(temporary, 0) << "the write that does not fit reports it";

  spit(directory / "SCREEN.OUT", "");
  const int status = in_child([&] {
    const int output = ::open((directory / "SCREEN.OUT").c_str(), O_WRONLY | O_CLOEXEC);
    if (output < 0 || ::dup2(output, STDOUT_FILENO) < 0) return 100;
    host::PosixDisk own_disk;
    const host::Opened opened = own_disk.open(disk_name("SCREEN.OUT"), host::Access::kWrite);
    if (opened.status != host::DiskStatus::kOk || !opened.standard_output) return 101;
    if (own_disk.write_whole(opened.file, post('s')) != host::DiskStatus::kOk) return 102;
    return on_disk(own_disk, "SCREEN.OUT") == 1000 ? 0 : 103;
  });
  EXPECT_EQ(status, 0);
}

// The posts as separate whole writes, in a child whose files may not grow
// past `limit` bytes.
struct FailedBatch {
  const char* name;
  std::uint64_t limit;
  std::vector<std::size_t> posts;  // their lengths
  std::size_t kept;                // how many the file keeps
  // The last write that may report the failure when nothing outlives its
  // time (the number of posts: the close).
  std::size_t reported_by;
};

void PrintTo(const FailedBatch& batch, std::ostream* out) { *out << batch.name; }

std::vector<std::size_t> repeated(std::size_t count, std::size_t bytes,
                                  std::vector<std::size_t> then = {}) {
  std::vector<std::size_t> posts(count, bytes);
  posts.insert(posts.end(), then.begin(), then.end());
  return posts;
}

class BatchThatDoesNotFit : public WholeWrites,
                            public ::testing::WithParamInterface<FailedBatch> {};

// A batch that the file cannot take goes again post by post: the file keeps
// exactly the posts before the first that does not fit, as one write each
// would have left it, and the failure is reported once: by a whole write
// after the batch was handed over, at the latest the one that hands the
// next batch over, or by the close.
TEST_P(BatchThatDoesNotFit, LeavesThePostsThatFit) {
  const FailedBatch& batch = GetParam();
  std::string expected;
  for (std::size_t index = 0; index < batch.kept; ++index) {
    expected += post(static_cast<char>('a' + index % 26), batch.posts[index]);
  }
  std::uint64_t first_not_fitting = 0;
  for (std::uint64_t end = 0; end + batch.posts[first_not_fitting] <= batch.limit;) {
    end += batch.posts[first_not_fitting++];
  }
  const int reported_at = in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{batch.limit, batch.limit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 255;
    host::PosixDisk own_disk;
    const host::HostFile file = created(own_disk, "POSTS.TXT");
    std::size_t index = 0;
    for (; index < batch.posts.size(); ++index) {
      const std::string bytes = post(static_cast<char>('a' + index % 26), batch.posts[index]);
      const host::DiskStatus status = own_disk.write_whole(file, bytes);
      if (status == host::DiskStatus::kDiskFull) break;
      if (status != host::DiskStatus::kOk) return 254;
    }
    const host::DiskStatus closed = own_disk.close(file);
    const bool reported_once = index == batch.posts.size() ? closed == host::DiskStatus::kDiskFull
                                                           : closed == host::DiskStatus::kOk;
    return reported_once ? static_cast<int>(index) : 253;
  });
  EXPECT_EQ(slurp(directory / "POSTS.TXT"), expected);
  EXPECT_GE(reported_at, static_cast<int>(first_not_fitting));
  EXPECT_LE(reported_at, static_cast<int>(batch.reported_by));
}

INSTANTIATE_TEST_SUITE_P(
    Limits, BatchThatDoesNotFit,
    ::testing::Values(
        // 20 held, the 11th does not fit: reported at close.
        FailedBatch{"AtClose", 10'500, repeated(20, 1000), 10, 20},
        // A first batch of 9 posts of 8000 bytes fits; the second, handed
        // over at the 18th post or, while the first is still being written,
        // later and larger (up to 512 KiB, 65 posts), keeps 4; the third is
        // handed over at the latest 66 posts after it, and the failure
        // reported by then. (The child's exit status tells the post, so it
        // must be below 256.)
        FailedBatch{"AtALaterBatch", 104'500, repeated(250, 8000), 13, 9 + 2 * 66},
        // Posts of their own lengths, one of them larger than a block.
        FailedBatch{"UnevenPosts", 75'000, {3000, 17, 40'000, 2, 29'000, 4000, 9}, 5, 7},
        // A post larger than a block is handed over on its own.
        FailedBatch{"ALargePostAlone", 50'000, repeated(10, 1000, {70'000, 10}), 10, 12}),
    [](const auto& info) { return std::string(info.param.name); });

// A failure of a hand-over in a call that cannot report it (a block read of
// another file) waits on its file: the next write, whole write or close
// reports it, and the file takes nothing until then.
TEST_F(WholeWrites, AFailureNoCallCouldReportComesAtTheNextCall) {
  spit(directory / "LOG.TXT", std::string(200'000, 'l'));
  struct Next {
    const char* name;
    std::function<host::DiskStatus(host::Disk&, host::HostFile)> take;
  };
  const std::vector<Next> nexts = {
      {"a whole write",
       [](host::Disk& on, host::HostFile file) { return on.write_whole(file, post('z')); }},
      {"a plain write",
       [](host::Disk& on, host::HostFile file) { return on.write(file, std::string_view("z")); }},
      {"the close", [](host::Disk& on, host::HostFile file) { return on.close(file); }},
  };
  for (const Next& next : nexts) {
    SCOPED_TRACE(next.name);
    fs::remove(directory / "POSTS.TXT");
    const int status = in_child([&] {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{10'500, 10'500};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 100;
      host::PosixDisk own_disk;
      const host::HostFile file = created(own_disk, "POSTS.TXT");
      const host::Opened log = own_disk.open(disk_name("LOG.TXT"), host::Access::kRead);
      if (log.status != host::DiskStatus::kOk) return 101;
      for (int index = 0; index < 20; ++index) {
        if (own_disk.write_whole(file, post('a')) != host::DiskStatus::kOk) return 102;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      read_a_block(own_disk, log.file, 0);
      if (on_disk(own_disk, "POSTS.TXT") != 10'000) return 103;
      if (next.take(own_disk, file) != host::DiskStatus::kDiskFull) return 104;
      if (on_disk(own_disk, "POSTS.TXT") != 10'000) return 105;
      if (std::string_view(next.name) != "the close" &&
          own_disk.close(file) != host::DiskStatus::kOk) {
        return 106;
      }
      return 0;
    });
    EXPECT_EQ(status, 0);
    std::string ten;
    for (int index = 0; index < 10; ++index) ten += post('a');
    EXPECT_EQ(slurp(directory / "POSTS.TXT"), ten);
  }
}

// The console's output (CON, CONS:) is standard output as a stream: lines go
// where standard output stands, after what is there, whether it appends or
// not, and nothing is cut.
TEST_F(PosixDiskTest, TheConsoleIsStandardOutputWrittenInOrder) {
  for (const char* console : {"CON", "CONS:"}) {
    for (const bool appending : {false, true}) {
      SCOPED_TRACE(std::string(console) + (appending ? " appended to" : " written"));
      spit(directory / "screen.out", "before\r\n");
      const int status = in_child([&] {
        const int output =
            ::open((directory / "screen.out").c_str(), O_WRONLY | (appending ? O_APPEND : 0));
        if (output < 0 || ::dup2(output, STDOUT_FILENO) < 0) return 100;
        if (!appending) ::lseek(STDOUT_FILENO, 0, SEEK_END);
        if (::write(STDOUT_FILENO, "report\r\n", 8) != 8) return 101;
        host::PosixDisk own_disk;
        FileTable files(own_disk, screen);
        if (error_of([&] { files.open("A", 2, console); }) != 0 &&
            error_of([&] { files.open("O", 2, console); }) != 0) {
          return 102;
        }
        files.write_line(2, "post");
        files.close(2);
        return ::write(STDOUT_FILENO, "closing\r\n", 9) == 9 ? 0 : 103;
      });
      EXPECT_EQ(status, 0);
      EXPECT_EQ(slurp(directory / "screen.out"), "before\r\nreport\r\npost\r\nclosing\r\n");
    }
  }
}

// CON read is standard input, from where it stands.
TEST_F(PosixDiskTest, TheConsoleReadsStandardInput) {
  spit(directory / "typed.txt", "skipped\r\ntyped\r\n");
  const int status = in_child([&] {
    const int input = ::open((directory / "typed.txt").c_str(), O_RDONLY);
    if (input < 0 || ::dup2(input, STDIN_FILENO) < 0) return 100;
    ::lseek(STDIN_FILENO, 9, SEEK_SET);
    host::PosixDisk own_disk;
    FileTable files(own_disk, screen);
    if (error_of([&] { files.open("I", 1, "CON"); }) != 0) return 101;
    std::string line;
    if (error_of([&] { files.read_line(1, line); }) != 0) return 102;
    return line == "typed" ? 0 : 103;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace kelpix::files

namespace kelpix::files {
namespace {

// ---- Devices on a /dev of the test's own -----------------------------------

// Runs `check` in a child whose /dev (in a mount namespace of its own) holds
// only pseudo-terminals as the serial ports ttyS0 and ttyS1 and plain files
// as the printers lp0 to lp2, so what reaches which device can be read back.
// The answer is the child's exit code; nothing when the namespace cannot be
// made here.
std::optional<int> with_own_devices(const std::function<int(const int (&serial)[2])>& check) {
  if (::geteuid() != 0) return std::nullopt;
  char place[] = "/tmp/kdXXXXXX";
  if (::mkdtemp(place) == nullptr) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      ::_exit(100);
    }
    int serial[2];
    char slave_names[2][64];
    for (int port = 0; port < 2; ++port) {
      int slave = -1;
      if (::openpty(&serial[port], &slave, slave_names[port], nullptr, nullptr) != 0) ::_exit(101);
    }
    if (::mount("tmpfs", place, "tmpfs", 0, nullptr) != 0) ::_exit(102);
    const std::string devices = place;
    for (int port = 0; port < 2; ++port) {
      const std::string node = devices + "/ttyS" + std::to_string(port);
      spit(node, "");
      if (::mount(slave_names[port], node.c_str(), nullptr, MS_BIND, nullptr) != 0) ::_exit(103);
    }
    for (int printer = 0; printer < 3; ++printer) {
      spit(devices + "/lp" + std::to_string(printer), "");
    }
    if (::mount(place, "/dev", nullptr, MS_BIND | MS_REC, nullptr) != 0) ::_exit(104);
    ::_exit(check(serial));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // The mounts went with the child's namespace; the empty directory stays.
  ::rmdir(place);
  if (!WIFEXITED(status) || WEXITSTATUS(status) >= 100) return std::nullopt;
  return WEXITSTATUS(status);
}

// What has arrived at a pseudo-terminal's other end, without waiting long.
std::string arrived(int master) {
  std::string got;
  pollfd ready{master, POLLIN, 0};
  while (::poll(&ready, 1, 50) > 0) {
    char bytes[256];
    const ssize_t count = ::read(master, bytes, sizeof bytes);
    if (count <= 0) break;
    got.append(bytes, static_cast<std::size_t>(count));
  }
  return got;
}

struct DeviceCase {
  const char* name;  // as a config file would give it
  int serial_port;   // 0 or 1, or -1 for a printer
  int printer;       // 0 to 2 when a printer
};

void PrintTo(const DeviceCase& c, std::ostream* out) { *out << c.name; }

class DeviceMapping : public ::testing::TestWithParam<DeviceCase> {};

// Each device name reaches its own device, and no other one.
TEST_P(DeviceMapping, ReachesItsOwnDevice) {
  const DeviceCase c = GetParam();
  const auto result = with_own_devices([&](const int(&serial)[2]) {
    host::PosixDisk disk;
    RecordingScreen screen;
    FileTable table(disk, screen);
    if (error_of([&] { table.open("O", 1, c.name); }) != 0) return 1;
    if (error_of([&] { table.write_line(1, "to the device"); }) != 0) return 2;
    table.close_all();
    for (int port = 0; port < 2; ++port) {
      const bool wanted = port == c.serial_port;
      const std::string got = arrived(serial[port]);
      if (wanted && got.find("to the device") == std::string::npos) return 3;
      if (!wanted && !got.empty()) return 4;
    }
    for (int printer = 0; printer < 3; ++printer) {
      const bool wanted = printer == c.printer && c.serial_port < 0;
      const std::string got = slurp("/dev/lp" + std::to_string(printer));
      if (wanted && got.find("to the device") == std::string::npos) return 5;
      if (!wanted && !got.empty()) return 6;
    }
    return 0;
  });
  if (!result) GTEST_SKIP() << "cannot make a /dev of its own here";
  EXPECT_EQ(*result, 0);
}

INSTANTIATE_TEST_SUITE_P(Names, DeviceMapping,
                         ::testing::Values(DeviceCase{"COM1:", 0, -1}, DeviceCase{"COM2:", 1, -1},
                                           DeviceCase{"COM1:9600,N,8,1", 0, -1},
                                           DeviceCase{"AUX", 0, -1}, DeviceCase{"COM1", 0, -1},
                                           DeviceCase{"COM2.TXT", 1, -1},
                                           DeviceCase{"LPT1:", -1, 0}, DeviceCase{"LPT2:", -1, 1},
                                           DeviceCase{"LPT3:", -1, 2}, DeviceCase{"PRN", -1, 0},
                                           DeviceCase{"LPT2", -1, 1}),
                         [](const auto& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             if (*c == ':') name += "Colon";
                             if (*c == ',') name += '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace kelpix::files
