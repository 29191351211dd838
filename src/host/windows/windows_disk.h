// The disk on Windows. Drive letters are the system's drives, each with the
// current directory that the process keeps for it; a resolved name goes to
// the system as it stands, so the lookup is the system's own (letters in
// either case, an 8.3 name finding a long name through its short alias).
// Regular files are read in large blocks and written through a write-behind
// buffer, and whole writes are held and handed over together, as on the
// POSIX host.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/disk.h"
#include "host/process.h"
#include "io/file_blocks.h"
#include "io/file_calls.h"
#include "io/open_files.h"

namespace kelpix::host {

// The volume serial and file index of an open handle (a HANDLE).
std::optional<FileIdentity> identity_of(void* handle);

// The Windows system's own types at the engine's seam.
struct WindowsSystem {
  using Path = std::wstring;
  // CreateFileW's.
  struct OpenFlags {
    unsigned long access = 0;
    unsigned long share = 0;
    unsigned long disposition = 0;
    unsigned long attributes = 0;
  };
  using Handle = void*;         // a HANDLE
  using Error = unsigned long;  // a GetLastError() code
};

class WindowsDisk final : public Disk {
 public:
  // A disk whose waits end at the process's interruption; a followed
  // file's wait takes it as the end of the run's input.
  WindowsDisk();
  // A disk whose waits end at `interruption` (non-zero) instead of the
  // process's own; a followed file's wait ends there too, and leaves the
  // interruption as it is.
  explicit WindowsDisk(const PendingInterruption& interruption);
  // Closes whatever is still open, written bytes flushed.
  ~WindowsDisk() override;
  WindowsDisk(const WindowsDisk&) = delete;
  WindowsDisk& operator=(const WindowsDisk&) = delete;

  void call_before_waiting(std::function<void()> before_waiting) override;

  char current_drive() override;
  std::optional<std::string> current_directory(char drive) override;
  // The system's message for its error code.
  std::string last_failure_reason() override;
  Opened open(const DiskName& name, Access access) override;
  DiskStatus create(const DiskName& name) override;
  Opened open_device(Device device, std::string_view settings, Access access) override;
  // In GetTempPathW's folder, deleted by the system when it is closed.
  Opened open_temporary(TemporaryPlace place, HostFile beside) override;
  std::optional<FileIdentity> identify(const DiskName& name) override;
  std::optional<FileIdentity> identity(HostFile file) override;
  DiskStatus read(HostFile file, std::span<char> into, std::size_t& got) override;
  DiskStatus read_lent(HostFile file, std::span<char> into, std::span<const char>& bytes) override;
  DiskStatus write(HostFile file, std::span<const char> bytes) override;
  DiskStatus write_whole(HostFile file, std::span<const char> bytes) override;
  DiskStatus lock(HostFile file) override;
  DiskStatus size(HostFile file, std::uint64_t& size) override;
  DiskStatus seek(HostFile file, std::uint64_t position) override;
  DiskStatus cut(HostFile file) override;
  DiskStatus set_raw(HostFile file) override;
  DiskStatus keep_on_the_disk(HostFile file) override;
  // Watched as host/windows/windows_log_watch.h says.
  bool follow(HostFile file) override;
  bool follows_files() const override { return true; }
  bool followed_file_replaced(HostFile file) override;
  DiskStatus close(HostFile file) override;

  struct OpenFile;

 private:
  WindowsDisk(const PendingInterruption& interruption, void* interruption_event,
              std::function<void()> take_interruption_as_the_end);
  OpenFile* find(HostFile file);
  Opened adopt(std::unique_ptr<OpenFile> file);
  void keep_up(bool at_once);
  // Opened with the sharing every open here allows; INVALID_HANDLE_VALUE
  // with the system's last error set when the open fails.
  void* open_handle(const std::wstring& path, unsigned long access, unsigned long disposition,
                    unsigned long flags = 0);

  std::unique_ptr<io::SystemCalls<WindowsSystem>> system_calls_;
  // Without workers: held whole writes are handed over by the call that
  // hands them over, and nothing is read ahead.
  io::OpenFiles<OpenFile> files_;
  const PendingInterruption& interruption_;
  // The event set with the process's interruption (a HANDLE), for the wait
  // of a followed file; null for another interruption, whose waits look at
  // it in short steps.
  void* interruption_event_;
  // What the process does with an interruption that ends a followed file's
  // wait; nothing for an interruption that is not the process's.
  std::function<void()> take_interruption_as_the_end_;
  std::function<void()> before_waiting_;
  // The system's error code of the last open or create that failed (0: it
  // gave none), for last_failure_reason.
  unsigned long last_error_ = 0;
};

}  // namespace kelpix::host
