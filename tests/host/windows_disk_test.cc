// The Windows disk on real files: drive K: is a second drive that the test
// prefix maps to an empty folder, F: (where it exists) a drive of 64 KiB.
#include "host/windows/windows_disk.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <thread>

namespace kelpix::host {
namespace {

// Drives WindowsDisk against real files and checks its effects from two sides: through the disk's
// own calls, and through separate Win32 handles that see what another program would. Most tests
// share a fixture that makes a folder on K: and skips when that drive is absent; the output-lock
// tests extend it with a file already locked and standard error redirected. The temporary-file and
// full-disk tests build their own disk. Writes made with write_whole may be held back, so tests
// look at a file from outside before and after the call that should hand them over.
bool drive_exists(char drive) {
  const wchar_t root[] = {static_cast<wchar_t>(drive), L':', L'\\', L'\0'};
  // The root needs its closing backslash, as in "K:\". Any answer but DRIVE_NO_ROOT_DIR counts as
  // a drive, DRIVE_UNKNOWN included.
  return ::GetDriveTypeW(root) != DRIVE_NO_ROOT_DIR;
}

// Widens byte by byte with no code page, so it is right for ASCII only; the paths in these tests
// must stay ASCII.
std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Keeps the low byte of each UTF-16 unit, which undoes wide() for ASCII names and garbles others.
std::string narrow(const std::wstring& text) {
  std::string bytes;
  for (const wchar_t c : text) bytes += static_cast<char>(c);
  return bytes;
}

// Replaces what the file held. The share mode of 0 makes the open fail while another handle has
// the file, so call it before the disk opens the file. A failed ASSERT leaves only this helper;
// the calling test runs on.
void write_file(const std::string& path, const std::string& bytes) {
  const HANDLE file = ::CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  DWORD written = 0;
  ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
}

// The file's length as another program sees it.
std::uint64_t length_seen(const std::string& path) {
  // Windows refuses an open whose share mode does not admit the access that existing handles
  // already have. Sharing everything lets this look succeed while the disk holds the file open for
  // writing.
  const HANDLE file = ::CreateFileW(wide(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  LARGE_INTEGER size{};
  // A failed look becomes -1, which the cast turns into the largest 64-bit value, so it cannot
  // pass for an expected length such as 0.
  if (file == INVALID_HANDLE_VALUE || !::GetFileSizeEx(file, &size)) size.QuadPart = -1;
  if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  return static_cast<std::uint64_t>(size.QuadPart);
}

// A post of `bytes` bytes: `letter` repeated, then its line end.
std::string post(char letter, std::size_t bytes = 1000) {
  // The line end counts towards the size: 1000 gives 998 letters and 2 bytes of CR LF. `bytes`
  // must be at least 2, or the subtraction wraps round.
  return std::string(bytes - 2, letter) + "\r\n";
}

// A fresh folder on a drive, removed with what it holds at the end.
class DriveFolder {
 public:
  // The name is a capital W and at most five digits, so it fits 8.3 and has no lower case; the
  // current-directory test compares it unchanged. Two of these on one drive in the same process
  // would share a folder, so only one may live at a time.
  explicit DriveFolder(char drive)
      : path_(std::string(1, drive) + ":\\W" + std::to_string(::GetCurrentProcessId() % 100000)) {
    ::CreateDirectoryW(wide(path_).c_str(), nullptr);
  }
  ~DriveFolder() { remove(path_); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

 private:
  // Works depth first, because RemoveDirectoryW takes away only an empty folder.
  static void remove(const std::string& folder) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW(wide(folder + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = narrow(found.cFileName);
        // Following "." or ".." would recurse into this folder again or climb out of it. The
        // `continue` still runs the loop's condition, so the search moves on.
        if (name == "." || name == "..") continue;
        // The attributes are reset before the delete because DeleteFileW refuses a read-only file,
        // such as the ro.txt of the refusal test.
        const std::string path = folder + "\\" + name;
        ::SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
        // These are the attributes as the search found them, so the reset above does not hide that
        // an entry is a folder.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          remove(path);
        } else {
          ::DeleteFileW(wide(path).c_str());
        }
      } while (::FindNextFileW(search, &found));
      ::FindClose(search);
    }
    ::RemoveDirectoryW(wide(folder).c_str());
  }
  std::string path_;
};

class WindowsDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!drive_exists('K')) GTEST_SKIP() << "drive K: is made by the test prefix";
    // Built here and not as a plain member, since the folder can only be made once the drive is
    // known to exist.
    folder_.emplace('K');
  }
  // Valid only after a SetUp that did not skip; before that the optional is empty.
  const DriveFolder& folder() const { return *folder_; }
  std::string read_all(HostFile file) {
    std::string content;
    // Small on purpose, so that even short files take several reads: "0123456789" comes as 7
    // bytes, then 3, then 0, which ends the loop. A failed read ends it too, and shows up as
    // content that is too short.
    char piece[7];
    std::size_t got = 0;
    while (disk.read(file, piece, got) == DiskStatus::kOk && got > 0) content.append(piece, got);
    return content;
  }

