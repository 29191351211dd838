#include "host/windows/windows_disk.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "host/disk_names.h"
#include "host/windows/windows_disk_status.h"
#include "host/windows/windows_log_watch.h"
#include "host/windows/windows_process.h"
#include "host/windows/windows_text.h"

namespace kelpix::host {

std::optional<FileIdentity> identity_of(void* handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(handle, &information)) return std::nullopt;
  return FileIdentity{
      information.dwVolumeSerialNumber,
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

namespace {

// The open asks for no sharing restriction: others may read, write and
// delete the file meanwhile.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

DWORD desired_access(Access access) {
  switch (access) {
    case Access::kRead:
      return GENERIC_READ;
    case Access::kWrite:
      return GENERIC_WRITE;
    case Access::kReadWrite:
      return GENERIC_READ | GENERIC_WRITE;
  }
  return GENERIC_READ;
}

DiskStatus last_error(DiskCall call) {
  return disk_status_from_windows_error(::GetLastError(), call);
}

bool drive_exists(char drive) {
  const wchar_t root[] = {static_cast<wchar_t>(drive), L':', L'\\', L'\0'};
  return ::GetDriveTypeW(root) != DRIVE_NO_ROOT_DIR;
}

// The system path of a reserved device name: NUL, PRN, AUX, COMn and LPTn
// are the system's own devices; CON is its console, whose input and output
// are two devices.
std::wstring reserved_device_path(std::string_view reserved, Access access) {
  if (reserved == "CON") return access == Access::kRead ? L"CONIN$" : L"CONOUT$";
  return L"\\\\.\\" + wide_from_oem(reserved);
}

std::wstring device_path(Device device) {
  switch (device) {
    case Device::kKeyboard:
      return L"CONIN$";
    case Device::kConsole:
      return L"CONOUT$";
    case Device::kPrinter1:
    case Device::kPrinter2:
    case Device::kPrinter3:
      return L"\\\\.\\LPT" +
             std::to_wstring(static_cast<int>(device) - static_cast<int>(Device::kPrinter1) + 1);
    case Device::kSerial1:
    case Device::kSerial2:
      return L"\\\\.\\COM" +
             std::to_wstring(static_cast<int>(device) - static_cast<int>(Device::kSerial1) + 1);
  }
  return L"\\\\.\\NUL";
}

// Where a resolved name is on this system.
struct Location {
  DiskStatus status = DiskStatus::kOk;
  std::wstring path;          // the resolved name as the system takes it
  std::wstring written_path;  // its directory and the last component as written
  std::string_view reserved_device;
};

// A host path goes to the system as written, relative to the working
// directory; one too long for the system's usual limit is made whole and
// marked as a long path.
Location locate_host_path(const DiskName& name) {
  Location location;
  location.path = wide_from_oem(name.resolved);
  if (location.path.size() >= MAX_PATH && !location.path.starts_with(L"\\\\")) {
    const DWORD length = ::GetFullPathNameW(location.path.c_str(), 0, nullptr, nullptr);
    std::wstring full(length, L'\0');
    if (length > 0 &&
        ::GetFullPathNameW(location.path.c_str(), length, full.data(), nullptr) < length) {
      full.resize(full.find(L'\0'));
      location.path = L"\\\\?\\" + full;
    }
  }
  location.written_path = location.path;
  return location;
}

Location locate(const DiskName& name) {
  if (name.host_path) return locate_host_path(name);
  Location location;
  const std::string_view resolved = name.resolved;
  if (resolved.size() < 3 || resolved[1] != ':') {
    location.status = DiskStatus::kNoSuchDirectory;
    return location;
  }
  if (!drive_exists(resolved[0])) {
    location.status = DiskStatus::kNoSuchUnit;
    return location;
  }
  const std::size_t last_separator = resolved.find_last_of("\\/");
  const std::string_view last = resolved.substr(last_separator + 1);
  if (!last.empty()) location.reserved_device = reserved_device_name(last);
  location.path = wide_from_oem(resolved);
  location.written_path =
      wide_from_oem(resolved.substr(0, last_separator + 1)) + wide_from_oem(name.written_last);
  return location;
}

OVERLAPPED at_offset(std::uint64_t position) {
  OVERLAPPED overlapped{};
  overlapped.Offset = static_cast<DWORD>(position);
  overlapped.OffsetHigh = static_cast<DWORD>(position >> 32);
  return overlapped;
}

// One system read: at `position` for a regular file, as it comes for any
// other; the end of a pipe is the end of the input.
DiskStatus read_some(HANDLE handle, std::optional<std::uint64_t> position, char* into,
                     std::size_t size, std::size_t& got) {
  DWORD count = 0;
  OVERLAPPED overlapped = at_offset(position.value_or(0));
  const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  got = 0;
  if (!::ReadFile(handle, into, asked, &count, position ? &overlapped : nullptr)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return DiskStatus::kOk;
    return disk_status_from_windows_error(error, DiskCall::kRead);
  }
  got = count;
  return DiskStatus::kOk;
}

// Every byte, at `position` for a regular file; a write that stores nothing
// more is a full disk.
DiskStatus write_all(HANDLE handle, std::optional<std::uint64_t> position,
                     std::span<const char> bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    DWORD count = 0;
    OVERLAPPED overlapped = at_offset(position.value_or(0) + written);
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
    if (!::WriteFile(handle, bytes.data() + written, asked, &count,
                     position ? &overlapped : nullptr)) {
      return last_error(DiskCall::kWrite);
    }
    if (count == 0) return DiskStatus::kDiskFull;
    written += count;
  }
  return DiskStatus::kOk;
}

// The byte that a run locks: far past any end a file can have. The
// system's locks are mandatory on the bytes they cover, so a lock on the
// file's own bytes would keep every other program from reading it; this one
// holds off only another run, which asks for the same byte. (Any handle may
// take such a lock, one open only for reading too: the system has no lock
// that only a writer can take.)
constexpr std::uint64_t kLockedByte = 0x7FFF'FFFF'FFFF'FFFEull;

// Standard error on the console that the display draws on: a line there
// would write over the screen, which the display alone keeps.
bool standard_error_is_the_display() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0 &&
         ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

// One line on standard error while the run waits for another's lock, so a
// run that seems to hang says why; never on the display's own console.
void say_what_the_run_waits_for(const std::wstring& path) {
  if (standard_error_is_the_display()) return;
  const std::string line =
      "kelpix: waiting for another run to release " + oem_from_wide(path) + "\r\n";
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()),
              &written, nullptr);
}

}  // namespace

