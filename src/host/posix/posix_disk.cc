#include "host/posix/posix_disk.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/posix/posix_background_work.h"
#include "host/posix/posix_disk_lookup.h"
#include "host/posix/posix_disk_retries.h"
#include "host/posix/posix_disk_serial.h"
#include "host/posix/posix_disk_status.h"
#include "host/posix/posix_log_watch.h"
#include "host/posix/posix_signals.h"
#include "host/posix/posix_temporary_file.h"
#include "host/posix/posix_write_all.h"

namespace kelpix::host {
namespace {

int open_flags(Access access) {
  switch (access) {
    case Access::kRead:
      return O_RDONLY;
    case Access::kWrite:
      return O_WRONLY;
    case Access::kReadWrite:
      return O_RDWR;
  }
  return O_RDONLY;
}

// The printers and serial ports of the host, by the number that their names
// give them (LPT1:, COM2, PRN and AUX are the first of their kind).
constexpr std::string_view kPrinterPath = "/dev/lp";
constexpr std::string_view kSerialPath = "/dev/ttyS";

std::string unit_path(std::string_view kind, int number) {
  return std::string(kind) + std::to_string(number - 1);
}

std::string device_path(Device device) {
  switch (device) {
    case Device::kKeyboard:
      return "/dev/tty";
    case Device::kConsole:
      break;  // standard output, which has no path
    case Device::kPrinter1:
    case Device::kPrinter2:
    case Device::kPrinter3:
      return unit_path(kPrinterPath,
                       1 + static_cast<int>(device) - static_cast<int>(Device::kPrinter1));
    case Device::kSerial1:
    case Device::kSerial2:
      return unit_path(kSerialPath,
                       1 + static_cast<int>(device) - static_cast<int>(Device::kSerial1));
  }
  return {};
}

std::string reserved_device_path(std::string_view reserved) {
  if (reserved == "NUL") return "/dev/null";
  if (reserved == "PRN") return device_path(Device::kPrinter1);
  if (reserved == "AUX") return device_path(Device::kSerial1);
  if (reserved.substr(0, 3) == "COM") return unit_path(kSerialPath, reserved[3] - '0');
  if (reserved.substr(0, 3) == "LPT") return unit_path(kPrinterPath, reserved[3] - '0');
  return {};
}

bool is_serial_path(std::string_view path) { return path.starts_with(kSerialPath); }

// A write that stores nothing more is a full disk.
DiskStatus write_failure_status(WriteFailure failure) {
  return failure.error == 0 ? DiskStatus::kDiskFull
                            : disk_status_from_errno(failure.error, DiskCall::kWrite);
}

bool same_file(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

bool names_standard_output(int descriptor) {
  struct stat file {};
  struct stat output {};
  return ::fstat(descriptor, &file) == 0 && ::fstat(STDOUT_FILENO, &output) == 0 &&
         same_file(file, output);
}

// A write lock on the whole file, asked without waiting: 0 when it is
// taken, else the error (EAGAIN or EACCES while another holds it). Only a
// descriptor open for writing can take one, so a program that only reads
// the file can never hold a run up (as it could with flock). The lock
// belongs to the open file itself where the system has such locks, else to
// the process.
int try_write_lock(int descriptor) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
#ifdef F_OFD_SETLK
  if (::fcntl(descriptor, F_OFD_SETLK, &whole) == 0) return 0;
  if (errno != EINVAL) return errno;
#endif
  return ::fcntl(descriptor, F_SETLK, &whole) == 0 ? 0 : errno;
}

// Standard error on the terminal that the display draws on: a line there
// would write over the screen, which the display alone keeps.
bool standard_error_is_the_display() {
  struct stat error {};
  struct stat output {};
  return ::isatty(STDERR_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1 &&
         ::fstat(STDERR_FILENO, &error) == 0 && ::fstat(STDOUT_FILENO, &output) == 0 &&
         error.st_rdev == output.st_rdev;
}

// One line on standard error while the run waits for another's lock, so a
// run that seems to hang says why; never on the display's own terminal.
void say_what_the_run_waits_for(const std::string& path) {
  if (standard_error_is_the_display()) return;
  const std::string line = "kelpix: waiting for another run to release " + path + "\n";
  write_all(STDERR_FILENO, line);
}

// The file's bytes go from the system's cache to the disk itself. A disk
// that cannot store them fails here (EIO, ENOSPC) although every write
// seemed to succeed; a file that cannot be synchronized (EINVAL, EROFS: it
// keeps no data of its own on a disk) has nothing to lose.
DiskStatus write_to_the_disk(int descriptor) {
  InterruptedTries tries;
  while (::fdatasync(descriptor) != 0) {
    int error = errno;
    if (tries.try_again_within_the_end(error)) continue;
    if (error == EINVAL || error == EROFS) return DiskStatus::kOk;
    return disk_status_from_errno(error, DiskCall::kClose);
  }
  return DiskStatus::kOk;
}

}  // namespace

// The system's calls on a regular file, for its blocks.
class PosixFileCalls final : public io::FileCalls {
 public:
  explicit PosixFileCalls(int descriptor) : descriptor_(descriptor) {}

