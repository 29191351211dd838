// A small file system of its own (tmpfs), mounted for a test when the test
// may (as root); unmounted at the end.
#pragma once

#include <filesystem>
#include <string>

namespace kelpix::testing {

class SmallFileSystem {
 public:
  // `size` in the mount's own form: "64k", "4m".
  explicit SmallFileSystem(const std::filesystem::path& where, const std::string& size = "64k");
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  // Fills it to the last byte, so every later write finds it full.
  void fill() const;

 private:
  std::filesystem::path where_;
  bool mounted_ = false;
};

// For RunOptions::in_child: the child gets a mount namespace of its own in
// which /tmp is a full file system, so nothing it writes there is kept. The
// child's working directory stays reachable however it was named. Ends the
// child (status 125) when the mounts cannot be made.
void hide_tmp_behind_full_file_system();

}  // namespace kelpix::testing
