/*
 * Keeps files and devices in maps and open handles in a table. The three opens add a table entry
 * and give its index as the handle; later calls turn that index back into content through file_of.
 * The opens, create and the file operations from read to close pass through next_call before they
 * change a file or a handle, so a test can read their order in `calls` and choose one to fail. The
 * identity queries are not counted. Content belongs to the file, while the position belongs to the
 * handle, so two handles on one path share bytes but move separately.
 */
#include "support/fake_disk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace kelpix::fakes {

using host::DiskStatus;

// Only the separators change: "C:/LOGS/A.TXT" becomes "C:\LOGS\A.TXT". Letter case stays, so names
// that differ in case are different files.
std::string FakeDisk::key(const std::string& path) {
  std::string normal = path;
  std::replace(normal.begin(), normal.end(), '/', '\\');
  return normal;
}

// Adding a path a second time replaces its content but keeps the statuses arranged for it. The
// reference stays good while other files are added, because a std::map does not move its entries.
FakeDisk::File& FakeDisk::add(const std::string& path, std::string content) {
  File& added = files[key(path)];
  added.content = std::move(content);
  return added;
}

// EXPECT_NE notes the failure without ending the test, so a reference must still be given: an
// empty file is inserted, and exists() is true for that path from then on.
FakeDisk::File& FakeDisk::file(const std::string& path) {
  auto found = files.find(key(path));
  EXPECT_NE(found, files.end()) << path;
  if (found == files.end()) return files[key(path)];
  return found->second;
}

bool FakeDisk::exists(const std::string& path) const { return files.count(key(path)) != 0; }

int FakeDisk::open_handles() const {
  return static_cast<int>(
      std::count_if(handles_.begin(), handles_.end(), [](const Handle& h) { return h.open; }));
}

// The description goes in first, so a failing call is recorded too and the first call has number
// 1. A fail_call of 0 therefore matches no call.
std::optional<DiskStatus> FakeDisk::next_call(std::string description) {
  calls.push_back(std::move(description));
  if (static_cast<int>(calls.size()) == fail_call) return fail_status;
  return std::nullopt;
}

// Gives nullptr for a negative, unknown or closed handle. Callers test this before they index
// handles_ themselves, so that check has to come first.
FakeDisk::File* FakeDisk::file_of(host::HostFile file) {
  if (file < 0 || static_cast<std::size_t>(file) >= handles_.size()) return nullptr;
  Handle& handle = handles_[static_cast<std::size_t>(file)];
  if (!handle.open) return nullptr;
  if (handle.device) return &devices[*handle.device];
  return &files[handle.path];
}

char FakeDisk::current_drive() { return drive; }

std::optional<std::string> FakeDisk::current_directory(char of_drive) {
  auto found = directories.find(of_drive);
  if (found == directories.end()) return std::nullopt;
  return found->second;
}

// Entries are not removed or reused: after two opens and a close of handle 0, the next open gives
// 2. A stale handle thus meets its own closed entry, not another file.
host::Opened FakeDisk::open_handle(Handle handle, const File& file) {
  handle.open = true;
  handles_.push_back(std::move(handle));
  host::Opened opened;
  opened.status = DiskStatus::kOk;
  opened.file = static_cast<host::HostFile>(handles_.size() - 1);
  opened.character_device = file.character_device;
  opened.terminal = file.terminal;
  return opened;
}

namespace {

const char* access_text(host::Access access) {
  switch (access) {
    case host::Access::kRead:
      return "r";
    case host::Access::kWrite:
      return "w";
    case host::Access::kReadWrite:
      return "rw";
  }
  return "?";
}

// "C:\LOGS\A.TXT" gives "C:\LOGS" and "C:\A.TXT" gives "C:", the form existing_directories uses; a
// path without a separator gives an empty string.
std::string parent_of(const std::string& path) {
  const std::size_t last = path.rfind('\\');
  return last == std::string::npos ? std::string() : path.substr(0, last);
}

// For read and write access both answers count, and the read one is returned when both are
// failures.
DiskStatus open_status(const FakeDisk::File& file, host::Access access) {
  if (access != host::Access::kWrite && file.read_open != DiskStatus::kOk) return file.read_open;
  if (access != host::Access::kRead && file.write_open != DiskStatus::kOk) return file.write_open;
  return DiskStatus::kOk;
}

}  // namespace