  WindowsDisk disk;

 private:
  std::optional<DriveFolder> folder_;
};

TEST_F(WindowsDiskTest, FindsNamesInEitherCaseAndThroughTheirShortAlias) {
  write_file(folder() / "mixed.Txt", "mixed");
  write_file(folder() / "A Long File Name.text", "long");
  // The alias is asked of the system because its exact form is the volume's choice; a result of 0
  // means that the call failed.
  wchar_t alias[MAX_PATH] = {};
  ASSERT_GT(::GetShortPathNameW(wide(folder() / "A Long File Name.text").c_str(), alias, MAX_PATH),
            0u);
  for (const auto& [resolved, content] :
       {std::pair<std::string, std::string>{folder() / "MIXED.TXT", "mixed"},
        std::pair<std::string, std::string>{narrow(alias), "long"}}) {
    SCOPED_TRACE(resolved);
    const Opened opened = disk.open({resolved, ""}, Access::kRead);
    ASSERT_EQ(opened.status, DiskStatus::kOk);
    EXPECT_FALSE(opened.character_device);
    EXPECT_EQ(read_all(opened.file), content);
    EXPECT_EQ(disk.close(opened.file), DiskStatus::kOk);
  }
}

TEST_F(WindowsDiskTest, CreatesTheNameAsWrittenAndKeepsAnExistingFile) {
  // The two names differ in case on purpose: the first says where the file goes, the second how
  // its name is to be spelled.
  ASSERT_EQ(disk.create({folder() / "POSTS.TXT", "posts.txt"}), DiskStatus::kOk);
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW(wide(folder() / "POSTS.TXT").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  ::FindClose(search);
  // The search matches in either case but reports the stored spelling, so this tells the written
  // name from the resolved one.
  EXPECT_EQ(narrow(found.cFileName), "posts.txt");

  write_file(folder() / "kept.txt", "kept");
  // Creating over an existing file must succeed without emptying it; the read below still finds
  // "kept".
  ASSERT_EQ(disk.create({folder() / "KEPT.TXT", "KEPT.TXT"}), DiskStatus::kOk);
  const Opened opened = disk.open({folder() / "KEPT.TXT", ""}, Access::kRead);
  ASSERT_EQ(opened.status, DiskStatus::kOk);
  EXPECT_EQ(read_all(opened.file), "kept");
  disk.close(opened.file);
}

TEST_F(WindowsDiskTest, WritesCutsAndAppendsAtThePosition) {
  write_file(folder() / "out.txt", "0123456789");
  const Opened opened = disk.open({folder() / "OUT.TXT", ""}, Access::kReadWrite);
  ASSERT_EQ(opened.status, DiskStatus::kOk);
  std::uint64_t size = 0;
  ASSERT_EQ(disk.size(opened.file, size), DiskStatus::kOk);
  EXPECT_EQ(size, 10u);
  ASSERT_EQ(disk.seek(opened.file, 4), DiskStatus::kOk);
  ASSERT_EQ(disk.write(opened.file, std::string_view("ab")), DiskStatus::kOk);
  // The write at 4 replaced bytes 4 and 5 and left the position at 6, so the cut drops "6789" and
  // leaves "0123ab".
  ASSERT_EQ(disk.cut(opened.file), DiskStatus::kOk);
  ASSERT_EQ(disk.seek(opened.file, 0), DiskStatus::kOk);
  EXPECT_EQ(read_all(opened.file), "0123ab");
  EXPECT_EQ(disk.close(opened.file), DiskStatus::kOk);
}

// Whole writes are held and handed over together: after their time at the
// next block read of any file, and before anything else is done to the file.
TEST_F(WindowsDiskTest, WholeWritesAreHeldAndHandedOverTogether) {
  write_file(folder() / "log.txt", std::string(100'000, 'l'));
  ASSERT_EQ(disk.create({folder() / "POSTS.TXT", "POSTS.TXT"}), DiskStatus::kOk);
  // Both files are opened before the first write, so that no open comes between the held writes
  // and the looks at the length.
  const Opened posts = disk.open({folder() / "POSTS.TXT", ""}, Access::kReadWrite);
  const Opened log = disk.open({folder() / "LOG.TXT", ""}, Access::kRead);
  ASSERT_EQ(posts.status, DiskStatus::kOk);
  ASSERT_EQ(log.status, DiskStatus::kOk);
  std::string expected;
  for (int index = 0; index < 3; ++index) {
    expected += post(static_cast<char>('a' + index));
    ASSERT_EQ(disk.write_whole(posts.file, post(static_cast<char>('a' + index))), DiskStatus::kOk);
  }
  // Three calls have returned kOk, yet nothing is in the file: success from write_whole means
  // accepted, not yet written.
  EXPECT_EQ(length_seen(folder() / "POSTS.TXT"), 0u) << "held";
  ::Sleep(100);
  char spare[512];
  std::span<const char> bytes;
  // The read is on the log, not on the posts, and comes after a pause that lets the held posts
  // reach their time. All three go over together, 3 x 1000 bytes.
  ASSERT_EQ(disk.read_lent(log.file, spare, bytes), DiskStatus::kOk);
  EXPECT_EQ(length_seen(folder() / "POSTS.TXT"), 3000u) << "a block read hands them over";

  expected += post('d');
  ASSERT_EQ(disk.write_whole(posts.file, post('d')), DiskStatus::kOk);
  EXPECT_EQ(length_seen(folder() / "POSTS.TXT"), 3000u) << "held";
  std::uint64_t size = 0;
  // The size must include the held post, 3000 + 1000, and asking for it also hands the post over,
  // as the look from outside then shows.
  ASSERT_EQ(disk.size(posts.file, size), DiskStatus::kOk);
  EXPECT_EQ(size, 4000u);
  EXPECT_EQ(length_seen(folder() / "POSTS.TXT"), 4000u);

  const std::string large = post('L', 70'000);
  expected += large;
  // At 70,000 bytes this write is not held: the length is 4000 + 70,000 straight after the call,
  // with no other call in between.
  ASSERT_EQ(disk.write_whole(posts.file, large), DiskStatus::kOk);
  EXPECT_EQ(length_seen(folder() / "POSTS.TXT"), 74'000u) << "a block's worth goes at once";
  ASSERT_EQ(disk.seek(posts.file, 0), DiskStatus::kOk);
  // Reading everything back also proves the order, which lengths alone would not: a, b, c, d, then
  // the large post.
  EXPECT_EQ(read_all(posts.file), expected);
  disk.close(log.file);
  EXPECT_EQ(disk.close(posts.file), DiskStatus::kOk);
}

TEST_F(WindowsDiskTest, EachRefusalHasItsRow) {
  ::CreateDirectoryW(wide(folder() / "SUB").c_str(), nullptr);
  write_file(folder() / "ro.txt", "read only");
  ::SetFileAttributesW(wide(folder() / "ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  char missing_drive = 0;
  // Takes the highest free letter from Y down to E. If all are in use, missing_drive stays 0 and
  // the ASSERT below stops the test.
  for (char letter = 'Y'; letter > 'D' && missing_drive == 0; --letter) {
    if (!drive_exists(letter)) missing_drive = letter;
  }
  ASSERT_NE(missing_drive, 0);
  struct Case {
    std::string resolved;
    Access access;
    DiskStatus status;
  };
  // A folder opened as a file is refused, since CreateFileW denies access to a directory without
  // its backup flag. A missing drive must come out as kNoSuchUnit and not as the kNoSuchDirectory
  // that a missing folder gets.
  const Case cases[] = {
      {folder() / "NONE.TXT", Access::kRead, DiskStatus::kNoSuchFile},
      {folder() / "NODIR\\A.TXT", Access::kRead, DiskStatus::kNoSuchDirectory},
      {folder() / "SUB", Access::kRead, DiskStatus::kRefused},
      {folder() / "RO.TXT", Access::kRead, DiskStatus::kOk},
      {std::string(1, missing_drive) + ":\\A.TXT", Access::kRead, DiskStatus::kNoSuchUnit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resolved);
    const Opened opened = disk.open({c.resolved, ""}, c.access);
    EXPECT_EQ(opened.status, c.status);
    if (opened.status == DiskStatus::kOk) disk.close(opened.file);
  }
  EXPECT_EQ(disk.current_directory(missing_drive), std::nullopt);

  // A read-only file refuses writing where the system enforces it (wine run
  // by root lets root write it, as the POSIX host does).
  const HANDLE direct = ::CreateFileW(wide(folder() / "ro.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // The direct open is a probe: it asks for writing on the same file, and its outcome chooses
  // which status the disk is expected to give.
  const bool system_refuses = direct == INVALID_HANDLE_VALUE;
  if (!system_refuses) ::CloseHandle(direct);
  const Opened opened = disk.open({folder() / "RO.TXT", ""}, Access::kWrite);
  EXPECT_EQ(opened.status, system_refuses ? DiskStatus::kRefused : DiskStatus::kOk);
  if (opened.status == DiskStatus::kOk) disk.close(opened.file);
}

// No sharing restriction is asked, so another program may write the file
// meanwhile; one that denies sharing, or locks a range, is a sharing or
// lock violation.
TEST_F(WindowsDiskTest, SharingAndLockViolations) {
  write_file(folder() / "shared.txt", "0123456789");
  const std::wstring path = wide(folder() / "shared.txt");
  {
    const Opened opened = disk.open({folder() / "SHARED.TXT", ""}, Access::kRead);
    ASSERT_EQ(opened.status, DiskStatus::kOk);
    // The writer must share reading, because the disk already reads the file; otherwise its own
    // share mode would make the open fail, whatever the disk allowed.
    const HANDLE writer =
        ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(writer, INVALID_HANDLE_VALUE) << "the disk's open denies nobody";
    ::CloseHandle(writer);
    disk.close(opened.file);
  }
  {
    // With a share mode of 0, later opens fail with a sharing violation until this handle is
    // closed.
    const HANDLE exclusive = ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    EXPECT_EQ(disk.open({folder() / "SHARED.TXT", ""}, Access::kRead).status,
              DiskStatus::kSharingViolation);
    ::CloseHandle(exclusive);
  }
  {
    // This handle shares reading and writing, so the disk's open succeeds and only the read can
    // meet the lock.
    const HANDLE locker = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(locker, INVALID_HANDLE_VALUE);
    OVERLAPPED range{};
    // The zeroed OVERLAPPED starts the range at offset 0. Its 100 bytes reach past the 10 in the
    // file, which Windows permits, and the unlock below must name the same range.
    ASSERT_TRUE(::LockFileEx(locker, LOCKFILE_EXCLUSIVE_LOCK, 0, 100, 0, &range));
    // Where the system enforces the lock on another handle's read (Windows
    // does; wine leaves it to the programs), the read is a lock violation.
    const HANDLE reader =
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    char bytes[4];
    DWORD count = 0;
    // A range lock belongs to the handle that took it, so a second handle in the same process can
    // serve as the probe.
    const bool enforced = !::ReadFile(reader, bytes, sizeof bytes, &count, nullptr) &&
                          ::GetLastError() == ERROR_LOCK_VIOLATION;
    ::CloseHandle(reader);
    const Opened opened = disk.open({folder() / "SHARED.TXT", ""}, Access::kRead);
    ASSERT_EQ(opened.status, DiskStatus::kOk);
    std::size_t got = 0;
    EXPECT_EQ(disk.read(opened.file, bytes, got),
              enforced ? DiskStatus::kSharingViolation : DiskStatus::kOk);
    disk.close(opened.file);
    ::UnlockFileEx(locker, 0, 100, 0, &range);
    ::CloseHandle(locker);
  }
}

// What a file holds, as another program reads it.
std::string content_seen(const std::string& path) {
  const HANDLE file = ::CreateFileW(wide(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A text that no test expects, so a file that cannot be opened is not mistaken for an empty one.
  if (file == INVALID_HANDLE_VALUE) return "(cannot be read)";
  // Content past 4096 bytes is cut off, so use this for short files only.
  std::string content(4096, '\0');
  DWORD got = 0;
  ::ReadFile(file, content.data(), static_cast<DWORD>(content.size()), &got, nullptr);
  ::CloseHandle(file);
  content.resize(got);
  return content;
}

// Standard error goes to a file while it lives.
class StandardErrorToFile {
 public:
  // Members are set in the order they are declared, and the redirection comes after both, so
  // saved_ holds the earlier handle. SetStdHandle changes what later GetStdHandle calls return in
  // the whole process. The file shares reading so that content_seen can look at it meanwhile.
  explicit StandardErrorToFile(const std::string& path)
      : saved_(::GetStdHandle(STD_ERROR_HANDLE)),
        file_(::CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    ::SetStdHandle(STD_ERROR_HANDLE, file_);
  }
  // The old handle goes back before the file is closed, so the process's standard error never
  // names a closed handle.
  ~StandardErrorToFile() {
    ::SetStdHandle(STD_ERROR_HANDLE, saved_);
    ::CloseHandle(file_);
  }
  // A copy would restore and close the same handles a second time.
  StandardErrorToFile(const StandardErrorToFile&) = delete;
  StandardErrorToFile& operator=(const StandardErrorToFile&) = delete;

 private:
  HANDLE saved_;
  HANDLE file_;
};

// Appends a post at the end of an output file, as a run does: the lock,
// the end found, the post, the close.
DiskStatus append_as_a_run(Disk& on, const std::string& path, const std::string& text) {
  const Opened opened = on.open({path, ""}, Access::kReadWrite);
  if (opened.status != DiskStatus::kOk) return opened.status;
  std::uint64_t size = 0;
  // The lock must come before the size. A run that measured first would find 5 bytes in "old\r\n",
  // wait while another run adds 7, then write at 5 over that post instead of at 12.
  DiskStatus status = on.lock(opened.file);
  if (status == DiskStatus::kOk) status = on.size(opened.file, size);
  if (status == DiskStatus::kOk) status = on.seek(opened.file, size);
  if (status == DiskStatus::kOk) status = on.write_whole(opened.file, text);
  // The file is closed whether or not the steps before it succeeded, which also lets go of the
  // lock.
  const DiskStatus closed = on.close(opened.file);
  // The first failure wins. When the steps went well the close decides, since held bytes may fail
  // to reach the disk only then.
  return status == DiskStatus::kOk ? closed : status;
}

// An output file that a first run has open and locked, with standard
// error going to said.txt beside it.
class WindowsOutputLock : public WindowsDiskTest {
 protected:
  void SetUp() override {
    WindowsDiskTest::SetUp();
    // The skip in the base SetUp returns from that function alone. Without this check the lines
    // below would use a folder that was not made.
    if (IsSkipped()) return;
    write_file(folder() / "posts.txt", "old\r\n");
    path = folder() / "POSTS.TXT";
    // Redirected before a test can start its second run, so that the waiting message lands in the
    // file.
    error_output.emplace(folder() / "said.txt");
    first = disk.open({path, ""}, Access::kReadWrite);
    ASSERT_EQ(first.status, DiskStatus::kOk);
    ASSERT_EQ(disk.lock(first.file), DiskStatus::kOk);
  }
  // TearDown runs before the fixture's members are destroyed, so said.txt is closed by the time
  // the folder is removed.
  void TearDown() override { error_output.reset(); }

  std::string path;
  std::optional<StandardErrorToFile> error_output;
  // Still open and locked when the test body starts; closing it is what lets a waiting run go on.
  Opened first;
};

// A second run on the output file (another disk, on a thread here) waits
// while the first holds its lock, says so once on standard error, and then
// appends after the first's post. Others may still read the file meanwhile.
TEST_F(WindowsOutputLock, ASecondRunWaitsForTheFirstAndSaysSo) {
  // Atomic because this thread reads it while the second still runs. second_status needs no such
  // care: it is read only after the join.
  std::atomic<bool> second_done = false;
  DiskStatus second_status = DiskStatus::kOther;
  std::thread second([&] {
    const PendingInterruption none{0};
    WindowsDisk other(none);
    second_status = append_as_a_run(other, path, "second\r\n");
    second_done = true;
  });
  const std::string waiting = "kelpix: waiting for another run to release " + path + "\r\n";
  // Polls for up to 1000 x 10 ms, about ten seconds, and stops as soon as the whole message is
  // there.
  for (int waited = 0; waited < 1000 && content_seen(folder() / "said.txt") != waiting; ++waited) {
    ::Sleep(10);
  }
  EXPECT_EQ(content_seen(folder() / "said.txt"), waiting);
  EXPECT_FALSE(second_done) << "the second run waits";
  EXPECT_EQ(content_seen(folder() / "posts.txt"), "old\r\n") << "others still read the file";

  // 5 is the length of "old\r\n", so the first run's post goes right after it.
  ASSERT_EQ(disk.seek(first.file, 5), DiskStatus::kOk);
  ASSERT_EQ(disk.write_whole(first.file, std::string_view("first\r\n")), DiskStatus::kOk);
  // The close must hand over the held post before the lock is free, or the second run would find
  // the end too early and the order checked below would break.
  ASSERT_EQ(disk.close(first.file), DiskStatus::kOk);
  second.join();
  EXPECT_EQ(second_status, DiskStatus::kOk);
  EXPECT_EQ(content_seen(folder() / "posts.txt"), "old\r\nfirst\r\nsecond\r\n");
  EXPECT_EQ(content_seen(folder() / "said.txt"), waiting) << "said once";
}

// An interruption ends the wait for another run's lock (a lock violation),
// and the file is left as it was.
TEST_F(WindowsOutputLock, AnInterruptionEndsTheWait) {
  // CTRL_C_EVENT is 0, the value that stands for no interruption in the test above, so one is
  // added to tell the two apart.
  const PendingInterruption pressed{CTRL_C_EVENT + 1};
  WindowsDisk other(pressed);
  // Runs on the test's own thread while the first still holds its lock: nothing but the
  // interruption can end this wait.
  EXPECT_EQ(append_as_a_run(other, path, "second\r\n"), DiskStatus::kSharingViolation);
  EXPECT_EQ(disk.close(first.file), DiskStatus::kOk);
  EXPECT_EQ(content_seen(folder() / "posts.txt"), "old\r\n");
}

TEST_F(WindowsDiskTest, TheReservedNamesAreTheSystemsDevices) {
  // An extension does not make a reserved name an ordinary file: NUL.TXT must be the device too,
  // even with a folder in front.
  for (const char* name : {"NUL", "NUL.TXT"}) {
    SCOPED_TRACE(name);
    const Opened opened = disk.open({folder() / name, name}, Access::kWrite);
    ASSERT_EQ(opened.status, DiskStatus::kOk);
    EXPECT_TRUE(opened.character_device);
    EXPECT_EQ(disk.write(opened.file, std::string_view("gone")), DiskStatus::kOk);
    EXPECT_EQ(disk.close(opened.file), DiskStatus::kOk);
  }
  // CON is the console itself: a character device where there is one, a
  // unit that does not exist where the run has none.
  const Opened console = disk.open({folder() / "CON", "CON"}, Access::kWrite);
  if (console.status == DiskStatus::kOk) {
    EXPECT_TRUE(console.character_device);
    disk.close(console.file);
  } else {
    EXPECT_TRUE(is_hardware_fault(console.status)) << static_cast<int>(console.status);
  }
}

TEST_F(WindowsDiskTest, EachDriveKeepsItsCurrentDirectory) {
  ::CreateDirectoryW(wide(folder() / "SUB").c_str(), nullptr);
  ::CreateDirectoryW(wide(folder() / "A Long Folder").c_str(), nullptr);
  // The current directory belongs to the whole process, so it is put back at the end; a folder
  // that is still current could not be removed either.
  wchar_t before[MAX_PATH] = {};
  ::GetCurrentDirectoryW(MAX_PATH, before);
  const std::string tail = folder().path().substr(3);  // without "K:\"
  ASSERT_TRUE(::SetCurrentDirectoryW(wide(folder() / "SUB").c_str()));
  EXPECT_EQ(disk.current_drive(), 'K');
  EXPECT_EQ(disk.current_directory('K'), tail + "\\SUB");
  // A long name is given by its 8.3 alias.
  wchar_t alias[MAX_PATH] = {};
  ::GetShortPathNameW(wide(folder() / "A Long Folder").c_str(), alias, MAX_PATH);
  ASSERT_TRUE(::SetCurrentDirectoryW(alias));
  const std::string alias_tail = narrow(alias).substr(3);
  std::string raised;
  // The expected answer is the alias in capitals, raised here for ASCII letters only: 'a' is 97
  // and becomes 65.
  for (const char c : alias_tail) raised += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  EXPECT_EQ(disk.current_directory('K'), raised);
  ::SetCurrentDirectoryW(before);
  // Holds only if the tests were started from a drive other than K:.
  EXPECT_NE(disk.current_drive(), 'K');
}

TEST_F(WindowsDiskTest, OneFileHasOneIdentityWhateverTheSpelling) {
  write_file(folder() / "same.txt", "same");
  write_file(folder() / "other.txt", "other");
  const auto same = disk.identify({folder() / "SAME.TXT", ""});
  // Needed before the comparisons: two empty optionals are equal, so failed lookups would
  // otherwise pass as one identity.
  ASSERT_TRUE(same.has_value());
  std::string forward = folder() / "same.txt";
  for (char& c : forward) c = c == '\\' ? '/' : c;
  EXPECT_EQ(disk.identify({forward, ""}), same);
  EXPECT_NE(disk.identify({folder() / "OTHER.TXT", ""}), same);
  const Opened opened = disk.open({folder() / "SAME.TXT", ""}, Access::kRead);
  ASSERT_EQ(opened.status, DiskStatus::kOk);
  // The identity taken from an open file must equal the one found by path, so that either can be
  // compared with the other.
  EXPECT_EQ(disk.identity(opened.file), same);
  disk.close(opened.file);
}

std::size_t temporary_files() {
  wchar_t folder[MAX_PATH + 1] = {};
  ::GetTempPathW(MAX_PATH + 1, folder);
  std::size_t count = 0;
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW((std::wstring(folder) + L"kpx*.tmp").c_str(), &found);
  // With no matching file the search itself fails, which here means a count of 0.
  if (search == INVALID_HANDLE_VALUE) return 0;
  do ++count;
  while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return count;
}

TEST(WindowsTemporaryFile, GivesBackWhatWasWrittenAndLeavesNothing) {
  const std::size_t before = temporary_files();
  WindowsDisk disk;
  const Opened opened = disk.open_temporary(TemporaryPlace::kTemporaryFolder, -1);
  ASSERT_EQ(opened.status, DiskStatus::kOk);
  // The length is given because a string built from the bare literal would stop at the zero byte,
  // after 5 bytes. 11 takes in the ten bytes written here and the closing zero. CR LF and 0x1A
  // would show any treatment as text.
  const std::string bytes("one\r\n\0two\x1a", 11);
  ASSERT_EQ(disk.write(opened.file, bytes), DiskStatus::kOk);
  ASSERT_EQ(disk.seek(opened.file, 0), DiskStatus::kOk);
  char back[32];
  std::size_t got = 0;
  ASSERT_EQ(disk.read(opened.file, back, got), DiskStatus::kOk);
  EXPECT_EQ(std::string(back, got), bytes);
  ASSERT_EQ(disk.seek(opened.file, 0), DiskStatus::kOk);
  // A cut at position 0 empties the file; the read after it succeeds with no bytes, which is how
  // the end of a file is reported.
  ASSERT_EQ(disk.cut(opened.file), DiskStatus::kOk);
  ASSERT_EQ(disk.read(opened.file, back, got), DiskStatus::kOk);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(disk.close(opened.file), DiskStatus::kOk);
  EXPECT_EQ(temporary_files(), before);
}

// A drive of 64 KiB: the bytes that do not fit are a full disk, at the
// hand-over or at the close at the latest.
TEST(WindowsFullDisk, WhatDoesNotFitIsADiskFull) {
  if (!drive_exists('F')) GTEST_SKIP() << "drive F: (a small tmpfs) is made where root may mount";
  DriveFolder folder('F');
  WindowsDisk disk;
  ASSERT_EQ(disk.create({folder / "BIG.DAT", "BIG.DAT"}), DiskStatus::kOk);
  const Opened opened = disk.open({folder / "BIG.DAT", ""}, Access::kWrite);
  ASSERT_EQ(opened.status, DiskStatus::kOk);
  const std::string block(512, 'x');
  DiskStatus status = DiskStatus::kOk;
  // 400 blocks of 512 bytes are 204,800, over three times the 65,536 of the drive, so the space
  // must run out before the loop does.
  for (int hand_over = 0; hand_over < 400 && status == DiskStatus::kOk; ++hand_over) {
    status = disk.write(opened.file, block);
  }
  const DiskStatus closed = disk.close(opened.file);
  // Either place will do, because a write may be accepted first and fail only when the file is
  // closed.
  EXPECT_TRUE(status == DiskStatus::kDiskFull || closed == DiskStatus::kDiskFull)
      << static_cast<int>(status) << " " << static_cast<int>(closed);
}

// Whole writes on the full drive: the file keeps the posts that fit, each
// whole, and the failure comes at a hand-over or at the close.
TEST(WindowsFullDisk, WholeWritesKeepThePostsThatFit) {
  if (!drive_exists('F')) GTEST_SKIP() << "drive F: (a small tmpfs) is made where root may mount";
  DriveFolder folder('F');
  WindowsDisk disk;
  ASSERT_EQ(disk.create({folder / "POSTS.TXT", "POSTS.TXT"}), DiskStatus::kOk);
  const Opened opened = disk.open({folder / "POSTS.TXT", ""}, Access::kWrite);
  ASSERT_EQ(opened.status, DiskStatus::kOk);
  std::string posts;
  DiskStatus status = DiskStatus::kOk;
  for (int index = 0; index < 200 && status == DiskStatus::kOk; ++index) {
    // Each post is added before its write, so `posts` also holds the one that failed and is never
    // shorter than the file. Neighbouring posts have different letters, which makes a lost or
    // misplaced one visible.
    posts += post(static_cast<char>('a' + index % 26));
    status = disk.write_whole(opened.file, post(static_cast<char>('a' + index % 26)));
  }
  const DiskStatus closed = disk.close(opened.file);
  EXPECT_TRUE(status == DiskStatus::kDiskFull || closed == DiskStatus::kDiskFull)
      << static_cast<int>(status) << " " << static_cast<int>(closed);
  const HANDLE file = ::CreateFileW(wide(folder / "POSTS.TXT").c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  std::string kept(posts.size(), '\0');
  DWORD got = 0;
  ::ReadFile(file, kept.data(), static_cast<DWORD>(kept.size()), &got, nullptr);
  ::CloseHandle(file);
  kept.resize(got);
  // An empty file would pass both checks below, so it is ruled out first.
  EXPECT_GT(kept.size(), 0u);
  // At most 65 posts of 1000 bytes fit in 65,536, and the 536 bytes left over must not hold the
  // start of another.
  EXPECT_EQ(kept.size() % 1000, 0u) << "no post was cut";
  EXPECT_EQ(kept, posts.substr(0, kept.size()));
}

}  // namespace
}  // namespace kelpix::host