  DiskStatus read_at(std::uint64_t offset, std::span<char> into, std::size_t& got) override {
    InterruptedTries tries;
    for (;;) {
      const ssize_t count =
          ::pread(descriptor_, into.data(), into.size(), static_cast<off_t>(offset));
      if (count >= 0) {
        got = static_cast<std::size_t>(count);
        return DiskStatus::kOk;
      }
      int error = errno;
      if (!tries.try_again(error)) return disk_status_from_errno(error, DiskCall::kRead);
    }
  }
  DiskStatus write_at(std::uint64_t offset, std::span<const char> bytes) override {
    const std::optional<WriteFailure> failure = write_all(descriptor_, bytes, offset);
    return failure ? write_failure_status(*failure) : DiskStatus::kOk;
  }
  DiskStatus length(std::uint64_t& length) override {
    struct stat status {};
    if (::fstat(descriptor_, &status) != 0) return disk_status_from_errno(errno, DiskCall::kWrite);
    length = static_cast<std::uint64_t>(status.st_size);
    return DiskStatus::kOk;
  }
  void cut_at(std::uint64_t length) override {
    InterruptedTries tries;
    for (;;) {
      if (::ftruncate(descriptor_, static_cast<off_t>(length)) == 0) return;
      int error = errno;
      if (!tries.try_again_within_the_end(error)) return;
    }
  }
  DiskStatus write_to_the_disk() override { return host::write_to_the_disk(descriptor_); }
  DiskStatus try_lock(bool& held_elsewhere) override {
    InterruptedTries tries;
    for (;;) {
      int error = try_write_lock(descriptor_);
      held_elsewhere = error == EAGAIN || error == EACCES;
      // Any other error is a file system that keeps no locks: the file is
      // written unlocked.
      if (error != EINTR) return DiskStatus::kOk;
      if (!tries.try_again(error)) return DiskStatus::kHardwareFault;
    }
  }
  std::optional<FileIdentity> identity() override {
    struct stat status {};
    if (::fstat(descriptor_, &status) != 0) return std::nullopt;
    return identity_of(status);
  }

 private:
  int descriptor_;
};

struct PosixDisk::OpenFile : io::EngineFile {
  int descriptor = -1;
  // Set before the blocks are made: whether their held whole writes are
  // handed over on the engine's worker.
  bool hands_over = false;
  // Regular files have blocks.
  bool regular = false;
  // The console (CON, CONS:) is standard input or output, whatever that is:
  // a stream written in order at its own position, never positioned in or
  // cut, even when it is a regular file.
  bool console = false;
  // The host path of a file opened by its name, and its folder, where the
  // run's temporary files may go; empty for anything else.
  std::string path;
  std::string folder;
  // Opened only for reading: its next block may be read ahead.
  bool read_only = false;
  // A serial port: raw mode and its settings are this layer's to apply.
  bool serial = false;
  // A stream whose last read came back short (or that has not been read).
  bool caught_up = true;
  std::string settings;

