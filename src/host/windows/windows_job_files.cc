// The files of a resumable job on Windows: the volume serial and file index
// for a file's identity, reads at an offset, and a durable replace that
// writes a temporary file beside the old one through to the disk, then has
// the system replace the old one with it, also written through.
#include <windows.h>

#include <string>

#include "host/job_files_host.h"
#include "host/windows/windows_disk.h"
#include "host/windows/windows_text.h"

namespace kelpix::host {
namespace {

using job::Answer;
using job::FileIdentity;
using job::OpenFile;
using job::Outcome;

// An OpenFile carries the HANDLE's own bits, so there is no table to look it up in; open() makes
// the opposite cast.
HANDLE handle_of(OpenFile file) { return reinterpret_cast<HANDLE>(file); }

// The overloads that take a path open the file, call the overload for an open file and close it
// again. Failures pass through failure() or failed(), which keep the system's words in reason_ for
// last_failure_reason().
class WindowsJobFiles final : public job::JobFiles {
 public:
  Answer<FileIdentity> identity_of(const std::string& path) override {
    // Access to the attributes is enough for an identity or a length, and does not conflict with
    // how another opener shares the file's data.
    const Answer<OpenFile> opened = open(path, FILE_READ_ATTRIBUTES);
    if (!opened.done()) return {opened.outcome, {}};
    const Answer<FileIdentity> identity = identity_of(opened.value);
    close(opened.value);
    return identity;
  }
  Answer<FileIdentity> identity_of(OpenFile file) override {
    const std::optional<host::FileIdentity> identity = host::identity_of(handle_of(file));
    if (!identity) return failure<FileIdentity>();
    return {Outcome::done, {identity->device, identity->inode}};
  }
  Answer<std::uint64_t> length_of(const std::string& path) override {
    const Answer<OpenFile> opened = open(path, FILE_READ_ATTRIBUTES);
    if (!opened.done()) return {opened.outcome, 0};
    const Answer<std::uint64_t> length = length_of(opened.value);
    close(opened.value);
    return length;
  }
  Answer<std::uint64_t> length_of(OpenFile file) override {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle_of(file), &size)) return failure<std::uint64_t>();
    return {Outcome::done, static_cast<std::uint64_t>(size.QuadPart)};
  }
  Answer<std::size_t> read_at(const std::string& path, std::uint64_t offset,
                              std::span<char> into) override {
    const Answer<OpenFile> opened = open_to_read(path);
    if (!opened.done()) return {opened.outcome, 0};
    const Answer<std::size_t> read = read_at(opened.value, offset, into);
    close(opened.value);
    return read;
  }
  // Reads until `into` is full or the file ends. A short count is therefore a success that means
  // the end was reached, and an offset past the end gives done with 0. An error midway drops the
  // bytes already counted.
  Answer<std::size_t> read_at(OpenFile file, std::uint64_t offset, std::span<char> into) override {
    std::size_t got = 0;
    while (got < into.size()) {
      // The position goes with each read, so the handle's own file pointer does not matter. It is
      // split into halves: 0x100000010 becomes Offset 0x10 and OffsetHigh 1.
      OVERLAPPED at{};
      const std::uint64_t position = offset + got;
      at.Offset = static_cast<DWORD>(position);
      at.OffsetHigh = static_cast<DWORD>(position >> 32);
      DWORD read = 0;
      // Capped at 1 GiB to fit a DWORD: 4 GiB cast directly would ask for 0 bytes, and the loop
      // would take that for the end of the file.
      const DWORD most = static_cast<DWORD>(std::min<std::size_t>(into.size() - got, 1u << 30));
      if (!::ReadFile(handle_of(file), into.data() + got, most, &read, &at)) {
        // With an OVERLAPPED given, a read at the end fails with this code; a successful read of 0
        // bytes is taken the same way below.
        if (::GetLastError() == ERROR_HANDLE_EOF) break;
        return failure<std::size_t>();
      }
      if (read == 0) break;
      got += read;
    }
    return {Outcome::done, got};
  }
  Answer<std::vector<job::FolderEntry>> folder_entries(const std::string& folder) override {
    WIN32_FIND_DATAW found{};
    const std::string pattern = join(folder, "*");
    const HANDLE search = ::FindFirstFileW(wide_from_oem(pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
      // Nothing matching the pattern is an empty list, not a failure. A missing folder gives
      // ERROR_PATH_NOT_FOUND instead and comes back as not_found.
      if (::GetLastError() == ERROR_FILE_NOT_FOUND) return {Outcome::done, {}};
      return failure<std::vector<job::FolderEntry>>();
    }
    std::vector<job::FolderEntry> entries;
    do {
      // In a do-while, `continue` still runs the condition, so the search moves on. This also
      // drops "." and "..".
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
      const std::string path = join(folder, oem_from_wide(found.cFileName));
      // An entry that went away meanwhile is no old log.
      const Answer<FileIdentity> identity = identity_of(path);
      if (!identity.done()) continue;
      // High half 1 and low half 5 make 4294967301; without the cast the shift would be by the
      // full width of a DWORD.
      const std::uint64_t length =
          (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
      entries.push_back({path, identity.value, length});
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return {Outcome::done, std::move(entries)};
  }
  // The order is what makes it durable: write, flush and close the temporary file, then rename it.
  // Until the rename the target is untouched, so a failed write leaves the old contents whole.
  Outcome replace_durably(const std::string& path, std::string_view contents) override {
    const std::wstring target = wide_from_oem(path);
    // Beside the target, hence on the same volume, which the rename needs as it is not allowed to
    // copy. CREATE_ALWAYS overwrites a leftover from an earlier run.
    const std::wstring temporary = wide_from_oem(path + ".new");
    const HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (file == INVALID_HANDLE_VALUE) return failed();
    DWORD written = 0;
    // Contents too long for a DWORD are cut by the cast, and the comparison of lengths then makes
    // the call fail.
    bool kept = ::WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written,
                            nullptr) &&
                written == contents.size() && ::FlushFileBuffers(file);
    // Taken before CloseHandle can change it, and put back below for failed() to read.
    const DWORD error = ::GetLastError();
    ::CloseHandle(file);
    if (kept) {
      // The system's own replace, written through; a first state has no old
      // file to replace.
      kept = ::MoveFileExW(temporary.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    } else {
      ::SetLastError(error);
    }
    if (!kept) {
      // The reason is recorded before the delete, which may set an error of its own.
      const Outcome outcome = failed();
      ::DeleteFileW(temporary.c_str());
      return outcome;
    }
    return Outcome::done;
  }
  Answer<OpenFile> open_to_read(const std::string& path) override {
    return open(path, GENERIC_READ);
  }
  void close(OpenFile file) override { ::CloseHandle(handle_of(file)); }
  std::string last_failure_reason() override { return reason_; }

 private:
  // OPEN_EXISTING means that a missing file is reported and not created.
  Answer<OpenFile> open(const std::string& path, DWORD access) {
    // Shared every way, so a log being written and renamed stays so.
    const HANDLE file = ::CreateFileW(wide_from_oem(path).c_str(), access,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return failure<OpenFile>();
    return {Outcome::done, reinterpret_cast<OpenFile>(file)};
  }
  // Avoids a doubled separator: "C:\" and "*" give "C:\*", while "C:\logs" gives "C:\logs\*".
  static std::string join(const std::string& folder, const std::string& name) {
    return folder.ends_with('\\') || folder.ends_with('/') ? folder + name : folder + "\\" + name;
  }
  template <typename Value>
  Answer<Value> failure() {
    // Must run straight after the failing call, before another system call replaces the code. A
    // missing file and a missing folder both become not_found.
    const DWORD error = ::GetLastError();
    const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    reason_ = words_for_error(error);
    return {missing ? Outcome::not_found : Outcome::failed, Value{}};
  }
  // For replace_durably, where even a missing folder is a plain failure.
  Outcome failed() {
    reason_ = words_for_error(::GetLastError());
    return Outcome::failed;
  }

  // Holds the words of the latest failure; a later success does not clear them.
  std::string reason_;
};

}  // namespace

std::unique_ptr<job::JobFiles> open_job_files() { return std::make_unique<WindowsJobFiles>(); }

}  // namespace kelpix::host
