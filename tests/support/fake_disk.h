// An in-memory disk for tests. Every outcome of the open table and every
// fault can be arranged per file, the disk can fill up after a number of
// bytes, and the n-th call can be made to fail. Paths are resolved paths;
// "/" and "\" lead to the same file, as they do on the host.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/disk.h"

namespace kelpix::fakes {

class FakeDisk final : public host::Disk {
 public:
  struct File {
    std::string content;
    bool character_device = false;
    bool terminal = false;
    // What an open gets that asks for read access, and for write access
    // (read and write access must pass both).
    host::DiskStatus read_open = host::DiskStatus::kOk;
    host::DiskStatus write_open = host::DiskStatus::kOk;
    // Every read, write, seek, cut or set_raw of the open file answers this.
    host::DiskStatus read_status = host::DiskStatus::kOk;
    host::DiskStatus write_status = host::DiskStatus::kOk;
    host::DiskStatus seek_status = host::DiskStatus::kOk;
    host::DiskStatus cut_status = host::DiskStatus::kOk;
    host::DiskStatus raw_status = host::DiskStatus::kOk;
    host::DiskStatus close_status = host::DiskStatus::kOk;
    // At most this many bytes per read; 0 gives what was asked.
    std::size_t read_chunk = 0;
    // Files with the same non-empty identity are one host file (links).
    std::string identity;
  };

  char drive = 'C';
  // The current directory of each drive, as current_directory gives it.
  std::map<char, std::string> directories = {{'C', ""}};
  // Directories that exist, as paths without the trailing "\" ("C:", "C:\LOGS").
  std::set<std::string> existing_directories = {"C:"};
  std::map<std::string, File> files;
  std::map<host::Device, File> devices;
  // How create answers; kOk creates the empty file.
  host::DiskStatus create_status = host::DiskStatus::kOk;
  // Bytes the disk stores in all before it is full.
  std::optional<std::size_t> capacity;
  // The call with this number (1 for the first) fails with fail_status.
  int fail_call = 0;
  host::DiskStatus fail_status = host::DiskStatus::kHardwareFault;

  // What was asked, one entry per call: "open C:\A.TXT rw", "read 512",
  // "write 512", "seek 0", "cut", "size", "create A.TXT", "close", ...
  std::vector<std::string> calls;
  // The names created files got (the last component as written).
  std::vector<std::string> created;
  // Settings given to open_device.
  std::string device_settings;
  // How open_temporary answers at each place; missing places make the file.
  // The files made are kept in `files` as "temporary 1", "temporary 2", ...
  // until they are closed.
  std::map<host::TemporaryPlace, host::DiskStatus> temporary_open;
  // What a temporary file made at a place answers to every write.
  std::map<host::TemporaryPlace, host::DiskStatus> temporary_write;
  // Files that lock() found held by another program, by path.
  std::set<std::string> locked_elsewhere;
  // Paths of the files that lock() was asked for, in order.
  std::vector<std::string> locked;

  File& add(const std::string& path, std::string content = {});
  // The file at a path; the test fails when there is none.
  File& file(const std::string& path);
  bool exists(const std::string& path) const;
  int open_handles() const;

  char current_drive() override;
  std::optional<std::string> current_directory(char drive) override;
  host::Opened open(const host::DiskName& name, host::Access access) override;
  host::DiskStatus create(const host::DiskName& name) override;
  host::Opened open_device(host::Device device, std::string_view settings,
                           host::Access access) override;
  std::optional<host::FileIdentity> identify(const host::DiskName& name) override;
  std::optional<host::FileIdentity> identity(host::HostFile file) override;
  host::DiskStatus read(host::HostFile file, std::span<char> into, std::size_t& got) override;
  host::DiskStatus write(host::HostFile file, std::span<const char> bytes) override;
  // Stores all the bytes or none of them.
  host::DiskStatus write_whole(host::HostFile file, std::span<const char> bytes) override;
  host::DiskStatus lock(host::HostFile file) override;
  host::Opened open_temporary(host::TemporaryPlace place, host::HostFile beside) override;
  host::DiskStatus size(host::HostFile file, std::uint64_t& size) override;
  host::DiskStatus seek(host::HostFile file, std::uint64_t position) override;
  host::DiskStatus cut(host::HostFile file) override;
  host::DiskStatus set_raw(host::HostFile file) override;
  host::DiskStatus close(host::HostFile file) override;

 private:
  struct Handle {
    bool open = false;
    std::string path;  // a file's key, or empty for a device
    std::optional<host::Device> device;
    std::size_t position = 0;
  };

  static std::string key(const std::string& path);
  // Counts the call; the status it must fail with, if it is the chosen one.
  std::optional<host::DiskStatus> next_call(std::string description);
  File* file_of(host::HostFile file);
  host::Opened open_handle(Handle handle, const File& file);

  std::vector<Handle> handles_;
  int temporaries_made_ = 0;
  std::size_t stored_ = 0;
};

}  // namespace kelpix::fakes