  ~OpenFile() {
    if (blocks) blocks->settle_reading_ahead();
    if (descriptor >= 0) {
      flush();
      ::close(descriptor);
    }
  }
};

namespace {

io::StartWorker start_thread_unless(bool without) {
  if (without) return {};
  return [] { return std::unique_ptr<io::Worker>(PosixBackgroundWork::start_thread()); };
}

}  // namespace

PosixDisk::PosixDisk(HandOvers hand_overs, ReadAhead read_ahead, CallsWrapper wrap_calls,
                     SystemCallsWrapper wrap_system_calls)
    : wrap_calls_(std::move(wrap_calls)),
      system_calls_(std::make_unique<PosixSystemCalls>()),
      files_(start_thread_unless(hand_overs == HandOvers::by_the_caller),
             start_thread_unless(hand_overs == HandOvers::by_the_caller ||
                                 read_ahead == ReadAhead::never)) {
  if (wrap_system_calls) system_calls_ = wrap_system_calls(std::move(system_calls_));
}

void PosixDisk::call_before_waiting(std::function<void()> before_waiting) {
  before_waiting_ = std::move(before_waiting);
}
PosixDisk::~PosixDisk() = default;

PosixDisk::OpenFile* PosixDisk::find(HostFile file) { return files_.find(file); }

void PosixDisk::wait_for_hand_overs() { files_.wait_for_hand_overs(); }

char PosixDisk::current_drive() { return 'C'; }

std::optional<std::string> PosixDisk::current_directory(char drive) {
  if (drive != 'C') return std::nullopt;
  return folded_working_directory();
}

Opened PosixDisk::adopt(int descriptor, std::unique_ptr<OpenFile> file) {
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) {
    const DiskStatus failure = disk_status_from_errno(errno, DiskCall::kOther);
    ::close(descriptor);
    return {failure};
  }
  // Linux opens a directory for reading; here it is refused like any file
  // without access rights.
  if (S_ISDIR(status.st_mode)) {
    ::close(descriptor);
    last_error_ = EISDIR;
    return {DiskStatus::kRefused};
  }
  file->descriptor = descriptor;
  file->regular = S_ISREG(status.st_mode) && !file->console;
  if (file->regular) ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
  Opened opened;
  opened.status = DiskStatus::kOk;
  opened.character_device = S_ISCHR(status.st_mode) || file->console;
  opened.terminal = ::isatty(descriptor) == 1 || file->console;
  struct stat output {};
  opened.standard_output =
      file->console || (::fstat(STDOUT_FILENO, &output) == 0 && same_file(output, status));
  // The console's own bytes go to standard output among the file's: its
  // whole writes keep their place among them by going out at once.
  if (opened.standard_output) file->holds_whole_writes = false;
  if (file->regular) {
    std::unique_ptr<io::FileCalls> calls = std::make_unique<PosixFileCalls>(descriptor);
    if (wrap_calls_) calls = wrap_calls_(std::move(calls));
    files_.give_blocks(*file, std::move(calls), file->holds_whole_writes, file->hands_over);
  }
  opened.file = files_.add(std::move(file));
  return opened;
}

int PosixDisk::open_descriptor(const std::string& path, int flags, unsigned permissions) {
  int descriptor = -1;
  const int error =
      system_calls_->open(path, {flags | O_CLOEXEC | O_NOCTTY, permissions}, descriptor);
  if (error == 0) return descriptor;
  errno = error;
  return -1;
}

std::string PosixDisk::host_path(const DiskName& name) {
  const HostLocation location = locate(name);
  if (!location.reserved_device.empty()) return reserved_device_path(location.reserved_device);
  return location.path.empty() ? name.resolved : location.path;
}

std::string PosixDisk::last_failure_reason() {
  return last_error_ == 0 ? std::string() : std::string(std::strerror(last_error_));
}

// A write that fails in the file's blocks (perhaps on their own thread)
// leaves no error code behind: no reason is better than an old one.
DiskStatus PosixDisk::noted_failure(DiskStatus status) {
  if (status != DiskStatus::kOk) last_error_ = 0;
  return status;
}

Opened PosixDisk::open(const DiskName& name, Access access) {
  last_error_ = 0;
  const HostLocation location = locate(name);
  last_error_ = location.error;
  if (location.status != DiskStatus::kOk) return {location.status};
  auto file = std::make_unique<OpenFile>();
  int descriptor = -1;
  if (location.reserved_device == "CON") {
    // The console: standard input to read, standard output to write.
    descriptor =
        ::fcntl(access == Access::kRead ? STDIN_FILENO : STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0) return {DiskStatus::kNoSuchUnit};
    file->console = true;
  } else if (!location.reserved_device.empty()) {
    const std::string path = reserved_device_path(location.reserved_device);
    descriptor = open_descriptor(path, open_flags(access));
    if (descriptor < 0) return {disk_status_from_errno(errno, DiskCall::kOpenDevice)};
    file->serial = is_serial_path(path);
  } else {
    descriptor = open_descriptor(location.path, open_flags(access));
    if (descriptor < 0) last_error_ = errno;
    if (descriptor < 0) return {disk_status_from_errno(errno, DiskCall::kOpen)};
    if (access != Access::kRead && names_standard_output(descriptor)) {
      // Standard output's own file under another name (/dev/stdout, a
      // link): written in order with the report's bytes, as the console is,
      // not over them from a position of its own.
      ::close(descriptor);
      descriptor = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
      if (descriptor < 0) return {DiskStatus::kOther};
      file->console = true;
      return adopt(descriptor, std::move(file));
    }
    file->path = location.path;
    file->folder = location.path.substr(0, location.path.rfind('/') + 1);
    file->hands_over = access != Access::kRead;
    file->read_only = access == Access::kRead;
    file->kept_on_the_disk = access != Access::kRead;
  }
  return adopt(descriptor, std::move(file));
}

DiskStatus PosixDisk::create(const DiskName& name) {
  const HostLocation location = locate(name);
  last_error_ = location.status == DiskStatus::kOk ? 0 : location.error;
  if (location.status == DiskStatus::kOk) return DiskStatus::kOk;
  if (location.status != DiskStatus::kNoSuchFile) return location.status;
  if (name.written_last.empty()) return DiskStatus::kOther;
  const int descriptor = open_descriptor(location.path, O_WRONLY | O_CREAT, 0666);
  if (descriptor < 0) last_error_ = errno;
  if (descriptor < 0) return disk_status_from_errno(errno, DiskCall::kCreate);
  ::close(descriptor);
  last_error_ = 0;
  return DiskStatus::kOk;
}

Opened PosixDisk::open_device(Device device, std::string_view settings, Access access) {
  auto file = std::make_unique<OpenFile>();
  int descriptor = -1;
  if (device == Device::kConsole) {
    descriptor = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0) return {DiskStatus::kNoSuchUnit};
    file->console = true;
  }
  const std::string path = device_path(device);
  file->serial = is_serial_path(path);
  if (file->serial) file->settings = std::string(settings);
  if (descriptor < 0) {
    // A serial port without carrier would block the open; the descriptor
    // blocks again once it is open.
    const int extra = file->serial ? O_NONBLOCK : 0;
    descriptor = open_descriptor(path, open_flags(access) | extra);
    if (descriptor < 0) return {disk_status_from_errno(errno, DiskCall::kOpenDevice)};
    if (extra != 0) ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  }
  return adopt(descriptor, std::move(file));
}