static_assert(std::is_same_v<WindowsSystem::Handle, HANDLE>);
static_assert(std::is_same_v<WindowsSystem::Error, DWORD>);

// The system's calls on the system as a whole.
class WindowsSystemCalls final : public io::SystemCalls<WindowsSystem> {
 public:
  DWORD open(const std::wstring& path, const WindowsSystem::OpenFlags& flags,
             HANDLE& opened) override {
    opened = ::CreateFileW(path.c_str(), flags.access, flags.share, nullptr, flags.disposition,
                           flags.attributes, nullptr);
    if (opened != INVALID_HANDLE_VALUE) return ERROR_SUCCESS;
    const DWORD error = ::GetLastError();
    return error == ERROR_SUCCESS ? ERROR_GEN_FAILURE : error;
  }
  // A folder has an identity too.
  std::optional<FileIdentity> identity(const std::wstring& path) override {
    const HANDLE handle =
        ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    const std::optional<FileIdentity> identity = identity_of(handle);
    ::CloseHandle(handle);
    return identity;
  }
};

// The system's calls on a regular file, for its blocks.
class WindowsFileCalls final : public io::FileCalls {
 public:
  explicit WindowsFileCalls(HANDLE handle) : handle_(handle) {}

  DiskStatus read_at(std::uint64_t offset, std::span<char> into, std::size_t& got) override {
    return read_some(handle_, offset, into.data(), into.size(), got);
  }
  DiskStatus write_at(std::uint64_t offset, std::span<const char> bytes) override {
    return write_all(handle_, offset, bytes);
  }
  DiskStatus length(std::uint64_t& length) override {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle_, &size)) return last_error(DiskCall::kWrite);
    length = static_cast<std::uint64_t>(size.QuadPart);
    return DiskStatus::kOk;
  }
  void cut_at(std::uint64_t length) override {
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(length);
    if (::SetFilePointerEx(handle_, end, nullptr, FILE_BEGIN)) ::SetEndOfFile(handle_);
  }
  // A disk that cannot store the bytes fails here although every write
  // seemed to succeed.
  DiskStatus write_to_the_disk() override {
    return ::FlushFileBuffers(handle_) ? DiskStatus::kOk : last_error(DiskCall::kClose);
  }
  DiskStatus try_lock(bool& held_elsewhere) override {
    OVERLAPPED at = at_offset(kLockedByte);
    held_elsewhere = false;
    if (::LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      return DiskStatus::kOk;
    }
    // A file system that keeps no locks is written unlocked.
    held_elsewhere = ::GetLastError() == ERROR_LOCK_VIOLATION;
    return DiskStatus::kOk;
  }
  std::optional<FileIdentity> identity() override { return identity_of(handle_); }

 private:
  HANDLE handle_;
};