host::Opened FakeDisk::open(const host::DiskName& name, host::Access access) {
  const std::string path = key(name.resolved);
  if (auto failed = next_call("open " + path + " " + access_text(access))) return {*failed};
  const std::string parent = parent_of(path);
  // The order of these tests decides the answer: a missing directory is reported before a missing
  // file. "C:\LOGS\" has the parent "C:\LOGS", so with that directory present it gets past this
  // test and is refused by the next one.
  if (!existing_directories.count(parent)) return {DiskStatus::kNoSuchDirectory};
  if (path.back() == '\\' || existing_directories.count(path)) return {DiskStatus::kRefused};
  auto found = files.find(path);
  if (found == files.end()) return {DiskStatus::kNoSuchFile};
  if (const DiskStatus status = open_status(found->second, access); status != DiskStatus::kOk) {
    return {status};
  }
  Handle handle;
  handle.path = path;
  return open_handle(std::move(handle), found->second);
}

DiskStatus FakeDisk::create(const host::DiskName& name) {
  const std::string path = key(name.resolved);
  if (auto failed = next_call("create " + name.written_last)) return *failed;
  if (!existing_directories.count(parent_of(path))) return DiskStatus::kNoSuchDirectory;
  if (create_status != DiskStatus::kOk) return create_status;
  created.push_back(name.written_last);
  // Indexing the map is what makes the empty file; an entry already there keeps its content. No
  // handle is opened, so the caller has to call open afterwards.
  files[path];
  return DiskStatus::kOk;
}

host::Opened FakeDisk::open_device(host::Device device, std::string_view settings,
                                   host::Access access) {
  if (auto failed = next_call(std::string("device ") + access_text(access))) return {*failed};
  auto found = devices.find(device);
  if (found == devices.end()) return {DiskStatus::kNoSuchUnit};
  if (const DiskStatus status = open_status(found->second, access); status != DiskStatus::kOk) {
    return {status};
  }
  // Kept only once the open is sure to succeed; a refused open leaves the settings of the last
  // successful one.
  device_settings = std::string(settings);
  Handle handle;
  handle.device = device;
  return open_handle(std::move(handle), found->second);
}

namespace {

// The first part is the same for all files, so the hash alone tells them apart: of the arranged
// identity if there is one, otherwise of the path.
host::FileIdentity identity_of(const std::string& path, const FakeDisk::File& file) {
  return {1, std::hash<std::string>{}(file.identity.empty() ? path : file.identity)};
}

}  // namespace

std::optional<host::FileIdentity> FakeDisk::identify(const host::DiskName& name) {
  const std::string path = key(name.resolved);
  auto found = files.find(path);
  if (found == files.end()) return std::nullopt;
  return identity_of(path, found->second);
}

// Devices have no identity.
std::optional<host::FileIdentity> FakeDisk::identity(host::HostFile file) {
  if (file_of(file) == nullptr || handles_[file].device) return std::nullopt;
  return identity_of(handles_[file].path, *file_of(file));
}

// `got` is cleared first, so a failure reports no bytes. The end of a file is kOk with `got` 0:
// with 10 bytes stored and the position at 8, a read of 512 gets 2 and the next gets 0. A position
// beyond the end must skip the copy, as the unsigned subtraction would wrap.
DiskStatus FakeDisk::read(host::HostFile handle, std::span<char> into, std::size_t& got) {
  got = 0;
  if (auto failed = next_call("read " + std::to_string(into.size()))) return *failed;
  File* file = file_of(handle);
  if (file == nullptr) return DiskStatus::kOther;
  if (file->read_status != DiskStatus::kOk) return file->read_status;
  std::size_t& position = handles_[handle].position;
  std::size_t length = into.size();
  if (file->read_chunk != 0) length = std::min(length, file->read_chunk);
  if (position < file->content.size()) {
    got = std::min(length, file->content.size() - position);
    std::copy_n(file->content.data() + position, got, into.data());
    position += got;
  }
  return DiskStatus::kOk;
}

DiskStatus FakeDisk::write(host::HostFile handle, std::span<const char> bytes) {
  if (auto failed = next_call("write " + std::to_string(bytes.size()))) return *failed;
  File* file = file_of(handle);
  if (file == nullptr) return DiskStatus::kOther;
  if (file->write_status != DiskStatus::kOk) return file->write_status;
  std::size_t length = bytes.size();
  // With a capacity of 100 and 90 bytes stored, a write of 30 keeps 10 and ends in kDiskFull. The
  // inner min keeps the subtraction from wrapping if a test sets the capacity below what is
  // already stored.
  if (capacity) length = std::min(length, *capacity - std::min(*capacity, stored_));
  stored_ += length;
  std::size_t& position = handles_[handle].position;
  // A device takes its output at the end, wherever the handle stood.
  if (handles_[handle].device) position = file->content.size();
  // The content only grows here: overwriting the middle keeps the tail, and a gap left by a seek
  // beyond the end is filled with zero bytes.
  if (file->content.size() < position + length) file->content.resize(position + length);
  std::copy_n(bytes.data(), length, file->content.data() + position);
  position += length;
  return length < bytes.size() ? DiskStatus::kDiskFull : DiskStatus::kOk;
}