std::optional<FileIdentity> PosixDisk::identify(const DiskName& name) {
  const HostLocation location = locate(name);
  if (location.status != DiskStatus::kOk || !location.reserved_device.empty()) return std::nullopt;
  return system_calls_->identity(location.path);
}

std::optional<FileIdentity> PosixDisk::identity(HostFile handle) {
  OpenFile* file = find(handle);
  if (file == nullptr) return std::nullopt;
  if (file->blocks) return files_.identity(*file);
  return PosixFileCalls(file->descriptor).identity();
}

void PosixDisk::keep_up(bool at_once) { files_.keep_up(at_once); }

// A stream (a FIFO, a pipe, the keyboard) may keep the run waiting. Once a
// read has come back short the reader has caught up with the writer and
// the next read is likely to wait: that one waits first in a wait that an
// interruption ends, with the screen brought up to date before it. While
// reads come back full the bytes are flowing and are read at once (a
// poll before each would cost a fifth of the time of a piped log); an
// interruption still ends such a read, it is never tried again.
DiskStatus PosixDisk::read_stream(OpenFile& file, std::span<char> into, std::size_t& got) {
  keep_up(false);
  // No whole write waits out a wait.
  const auto before_waiting = [this] {
    keep_up(true);
    if (before_waiting_) before_waiting_();
  };
  InterruptedTries tries;
  ssize_t count;
  for (;;) {
    if (file.caught_up && !wait_until_ready(file.descriptor, POLLIN, before_waiting)) {
      return DiskStatus::kInterrupted;
    }
    count = ::read(file.descriptor, into.data(), into.size());
    if (count >= 0) break;
    int error = errno;
    if (!tries.try_again(error)) return disk_status_from_errno(error, DiskCall::kRead);
  }
  got = static_cast<std::size_t>(count);
  file.caught_up = got < into.size();
  return DiskStatus::kOk;
}

