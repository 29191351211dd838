// The wait of a followed log on the Windows system: each change to the log
// wakes it with its verdict, an interruption's event ends a sleep at once,
// and a quiet log is only looked at once a second.
#include "host/windows/windows_log_watch.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace kelpix::host {
namespace {

namespace fs = std::filesystem;
using io::LogChange;
using io::Wake;
using namespace std::chrono_literals;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

void write_file(const fs::path& path, const std::string& bytes,
                std::ios::openmode mode = std::ios::trunc) {
  std::ofstream(path, std::ios::binary | std::ios::out | mode) << bytes;
}

std::optional<FileIdentity> identity_of(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(handle, &information)) return std::nullopt;
  return FileIdentity{
      information.dwVolumeSerialNumber,
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

std::optional<FileIdentity> identity_at(const fs::path& path) {
  const HANDLE handle = ::CreateFileW(path.wstring().c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::optional<FileIdentity> identity = identity_of(handle);
  ::CloseHandle(handle);
  return identity;
}

// The log open for reading, as a followed run holds it: others may still
// write, rename and delete it.
class HandleCalls final : public io::FileCalls {
 public:
  explicit HandleCalls(const fs::path& path)
      : handle_(::CreateFileW(path.wstring().c_str(), GENERIC_READ, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~HandleCalls() override {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  HandleCalls(const HandleCalls&) = delete;
  HandleCalls& operator=(const HandleCalls&) = delete;

  DiskStatus read_at(std::uint64_t offset, std::span<char> into, std::size_t& got) override {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD count = 0;
    if (!::ReadFile(handle_, into.data(), static_cast<DWORD>(into.size()), &count, &at) &&
        ::GetLastError() != ERROR_HANDLE_EOF) {
      return DiskStatus::kHardwareFault;
    }
    got = count;
    return DiskStatus::kOk;
  }
  DiskStatus write_at(std::uint64_t, std::span<const char>) override {
    return DiskStatus::kWriteProtected;
  }
  DiskStatus length(std::uint64_t& length) override {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle_, &size)) return DiskStatus::kHardwareFault;
    length = static_cast<std::uint64_t>(size.QuadPart);
    return DiskStatus::kOk;
  }
  void cut_at(std::uint64_t) override {}
  DiskStatus write_to_the_disk() override { return DiskStatus::kOk; }
  DiskStatus try_lock(bool& held_elsewhere) override {
    held_elsewhere = false;
    return DiskStatus::kOk;
  }
  std::optional<FileIdentity> identity() override { return identity_of(handle_); }

 private:
  HANDLE handle_;
};

class WindowsLogWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        fs::temp_directory_path() / ("kelpix_follow_" + std::to_string(::GetCurrentProcessId()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    log_ = folder_ / "app.log";
    write_file(log_, "one\r\n");
  }
  void TearDown() override {
    if (interruption_event_ != nullptr) ::CloseHandle(interruption_event_);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Waits at the log's end while `change` runs on another thread.
  LogChange wait_through(const std::function<void()>& change) {
    HandleCalls calls(log_);
    std::uint64_t read_length = 0;
    calls.length(read_length);
    WindowsLogWatch watch(log_.wstring(), interruption_, interruption_event_);
    std::atomic<bool> ended{false};
    std::thread changer([&] {
      std::this_thread::sleep_for(100ms);
      change();
      // A wait that the change did not end is ended here, so that the test
      // fails instead of hanging.
      for (int waited = 0; waited < 100 && !ended; ++waited) std::this_thread::sleep_for(100ms);
      if (!ended) interrupt();
    });
    const LogChange found = io::wait_for_change({calls,
                                                 [this] { return identity_at(log_); },
                                                 calls.identity(),
                                                 read_length,
                                                 {},
                                                 std::chrono::milliseconds(0)},
                                                watch);
    ended = true;
    changer.join();
    return found;
  }

  void interrupt() {
    interruption_ = 2;
    ::SetEvent(interruption_event_);
  }

  fs::path folder_;
  fs::path log_;
  std::atomic<int> interruption_{0};
  HANDLE interruption_event_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
};

struct ChangeCase {
  const char* name;
  std::function<void(const fs::path& log)> change;
  LogChange expected;
};

const ChangeCase kChanges[] = {
    {"Appended", [](const fs::path& log) { write_file(log, "two\r\n", std::ios::app); },
     LogChange::kGrown},
    {"RenamedThenMadeAgain",
     [](const fs::path& log) {
       fs::rename(log, log.string() + ".1");
       write_file(log, "new\r\n");
     },
     LogChange::kReplaced},
    {"CopiedAndCut",
     [](const fs::path& log) {
       fs::copy_file(log, log.string() + ".1");
       fs::resize_file(log, 0);
     },
     LogChange::kCut},
};

// A log deleted while the run holds it open stays at its path, its
// deletion pending, until the run lets go: a log made there meanwhile is the
// same file written again (wine), or cannot be made at all (Windows without
// POSIX deletes), so a delete and re-create is not among these changes.
TEST_F(WindowsLogWatchTest, EachChangeWakesTheWaitWithItsVerdict) {
  for (const ChangeCase& change : kChanges) {
    SCOPED_TRACE(change.name);
    TearDown();
    interruption_event_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetUp();
    EXPECT_EQ(wait_through([&] { change.change(log_); }), change.expected);
  }
}

TEST_F(WindowsLogWatchTest, AnInterruptionEndsTheWait) {
  EXPECT_EQ(wait_through([this] { interrupt(); }), LogChange::kInterrupted);
}

// The event ends a sleep that would otherwise last an hour.
TEST_F(WindowsLogWatchTest, TheInterruptionsEventEndsASleepAtOnce) {
  WindowsLogWatch watch(log_.wstring(), interruption_, interruption_event_);
  std::thread interrupter([this] {
    std::this_thread::sleep_for(100ms);
    interrupt();
  });
  EXPECT_EQ(watch.sleep(std::chrono::hours(1), {}), Wake::kInterrupted);
  interrupter.join();
}

// A folder's notification wakes a sleep before its time.
TEST_F(WindowsLogWatchTest, AChangeInTheFolderWakesASleep) {
  WindowsLogWatch watch(log_.wstring(), interruption_, interruption_event_);
  std::thread writer([this] {
    std::this_thread::sleep_for(100ms);
    write_file(folder_ / "other.log", "x");
  });
  EXPECT_EQ(watch.sleep(std::chrono::hours(1), {}), Wake::kNotified);
  writer.join();
}

// The system may tell of a new size late: the wait always looks again
// after a second too.
TEST_F(WindowsLogWatchTest, TheWaitAlsoLooksEverySecond) {
  WindowsLogWatch watch(log_.wstring(), interruption_, interruption_event_);
  EXPECT_FALSE(watch.notifies());
  EXPECT_EQ(watch.sleep(10ms, {}), Wake::kLookTime);
}

}  // namespace
}  // namespace kelpix::host