DiskStatus FakeDisk::write_whole(host::HostFile handle, std::span<const char> bytes) {
  if (auto failed = next_call("write whole " + std::to_string(bytes.size()))) return *failed;
  File* file = file_of(handle);
  if (file == nullptr) return DiskStatus::kOther;
  if (file->write_status != DiskStatus::kOk) return file->write_status;
  // Tested before anything changes: where write would keep 10 of 30 bytes, this keeps none and
  // leaves the position alone.
  if (capacity && stored_ + bytes.size() > *capacity) return DiskStatus::kDiskFull;
  stored_ += bytes.size();
  std::size_t& position = handles_[handle].position;
  if (handles_[handle].device) position = file->content.size();
  if (file->content.size() < position + bytes.size()) file->content.resize(position + bytes.size());
  std::copy(bytes.begin(), bytes.end(), file->content.begin() + static_cast<long>(position));
  position += bytes.size();
  return DiskStatus::kOk;
}

DiskStatus FakeDisk::lock(host::HostFile handle) {
  if (auto failed = next_call("lock")) return *failed;
  if (file_of(handle) == nullptr) return DiskStatus::kOther;
  const std::string& path = handles_[handle].path;
  // Recorded before the verdict, so a refused lock is listed too. Paths are compared in the form
  // key() gives, so locked_elsewhere needs them with "\".
  locked.push_back(path);
  // A held lock ends the wait as an interruption would.
  return locked_elsewhere.count(path) ? DiskStatus::kSharingViolation : DiskStatus::kOk;
}

host::Opened FakeDisk::open_temporary(host::TemporaryPlace place, host::HostFile) {
  if (auto failed = next_call("temporary " + std::to_string(static_cast<int>(place)))) {
    return {*failed};
  }
  if (auto answer = temporary_open.find(place); answer != temporary_open.end()) {
    if (answer->second != DiskStatus::kOk) return {answer->second};
  }
  // The number rises with each file made, so a name does not come back after its file is closed
  // and erased.
  const std::string path = "temporary " + std::to_string(++temporaries_made_);
  File& made = files[path];
  if (auto answer = temporary_write.find(place); answer != temporary_write.end()) {
    made.write_status = answer->second;
  }
  Handle handle;
  handle.path = path;
  return open_handle(std::move(handle), made);
}

DiskStatus FakeDisk::size(host::HostFile handle, std::uint64_t& size) {
  if (auto failed = next_call("size")) return *failed;
  File* file = file_of(handle);
  if (file == nullptr) return DiskStatus::kOther;
  size = file->content.size();
  return DiskStatus::kOk;
}

// A position beyond the end is accepted and leaves the size as it is until a write follows.
DiskStatus FakeDisk::seek(host::HostFile handle, std::uint64_t position) {
  if (auto failed = next_call("seek " + std::to_string(position))) return *failed;
  const File* file = file_of(handle);
  if (file == nullptr) return DiskStatus::kOther;
  if (file->seek_status != DiskStatus::kOk) return file->seek_status;
  handles_[handle].position = position;
  return DiskStatus::kOk;
}

DiskStatus FakeDisk::cut(host::HostFile handle) {
  if (auto failed = next_call("cut")) return *failed;
  File* file = file_of(handle);
  if (file == nullptr) return DiskStatus::kOther;
  if (file->cut_status != DiskStatus::kOk) return file->cut_status;
  // Cuts at the handle's position: at 4 of 10 bytes, 4 remain. The min keeps a position of 20 from
  // lengthening the file.
  file->content.resize(std::min(file->content.size(), handles_[handle].position));
  return DiskStatus::kOk;
}

DiskStatus FakeDisk::set_raw(host::HostFile handle) {
  if (auto failed = next_call("raw")) return *failed;
  File* file = file_of(handle);
  if (file == nullptr) return DiskStatus::kOther;
  return file->raw_status;
}

DiskStatus FakeDisk::close(host::HostFile handle) {
  // An arranged failure is held back instead of returned at once: the handle is closed all the
  // same and no longer counts in open_handles(). A second close gets kOther.
  const std::optional<DiskStatus> failed = next_call("close");
  File* file = file_of(handle);
  if (file == nullptr) return DiskStatus::kOther;
  handles_[handle].open = false;
  // Read before the erase below, which destroys the File that `file` points to.
  const DiskStatus status = failed ? *failed : file->close_status;
  // An unnamed file is gone once it is closed.
  if (handles_[handle].path.starts_with("temporary ")) files.erase(handles_[handle].path);
  return status;
}

}  // namespace kelpix::fakes