bool PosixDisk::follow(HostFile handle) {
  OpenFile* file = find(handle);
  if (file == nullptr || !file->regular || !file->read_only || file->path.empty()) return false;
  if (!file->followed) {
    // The disk's system calls outlive its files.
    files_.follow(
        *file, std::make_unique<PosixLogWatch>(file->path),
        [calls = system_calls_.get(), path = file->path] { return calls->identity(path); });
  }
  return true;
}

bool PosixDisk::followed_file_replaced(HostFile handle) {
  const OpenFile* file = find(handle);
  return file != nullptr && io::OpenFiles<OpenFile>::followed_file_replaced(*file);
}

DiskStatus PosixDisk::serve(OpenFile& file, std::size_t most, std::span<const char>& bytes,
                            io::FileBlocks::Serving serving) {
  return files_.serve_followed(file, most, bytes, serving,
                               {.before_waiting =
                                    [this] {
                                      if (before_waiting_) before_waiting_();
                                    },
                                .take_interruption_as_the_end = take_interruption_as_the_end});
}

DiskStatus PosixDisk::read(HostFile handle, std::span<char> into, std::size_t& got) {
  got = 0;
  OpenFile* file = find(handle);
  if (file == nullptr) return DiskStatus::kOther;
  if (into.empty()) return DiskStatus::kOk;
  if (const DiskStatus flushed = file->flush(); flushed != DiskStatus::kOk) return flushed;
  if (!file->regular) return read_stream(*file, into, got);
  std::span<const char> bytes;
  const DiskStatus status = serve(*file, into.size(), bytes, io::FileBlocks::kCopied);
  if (status != DiskStatus::kOk) return status;
  std::memcpy(into.data(), bytes.data(), bytes.size());
  got = bytes.size();
  return DiskStatus::kOk;
}

DiskStatus PosixDisk::read_lent(HostFile handle, std::span<char> into,
                                std::span<const char>& bytes) {
  bytes = {};
  OpenFile* file = find(handle);
  if (file == nullptr) return DiskStatus::kOther;
  if (into.empty()) return DiskStatus::kOk;
  if (const DiskStatus flushed = file->flush(); flushed != DiskStatus::kOk) return flushed;
  if (!file->regular) {
    std::size_t got = 0;
    const DiskStatus status = read_stream(*file, into, got);
    bytes = std::span<const char>(into.data(), got);
    return status;
  }
  return serve(*file, into.size(), bytes, io::FileBlocks::kCopied);
}

bool PosixDisk::lend_from_block(HostFile handle, std::size_t most, std::span<const char>& bytes,
                                DiskStatus& status) {
  OpenFile* file = find(handle);
  if (file == nullptr || !file->regular) return false;
  bytes = {};
  status = file->flush();
  if (status == DiskStatus::kOk) status = serve(*file, most, bytes, io::FileBlocks::kLent);
  return true;
}

void PosixDisk::read_ahead(HostFile handle, io::BlockPreparation* preparation) {
  OpenFile* file = find(handle);
  if (file == nullptr || !file->regular || !file->read_only) return;
  files_.read_ahead(*file, preparation);
}

DiskStatus PosixDisk::write(HostFile handle, std::span<const char> bytes) {
  OpenFile* file = find(handle);
  if (file == nullptr) return DiskStatus::kOther;
  if (!file->regular) {
    const std::optional<WriteFailure> failure = write_all(file->descriptor, bytes);
    if (!failure) return DiskStatus::kOk;
    if (failure->error == 0) return noted_failure(write_failure_status(*failure));
    last_error_ = failure->error;
    return write_failure_status(*failure);
  }
  return noted_failure(files_.write(*file, bytes));
}

DiskStatus PosixDisk::write_whole(HostFile handle, std::span<const char> bytes) {
  OpenFile* file = find(handle);
  if (file == nullptr) return DiskStatus::kOther;
  if (!file->regular) return write(handle, bytes);
  return noted_failure(files_.write_whole(*file, bytes));
}