struct WindowsDisk::OpenFile : io::EngineFile {
  HANDLE handle = INVALID_HANDLE_VALUE;
  // Regular files have blocks.
  bool regular = false;
  bool serial = false;
  std::string settings;
  // The file's name as the system takes it, for a file opened by its name.
  std::wstring path;
  // Opened only for reading: it may be followed.
  bool read_only = false;
  // The run's lock (kLockedByte) is held, and let go before the close.
  bool locked = false;

  ~OpenFile() {
    if (handle != INVALID_HANDLE_VALUE) {
      flush();
      ::CloseHandle(handle);
    }
  }
};

WindowsDisk::WindowsDisk()
    : WindowsDisk(recorded_interruption(), interruption_event(), take_interruption_as_the_end) {}
WindowsDisk::WindowsDisk(const PendingInterruption& interruption)
    : WindowsDisk(interruption, nullptr, {}) {}
WindowsDisk::WindowsDisk(const PendingInterruption& interruption, void* interruption_event,
                         std::function<void()> take_interruption_as_the_end)
    : system_calls_(std::make_unique<WindowsSystemCalls>()),
      interruption_(interruption),
      interruption_event_(interruption_event),
      take_interruption_as_the_end_(std::move(take_interruption_as_the_end)) {}
WindowsDisk::~WindowsDisk() = default;

void WindowsDisk::call_before_waiting(std::function<void()> before_waiting) {
  before_waiting_ = std::move(before_waiting);
}

WindowsDisk::OpenFile* WindowsDisk::find(HostFile file) { return files_.find(file); }

void* WindowsDisk::open_handle(const std::wstring& path, unsigned long access,
                               unsigned long disposition, unsigned long flags) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  const DWORD error = system_calls_->open(
      path, {access, kShareAll, disposition, FILE_ATTRIBUTE_NORMAL | flags}, handle);
  if (error == ERROR_SUCCESS) return handle;
  ::SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

char WindowsDisk::current_drive() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = ::GetFullPathNameW(L".", MAX_PATH, path, nullptr);
  // A working directory without a drive letter (a network share named by
  // its server) leaves drive C: as the current drive.
  if (length < 2 || length >= MAX_PATH || path[1] != L':') return 'C';
  const char letter = path[0] < 128 ? upper_case_letter(static_cast<char>(path[0])) : '?';
  return letter >= 'A' && letter <= 'Z' ? letter : 'C';
}

