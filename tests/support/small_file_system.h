// A small file system of its own (a 64 KiB tmpfs), mounted for a test when
// the test may (as root), so that a disk that fills up can be tried for real.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>

namespace kelpix::testing {

class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::filesystem::path& where) : where_(where) {
    std::filesystem::create_directory(where_);
    mounted_ = geteuid() == 0 && mount("tmpfs", where_.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) umount2(where_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::filesystem::path where_;
  bool mounted_ = false;
};

}  // namespace kelpix::testing