DiskStatus PosixDisk::lock(HostFile handle) {
  OpenFile* file = find(handle);
  if (file == nullptr) return DiskStatus::kOther;
  const std::string& path = file->path;
  return files_.lock(*file, {[] { return interruption_pending(); },
                             [this, &path] {
                               if (before_waiting_) before_waiting_();
                               say_what_the_run_waits_for(path);
                             }});
}

Opened PosixDisk::open_temporary(TemporaryPlace place, HostFile beside) {
  std::string directory;
  switch (place) {
    case TemporaryPlace::kTemporaryFolder:
      if (const char* folder = std::getenv("TMPDIR")) directory = folder;
      break;
    case TemporaryPlace::kBesideFile:
      if (const OpenFile* file = find(beside)) directory = file->folder;
      break;
    case TemporaryPlace::kSystemFolder:
      directory = "/tmp";
      break;
  }
  if (directory.empty()) return {DiskStatus::kNoSuchDirectory};
  const int descriptor = open_unnamed_file(directory, *system_calls_);
  if (descriptor < 0) return {disk_status_from_errno(errno, DiskCall::kCreate)};
  auto file = std::make_unique<OpenFile>();
  file->holds_whole_writes = false;
  return adopt(descriptor, std::move(file));
}

DiskStatus PosixDisk::size(HostFile handle, std::uint64_t& size) {
  OpenFile* file = find(handle);
  if (file == nullptr) return DiskStatus::kOther;
  if (const DiskStatus flushed = file->flush(); flushed != DiskStatus::kOk) return flushed;
  struct stat status {};
  if (::fstat(file->descriptor, &status) != 0)
    return disk_status_from_errno(errno, DiskCall::kOther);
  size = static_cast<std::uint64_t>(status.st_size);
  return DiskStatus::kOk;
}

DiskStatus PosixDisk::seek(HostFile handle, std::uint64_t position) {
  OpenFile* file = find(handle);
  if (file == nullptr) return DiskStatus::kOther;
  return files_.seek(*file, position);
}

DiskStatus PosixDisk::cut(HostFile handle) {
  OpenFile* file = find(handle);
  if (file == nullptr) return DiskStatus::kOther;
  std::optional<std::uint64_t> cut_at;
  if (const DiskStatus flushed = files_.before_cut(*file, cut_at); flushed != DiskStatus::kOk) {
    return flushed;
  }
  if (!cut_at) return DiskStatus::kOk;
  if (::ftruncate(file->descriptor, static_cast<off_t>(*cut_at)) != 0) {
    return disk_status_from_errno(errno, DiskCall::kWrite);
  }
  return DiskStatus::kOk;
}

DiskStatus PosixDisk::set_raw(HostFile handle) {
  OpenFile* file = find(handle);
  if (file == nullptr) return DiskStatus::kOther;
  // The user's terminal belongs to the console, which keeps its modes and
  // restores them; bytes reach it unconverted as they are. Only a serial
  // port is switched here.
  if (!file->serial) return DiskStatus::kOk;
  termios modes{};
  if (::tcgetattr(file->descriptor, &modes) != 0) return DiskStatus::kHardwareFault;
  ::cfmakeraw(&modes);
  apply_serial_settings(modes, file->settings);
  if (::tcsetattr(file->descriptor, TCSANOW, &modes) != 0) return DiskStatus::kHardwareFault;
  return DiskStatus::kOk;
}

DiskStatus PosixDisk::keep_on_the_disk(HostFile handle) {
  OpenFile* file = find(handle);
  if (file == nullptr) return DiskStatus::kOther;
  return noted_failure(
      files_.keep_on_the_disk(*file, [file] { return write_to_the_disk(file->descriptor); }));
}

DiskStatus PosixDisk::close(HostFile handle) {
  OpenFile* file = find(handle);
  if (file == nullptr) return DiskStatus::kOther;
  DiskStatus status =
      files_.before_close(*file, [file] { return write_to_the_disk(file->descriptor); });
  if (::close(file->descriptor) != 0 && status == DiskStatus::kOk && errno != EINTR) {
    status = disk_status_from_errno(errno, DiskCall::kClose);
  }
  file->descriptor = -1;
  files_.remove(handle);
  return noted_failure(status);
}

}  // namespace kelpix::host