std::optional<std::string> WindowsDisk::current_directory(char drive) {
  if (!drive_exists(drive)) return std::nullopt;
  const wchar_t relative[] = {static_cast<wchar_t>(drive), L':', L'\0'};
  std::wstring full(MAX_PATH, L'\0');
  DWORD length =
      ::GetFullPathNameW(relative, static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length >= full.size()) {
    full.resize(length + 1);
    length = ::GetFullPathNameW(relative, static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (length < 3 || length >= full.size()) return std::nullopt;
  full.resize(length);
  // Each long name has its 8.3 alias, where the volume keeps them.
  std::wstring short_form(full.size() + 1, L'\0');
  const DWORD short_length =
      ::GetShortPathNameW(full.c_str(), short_form.data(), static_cast<DWORD>(short_form.size()));
  if (short_length > 0 && short_length < short_form.size()) {
    short_form.resize(short_length);
    full = short_form;
  }
  std::string directory;
  std::string_view rest;
  const std::string bytes = oem_from_wide(std::wstring_view(full).substr(3));
  rest = bytes;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\\');
    const std::string_view component = rest.substr(0, end);
    if (!component.empty()) {
      const std::optional<std::string> folded = fold_component(component, true);
      if (!folded || component.front() == '.') return std::nullopt;
      if (!directory.empty()) directory += '\\';
      directory += *folded;
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return directory;
}

Opened WindowsDisk::adopt(std::unique_ptr<OpenFile> file) {
  Opened opened;
  const DWORD type = ::GetFileType(file->handle);
  file->regular = type == FILE_TYPE_DISK;
  opened.status = DiskStatus::kOk;
  opened.character_device = type == FILE_TYPE_CHAR;
  DWORD mode = 0;
  opened.terminal = ::GetConsoleMode(file->handle, &mode) != 0;
  if (file->regular) {
    files_.give_blocks(*file, std::make_unique<WindowsFileCalls>(file->handle),
                       file->holds_whole_writes, false);
  }
  opened.file = files_.add(std::move(file));
  return opened;
}

std::string WindowsDisk::last_failure_reason() {
  if (last_error_ == 0) return {};
  return words_for_error(last_error_);
}

Opened WindowsDisk::open(const DiskName& name, Access access) {
  last_error_ = 0;
  const Location location = locate(name);
  if (location.status != DiskStatus::kOk) return {location.status};
  auto file = std::make_unique<OpenFile>();
  if (!location.reserved_device.empty()) {
    file->handle = open_handle(reserved_device_path(location.reserved_device, access),
                               desired_access(access), OPEN_EXISTING);
    if (file->handle == INVALID_HANDLE_VALUE) return {last_error(DiskCall::kOpenDevice)};
    file->serial =
        location.reserved_device == "AUX" || location.reserved_device.substr(0, 3) == "COM";
    return adopt(std::move(file));
  }
  file->handle =
      open_handle(location.path, desired_access(access), OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
  if (file->handle == INVALID_HANDLE_VALUE) {
    last_error_ = ::GetLastError();
    return {disk_status_from_windows_error(last_error_, DiskCall::kOpen)};
  }
  file->path = location.path;
  file->read_only = access == Access::kRead;
  file->kept_on_the_disk = access != Access::kRead;
  return adopt(std::move(file));
}

DiskStatus WindowsDisk::create(const DiskName& name) {
  const Location location = locate(name);
  if (location.status != DiskStatus::kOk) return location.status;
  if (name.written_last.empty()) return DiskStatus::kOther;
  // A file that the resolved name already finds is left as it is.
  const HANDLE found = open_handle(location.path, FILE_READ_ATTRIBUTES, OPEN_EXISTING);
  if (found != INVALID_HANDLE_VALUE) {
    ::CloseHandle(found);
    return DiskStatus::kOk;
  }
  const HANDLE created = open_handle(location.written_path, GENERIC_WRITE, OPEN_ALWAYS);
  if (created == INVALID_HANDLE_VALUE) {
    last_error_ = ::GetLastError();
    return disk_status_from_windows_error(last_error_, DiskCall::kCreate);
  }
  ::CloseHandle(created);
  return DiskStatus::kOk;
}

Opened WindowsDisk::open_device(Device device, std::string_view settings, Access access) {
  auto file = std::make_unique<OpenFile>();
  if (device == Device::kConsole) {
    // CONS: is standard output itself, as on the POSIX host.
    const HANDLE process = ::GetCurrentProcess();
    if (!::DuplicateHandle(process, ::GetStdHandle(STD_OUTPUT_HANDLE), process, &file->handle, 0,
                           FALSE, DUPLICATE_SAME_ACCESS)) {
      return {DiskStatus::kNoSuchUnit};
    }
    // What the console holds back goes out before this device's bytes.
    Opened opened = adopt(std::move(file));
    opened.standard_output = true;
    return opened;
  }
  file->serial = device == Device::kSerial1 || device == Device::kSerial2;
  if (file->serial) file->settings = std::string(settings);
  file->handle = open_handle(device_path(device), desired_access(access), OPEN_EXISTING);
  if (file->handle == INVALID_HANDLE_VALUE) return {last_error(DiskCall::kOpenDevice)};
  return adopt(std::move(file));
}

// The system's folder for temporary files is the one place here; the others
// are not offered yet.
Opened WindowsDisk::open_temporary(TemporaryPlace place, HostFile) {
  if (place != TemporaryPlace::kTemporaryFolder) return {DiskStatus::kNoSuchDirectory};
  std::wstring folder(MAX_PATH + 1, L'\0');
  const DWORD length = ::GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
  if (length == 0 || length > folder.size()) return {last_error(DiskCall::kCreate)};
  folder.resize(length);
  // GetTempFileNameW makes the file under a name of its own; opened again
  // with deletion on close, it goes when its handle does, however the run
  // ends. Nobody else may open it meanwhile.
  std::wstring name(MAX_PATH + 1, L'\0');
  if (::GetTempFileNameW(folder.c_str(), L"kpx", 0, name.data()) == 0) {
    return {last_error(DiskCall::kCreate)};
  }
  auto file = std::make_unique<OpenFile>();
  file->holds_whole_writes = false;
  const DWORD error = system_calls_->open(std::wstring(name.c_str()),
                                          {GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS,
                                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE},
                                          file->handle);
  if (error != ERROR_SUCCESS) {
    file->handle = INVALID_HANDLE_VALUE;
    const DiskStatus failure = disk_status_from_windows_error(error, DiskCall::kCreate);
    ::DeleteFileW(name.c_str());
    return {failure};
  }
  return adopt(std::move(file));
}

std::optional<FileIdentity> WindowsDisk::identify(const DiskName& name) {
  const Location location = locate(name);
  if (location.status != DiskStatus::kOk || !location.reserved_device.empty()) return std::nullopt;
  return system_calls_->identity(location.path);
}

std::optional<FileIdentity> WindowsDisk::identity(HostFile handle) {
  OpenFile* file = find(handle);
  if (file == nullptr) return std::nullopt;
  return files_.identity(*file);
}

DiskStatus WindowsDisk::read(HostFile handle, std::span<char> into, std::size_t& got) {
  std::span<const char> bytes;
  const DiskStatus status = read_lent(handle, into, bytes);
  got = bytes.size();
  if (status == DiskStatus::kOk && bytes.data() != into.data()) {
    std::memcpy(into.data(), bytes.data(), bytes.size());
  }
  return status;
}

// `at_once`: before a read that may wait.
void WindowsDisk::keep_up(bool at_once) { files_.keep_up(at_once); }

DiskStatus WindowsDisk::read_lent(HostFile handle, std::span<char> into,
                                  std::span<const char>& bytes) {
  bytes = {};
  OpenFile* file = find(handle);
  if (file == nullptr) return DiskStatus::kOther;
  if (into.empty()) return DiskStatus::kOk;
  if (const DiskStatus flushed = file->flush(); flushed != DiskStatus::kOk) return flushed;
  if (file->regular) {
    // The bytes at the position, up to the request, from the block; a short
    // block at the end of the file is not kept, so data appended later are
    // seen. A followed file waits at its end for more.
    return files_.serve_followed(*file, into.size(), bytes, io::FileBlocks::kCopied,
                                 {.before_waiting =
                                      [this] {
                                        if (before_waiting_) before_waiting_();
                                      },
                                  .take_interruption_as_the_end = take_interruption_as_the_end_});
  }
  // A stream (a pipe, the console) may keep the run waiting.
  keep_up(true);
  std::size_t got = 0;
  const DiskStatus status = read_some(file->handle, std::nullopt, into.data(), into.size(), got);
  bytes = std::span<const char>(into.data(), got);
  return status;
}

DiskStatus WindowsDisk::write(HostFile handle, std::span<const char> bytes) {
  OpenFile* file = find(handle);
  if (file == nullptr) return DiskStatus::kOther;
  if (!file->regular) return write_all(file->handle, std::nullopt, bytes);
  return files_.write(*file, bytes);
}

DiskStatus WindowsDisk::write_whole(HostFile handle, std::span<const char> bytes) {
  OpenFile* file = find(handle);
  if (file == nullptr) return DiskStatus::kOther;
  if (!file->regular) return write_all(file->handle, std::nullopt, bytes);
  return files_.write_whole(*file, bytes);
}

DiskStatus WindowsDisk::lock(HostFile handle) {
  OpenFile* file = find(handle);
  if (file == nullptr) return DiskStatus::kOther;
  const std::wstring& path = file->path;
  const DiskStatus status = files_.lock(*file, {[this] { return interruption_.load() != 0; },
                                                [&path] { say_what_the_run_waits_for(path); }});
  // Let go before the close; on a file system that keeps no locks the
  // unlock finds nothing to let go.
  file->locked = status == DiskStatus::kOk && file->regular;
  return status;
}

DiskStatus WindowsDisk::size(HostFile handle, std::uint64_t& size) {
  OpenFile* file = find(handle);
  if (file == nullptr) return DiskStatus::kOther;
  if (const DiskStatus flushed = file->flush(); flushed != DiskStatus::kOk) return flushed;
  LARGE_INTEGER length{};
  if (!::GetFileSizeEx(file->handle, &length)) return last_error(DiskCall::kOther);
  size = static_cast<std::uint64_t>(length.QuadPart);
  return DiskStatus::kOk;
}

DiskStatus WindowsDisk::seek(HostFile handle, std::uint64_t position) {
  OpenFile* file = find(handle);
  if (file == nullptr) return DiskStatus::kOther;
  return files_.seek(*file, position);
}

DiskStatus WindowsDisk::cut(HostFile handle) {
  OpenFile* file = find(handle);
  if (file == nullptr) return DiskStatus::kOther;
  std::optional<std::uint64_t> cut_at;
  if (const DiskStatus flushed = files_.before_cut(*file, cut_at); flushed != DiskStatus::kOk) {
    return flushed;
  }
  if (!cut_at) return DiskStatus::kOk;
  LARGE_INTEGER position{};
  position.QuadPart = static_cast<LONGLONG>(*cut_at);
  if (!::SetFilePointerEx(file->handle, position, nullptr, FILE_BEGIN) ||
      !::SetEndOfFile(file->handle)) {
    return last_error(DiskCall::kWrite);
  }
  return DiskStatus::kOk;
}

DiskStatus WindowsDisk::set_raw(HostFile handle) {
  OpenFile* file = find(handle);
  if (file == nullptr) return DiskStatus::kOther;
  // The console belongs to the console layer; only a serial port is set
  // here: binary, and the settings in the system's own baud,parity,data,stop
  // form where they were given.
  if (!file->serial) return DiskStatus::kOk;
  DCB control{};
  control.DCBlength = sizeof control;
  if (!::GetCommState(file->handle, &control)) return DiskStatus::kHardwareFault;
  control.fBinary = TRUE;
  if (!file->settings.empty()) ::BuildCommDCBA(file->settings.c_str(), &control);
  if (!::SetCommState(file->handle, &control)) return DiskStatus::kHardwareFault;
  return DiskStatus::kOk;
}

DiskStatus WindowsDisk::keep_on_the_disk(HostFile handle) {
  OpenFile* file = find(handle);
  if (file == nullptr) return DiskStatus::kOther;
  return (files_.keep_on_the_disk(
      *file, [file] { return WindowsFileCalls(file->handle).write_to_the_disk(); }));
}

// The log is open with every sharing allowed, so a writer may still
// rename or delete it while the run holds it.
bool WindowsDisk::follow(HostFile handle) {
  OpenFile* file = find(handle);
  if (file == nullptr || !file->regular || !file->read_only || file->path.empty()) return false;
  if (!file->followed) {
    // The disk's system calls outlive its files.
    files_.follow(
        *file, std::make_unique<WindowsLogWatch>(file->path, interruption_, interruption_event_),
        [calls = system_calls_.get(), path = file->path] { return calls->identity(path); });
  }
  return true;
}

bool WindowsDisk::followed_file_replaced(HostFile handle) {
  const OpenFile* file = find(handle);
  return file != nullptr && io::OpenFiles<OpenFile>::followed_file_replaced(*file);
}

DiskStatus WindowsDisk::close(HostFile handle) {
  OpenFile* file = find(handle);
  if (file == nullptr) return DiskStatus::kOther;
  DiskStatus status = files_.before_close(
      *file, [file] { return WindowsFileCalls(file->handle).write_to_the_disk(); });
  if (file->locked) {
    OVERLAPPED at = at_offset(kLockedByte);
    ::UnlockFileEx(file->handle, 0, 1, 0, &at);
  }
  if (!::CloseHandle(file->handle) && status == DiskStatus::kOk) {
    status = last_error(DiskCall::kClose);
  }
  file->handle = INVALID_HANDLE_VALUE;
  files_.remove(handle);
  return status;
}

}  // namespace kelpix::host
