/*
 * Makes file systems with no room left: a tmpfs is mounted, and one file in it grows until a write
 * fails. SmallFileSystem does this at a path the test gives, the free function over /tmp in a
 * forked child.
 */
#include "support/small_file_system.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>

namespace kelpix::testing {
namespace {

void fill_directory(const std::filesystem::path& where) {
  const int file = ::open((where / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (file < 0) return;
  const std::string block(4096, 'f');
  while (::write(file, block.data(), block.size()) > 0) {
  }
  // The last bytes of the last page.
  while (::write(file, "f", 1) > 0) {
  }
  ::close(file);
}

}  // namespace

SmallFileSystem::SmallFileSystem(const std::filesystem::path& where, const std::string& size)
    : where_(where) {
  std::filesystem::create_directory(where_);
  const std::string options = "size=" + size;
  // Without root, or when the mount fails, mounted_ stays false and the destructor has nothing to
  // unmount.
  mounted_ = geteuid() == 0 && mount("tmpfs", where_.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallFileSystem::~SmallFileSystem() {
  if (mounted_) umount2(where_.c_str(), MNT_DETACH);
}

void SmallFileSystem::fill() const { fill_directory(where_); }

void hide_tmp_behind_full_file_system() {
  // The mounts are made private before /tmp is covered, or the tmpfs could spread to the parent's
  // namespace.
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", "/tmp", "tmpfs", 0, "size=64k") != 0) {
    _exit(125);
  }
  fill_directory("/tmp");
}

}  // namespace kelpix::testing
