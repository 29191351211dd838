// The disk on a POSIX host. Drive C: is the root directory and its current
// directory the working directory; names are found case-insensitively by
// the 8.3 rule, component by component. Regular files are read in large
// blocks and written through a write-behind buffer, so the file table's
// 512-byte requests cost no system call each; a read can lend the bytes from
// the block instead of copying them. Whole writes are held and handed over
// together (io/file_blocks.h), on a thread of their own.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/disk.h"
#include "host/posix/posix_system_calls.h"
#include "io/file_blocks.h"
#include "io/file_calls.h"
#include "io/open_files.h"
#include "io/worker.h"

namespace kelpix::host {

class PosixDisk final : public Disk {
 public:
  // Where held whole writes are handed to the system: on the disk's own
  // worker, or by the call that hands them over. The second is what a run
  // does when the system gives it no thread, so the tests of that run use
  // it, and the benchmark compares the two.
  enum class HandOvers { on_their_own_thread, by_the_caller };
  // Whether a file only read has its next block read ahead, on a worker of
  // its own (without workers for hand-overs it never is). Never is what a
  // run without threads does; kept as a switch because reading ahead is
  // there for speed alone and the benchmark that justifies it compares the
  // two.
  enum class ReadAhead { on_its_own_thread, never };

  // The calls of each regular file, made on its descriptor, and handed to
  // `wrap_calls` (when given) for the calls that the file's blocks make:
  // a test puts calls around them that fail in turn.
  using CallsWrapper =
      std::function<std::unique_ptr<io::FileCalls>(std::unique_ptr<io::FileCalls>)>;
  // The same for the calls on the system as a whole (the opens and the
  // identities of paths).
  using SystemCalls = io::SystemCalls<PosixSystem>;
  using SystemCallsWrapper =
      std::function<std::unique_ptr<SystemCalls>(std::unique_ptr<SystemCalls>)>;

  explicit PosixDisk(HandOvers hand_overs = HandOvers::on_their_own_thread,
                     ReadAhead read_ahead = ReadAhead::on_its_own_thread,
                     CallsWrapper wrap_calls = {}, SystemCallsWrapper wrap_system_calls = {});
  // Closes whatever is still open, written bytes flushed.
  ~PosixDisk() override;
  PosixDisk(const PosixDisk&) = delete;
  PosixDisk& operator=(const PosixDisk&) = delete;

  void call_before_waiting(std::function<void()> before_waiting) override;

  char current_drive() override;
  std::optional<std::string> current_directory(char drive) override;
  // Found as an open finds it; as far as the folders are found otherwise.
  std::string host_path(const DiskName& name) override;
  // The text of the system's error code (strerror).
  std::string last_failure_reason() override;
  Opened open(const DiskName& name, Access access) override;
  DiskStatus create(const DiskName& name) override;
  Opened open_device(Device device, std::string_view settings, Access access) override;
  std::optional<FileIdentity> identify(const DiskName& name) override;
  std::optional<FileIdentity> identity(HostFile file) override;
  DiskStatus read(HostFile file, std::span<char> into, std::size_t& got) override;
  // A regular file lends the bytes from its block; anything else is copied.
  DiskStatus read_lent(HostFile file, std::span<char> into, std::span<const char>& bytes) override;
  // A regular file lends from its block as much as the caller takes.
  bool lend_from_block(HostFile file, std::size_t most, std::span<const char>& bytes,
                       DiskStatus& status) override;
  // The next block is read ahead on a thread of the file's own.
  void read_ahead(HostFile file, io::BlockPreparation* preparation) override;
  DiskStatus write(HostFile file, std::span<const char> bytes) override;
  DiskStatus write_whole(HostFile file, std::span<const char> bytes) override;
  DiskStatus lock(HostFile file) override;
  // In $TMPDIR, the folder of the file `beside`, or /tmp, as `place` says.
  Opened open_temporary(TemporaryPlace place, HostFile beside) override;
  DiskStatus size(HostFile file, std::uint64_t& size) override;
  DiskStatus seek(HostFile file, std::uint64_t position) override;
  DiskStatus cut(HostFile file) override;
  DiskStatus set_raw(HostFile file) override;
  DiskStatus keep_on_the_disk(HostFile file) override;
  // Watched as host/posix/posix_log_watch.h says.
  bool follow(HostFile file) override;
  bool follows_files() const override { return true; }
  bool followed_file_replaced(HostFile file) override;
  DiskStatus close(HostFile file) override;

  // Returns once the system has every whole write handed over to it, for a
  // look at the files from outside (the tests do); what became of them is
  // still reported as always.
  void wait_for_hand_overs();

  struct OpenFile;

 private:
  OpenFile* find(HostFile file);
  Opened adopt(int descriptor, std::unique_ptr<OpenFile> file);
  void keep_up(bool at_once);
  DiskStatus read_stream(OpenFile& file, std::span<char> into, std::size_t& got);
  // Bytes of a regular file from its blocks; a followed file waits at its
  // end for more.
  DiskStatus serve(OpenFile& file, std::size_t most, std::span<const char>& bytes,
                   io::FileBlocks::Serving serving);
  // Opened with the flags every open here takes; -1 with errno set when the
  // open fails.
  int open_descriptor(const std::string& path, int flags, unsigned permissions = 0);

  CallsWrapper wrap_calls_;
  std::unique_ptr<SystemCalls> system_calls_;
  io::OpenFiles<OpenFile> files_;
  std::function<void()> before_waiting_;
  // The system's error code of the last call that failed, 0 when it gave
  // none: kept for last_failure_reason.
  int last_error_ = 0;
  DiskStatus noted_failure(DiskStatus status);
};

}  // namespace kelpix::host
