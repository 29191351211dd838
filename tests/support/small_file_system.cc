#include "support/small_file_system.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "support/run_fixture.h"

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

// The entry right under /tmp that a program lies in (its top folder, or the
// program itself), held open so that it can be reached after /tmp is
// covered by another file system.
struct PlaceUnderTmp {
  std::filesystem::path where;
  int descriptor = -1;  // O_PATH, closed when the program starts
  bool folder = false;
};

std::optional<PlaceUnderTmp> open_place_under_tmp(const std::string& program) {
  namespace fs = std::filesystem;
  if (program.empty()) return std::nullopt;
  std::error_code error;
  const fs::path tmp = fs::canonical("/tmp", error);
  if (error) return std::nullopt;
  const fs::path found = fs::canonical(program, error);
  if (error) return std::nullopt;
  auto part = found.begin();
  for (const fs::path& tmp_part : tmp) {
    if (part == found.end() || *part != tmp_part) return std::nullopt;
    ++part;
  }
  if (part == found.end()) return std::nullopt;
  const fs::path where = tmp / *part;
  const int descriptor = ::open(where.c_str(), O_PATH | O_CLOEXEC);
  if (descriptor < 0) return std::nullopt;
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) {
    ::close(descriptor);
    return std::nullopt;
  }
  return PlaceUnderTmp{where, descriptor, S_ISDIR(status.st_mode)};
}

// Bind-mounts the place held open at its own name on the file system that
// now covers /tmp.
bool mount_again(const PlaceUnderTmp& place) {
  if (place.folder) {
    if (::mkdir(place.where.c_str(), 0755) != 0) return false;
  } else {
    const int stand_in = ::open(place.where.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0755);
    if (stand_in < 0) return false;
    ::close(stand_in);
  }
  const std::string held = "/proc/self/fd/" + std::to_string(place.descriptor);
  return mount(held.c_str(), place.where.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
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
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    _exit(125);
  }
  // The programs that start the run may lie under /tmp themselves (a
  // checkout there): what holds them is opened before /tmp is covered (in
  // this namespace, which a bind mount must come from) and mounted again at
  // its own place on the full file system.
  std::vector<PlaceUnderTmp> kept;
  for (const std::string& program : {kelpix_binary(), kelpix_launcher()}) {
    const std::optional<PlaceUnderTmp> place = open_place_under_tmp(program);
    if (place) kept.push_back(*place);
  }
  if (mount("tmpfs", "/tmp", "tmpfs", 0, "size=64k") != 0) _exit(125);
  for (const PlaceUnderTmp& place : kept) {
    if (!mount_again(place)) _exit(125);
  }
  fill_directory("/tmp");
}

}  // namespace kelpix::testing
