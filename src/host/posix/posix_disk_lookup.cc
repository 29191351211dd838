/*
 * Turns a resolved drive C: name into a path on the host, or into a failure with the path as far
 * as it could be followed. The walk starts at the root, or at the working directory when the name
 * begins with it, and for each folder looks up the host's spelling and then checks that it is a
 * directory. The last component is treated separately, since it may be empty, a reserved device or
 * a file that does not exist yet. Names marked as host paths bypass the walk and go to the system
 * unchanged. Nothing is cached: the file system and the working directory are asked again on every
 * call.
 */
#include "host/posix/posix_disk_lookup.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "host/disk_names.h"
#include "host/posix/posix_disk_status.h"

namespace kelpix::host {
namespace {

// The result is never empty: an empty tail gives one empty component, and a trailing separator
// gives an empty last one, so locate may call back() unchecked. The views point into the caller's
// text, which must outlive them.
std::vector<std::string_view> split_components(std::string_view tail) {
  std::vector<std::string_view> components;
  while (true) {
    const std::size_t end = tail.find_first_of("\\/");
    components.push_back(tail.substr(0, end));
    if (end == std::string_view::npos) break;
    tail.remove_prefix(end + 1);
  }
  return components;
}

// The folded name of a host entry, when it has one: entries beginning with
// "." and names that break the rules can never be named.
std::optional<std::string> folded_entry(std::string_view entry) {
  if (entry.empty() || entry.front() == '.') return std::nullopt;
  // A backslash separates components here, so a host name containing one could never match a
  // single component.
  if (entry.find('\\') != std::string_view::npos) return std::nullopt;
  return fold_component(entry, true);
}

// kOk without a name means that the folder was searched and nothing matched; any other status
// means that it could not be searched.
struct Entry {
  DiskStatus status = DiskStatus::kOk;
  std::optional<std::string> name;
  int error = 0;  // the system's code for a failure
};

Entry find_entry(const std::string& directory, std::string_view folded, std::string_view exact) {
  struct stat status {};
  // The exact spelling wins over other entries that fold alike, and saves listing the folder. It
  // also works in a folder that may be searched but not read, where opendir would fail.
  if (!exact.empty() && ::stat((directory + std::string(exact)).c_str(), &status) == 0) {
    return {DiskStatus::kOk, std::string(exact)};
  }
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(directory.c_str()), &::closedir);
  if (!listing) return {disk_status_from_errno(errno, DiskCall::kOther), std::nullopt, errno};
  std::optional<std::string> best;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view candidate = entry->d_name;
    // Of several entries that fold alike the smallest in byte order is taken, so the choice does
    // not depend on the order of readdir: "Readme" wins over "readme". Comparing first spares
    // folding an entry that could not win.
    if (best && candidate >= *best) continue;
    const std::optional<std::string> candidate_folded = folded_entry(candidate);
    if (candidate_folded && *candidate_folded == folded) best = std::string(candidate);
  }
  return {DiskStatus::kOk, best};
}

// On true, `failure` and `error` still hold the values for something that is not a directory, so
// they count only after false.
bool is_directory(const std::string& path, DiskStatus& failure, int& error) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    error = errno;
    failure = disk_status_from_errno(errno, DiskCall::kOther);
    return false;
  }
  failure = DiskStatus::kNoSuchDirectory;
  error = ENOTDIR;
  return S_ISDIR(status.st_mode);
}

struct WorkingDirectory {
  std::string path;  // as the host spells it, "/" at the end
  std::vector<std::string> folded;
};

std::optional<WorkingDirectory> working_directory() {
  std::vector<char> buffer(4096);
  // getcwd reports ERANGE when the path does not fit; the buffer doubles until it does.
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  WorkingDirectory directory;
  directory.path = buffer.data();
  std::string_view rest = directory.path;
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of('/');
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const std::size_t end = rest.find('/');
    std::optional<std::string> folded = folded_entry(rest.substr(0, end));
    // One component that cannot be named makes the whole working directory unnameable, so there is
    // no partial result.
    if (!folded) return std::nullopt;
    directory.folded.push_back(std::move(*folded));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end);
  }
  if (directory.path.back() != '/') directory.path += '/';
  return directory;
}

// A path that begins with the folded working directory begins in the
// working directory itself, however many host names fold alike: returns how
// many components that takes care of, with `directory` set to it.
std::size_t skip_working_directory(const std::vector<std::string_view>& components,
                                   std::string& directory) {
  const std::optional<WorkingDirectory> working = working_directory();
  // At least one component must be left over for locate to treat as the last. With two folded
  // components and a name of three, the result is 2 and the walk goes straight to the last one.
  if (!working || working->folded.empty() || working->folded.size() >= components.size()) {
    return 0;
  }
  for (std::size_t i = 0; i < working->folded.size(); ++i) {
    if (components[i] != working->folded[i]) return 0;
  }
  directory = working->path;
  return working->folded.size();
}

// The components of a name as written, "." and ".." taken away as
// resolution takes them: its last ones are the resolved path's last ones.
std::vector<std::string_view> written_components(std::string_view written) {
  if (written.size() >= 2 && written[1] == ':') written.remove_prefix(2);
  std::vector<std::string_view> kept;
  for (const std::string_view component : split_components(written)) {
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      // A ".." with nothing before it is dropped, so "c:docs\old\..\new.txt" gives "docs" and
      // "new.txt".
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(component);
  }
  return kept;
}

// The path as far as it was found: the folder found, then the components
// not found as the user wrote them.
std::string path_so_far(std::string directory, const std::vector<std::string_view>& components,
                        std::size_t first_missing, const DiskName& name) {
  const std::vector<std::string_view> written = written_components(name.written);
  for (std::size_t i = first_missing; i < components.size(); ++i) {
    // The two lists are matched from their ends, because a relative name has fewer written
    // components than resolved ones. With four resolved and two written, index 2 is two from the
    // end and takes written[0], while index 1 is three from the end and keeps its resolved form.
    const std::size_t from_end = components.size() - i;
    directory += from_end <= written.size() ? written[written.size() - from_end] : components[i];
    if (i + 1 < components.size()) directory += '/';
  }
  return directory;
}

HostLocation locate_host_path(const DiskName& name) {
  HostLocation location;
  location.path = name.resolved;
  struct stat status {};
  if (::stat(location.path.c_str(), &status) == 0) {
    location.status = DiskStatus::kOk;
    return location;
  }
  // Saved before the folder is checked, because that second stat may overwrite errno.
  location.error = errno;
  if (location.error == ENOENT) {
    // Missing: a file that may be created when its folder is there.
    const std::size_t slash = location.path.find_last_of('/');
    // The slash is kept in the folder, so that "/x" is checked against "/" and not an empty path;
    // a name without a slash belongs to the working directory.
    const std::string folder =
        slash == std::string::npos ? "." : location.path.substr(0, slash + 1);
    if (::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      location.status = DiskStatus::kNoSuchFile;
      return location;
    }
  }
  location.status = location.error == EACCES ? DiskStatus::kRefused : DiskStatus::kNoSuchDirectory;
  return location;
}

}  // namespace

HostLocation locate(const DiskName& name) {
  if (name.host_path) return locate_host_path(name);
  HostLocation location;
  const std::string_view resolved = name.resolved;
  // The third character is the separator that substr(3) skips below, so "C:" alone is turned down.
  if (resolved.size() < 3 || resolved.substr(0, 2) != "C:") {
    location.status = DiskStatus::kNoSuchDirectory;
    location.error = ENOENT;
    location.path = name.resolved;
    return location;
  }
  const std::vector<std::string_view> components = split_components(resolved.substr(3));
  std::string directory = "/";
  // From here on `directory` ends in "/", so that an entry's name can be appended directly.
  std::size_t i = skip_working_directory(components, directory);
  for (; i + 1 < components.size(); ++i) {
    if (components[i].empty()) continue;
    // The folded name doubles as the exact spelling, so a host folder spelled that way is found
    // without a listing.
    const Entry entry = find_entry(directory, components[i], components[i]);
    if (entry.status != DiskStatus::kOk) {
      location.error = entry.error;
      location.path = path_so_far(directory, components, i, name);
      // Only a refusal is passed on from a folder in the middle; other failures count as a missing
      // directory, while `error` keeps the system's own code.
      location.status =
          entry.status == DiskStatus::kRefused ? entry.status : DiskStatus::kNoSuchDirectory;
      return location;
    }
    if (!entry.name) {
      location.error = ENOENT;
      location.path = path_so_far(directory, components, i, name);
      location.status = DiskStatus::kNoSuchDirectory;
      return location;
    }
    directory += *entry.name;
    DiskStatus failure = DiskStatus::kNoSuchDirectory;
    if (!is_directory(directory, failure, location.error)) {
      // This component was found but cannot be entered, so the part not found starts at the next
      // one.
      location.path = path_so_far(directory + '/', components, i + 1, name);
      location.status = failure == DiskStatus::kRefused ? failure : DiskStatus::kNoSuchDirectory;
      return location;
    }
    directory += '/';
  }

  const std::string_view last = components.back();
  // The name ends in a separator or is the root: "C:\" gives one empty component and so the path
  // "/".
  if (last.empty()) {
    location.status = DiskStatus::kOk;
    location.path = directory;
    return location;
  }
  // Checked after the folders, so a device name in a missing folder still fails, and before the
  // search, so a host file of that name is not looked for. The path stays empty.
  location.reserved_device = reserved_device_name(last);
  if (!location.reserved_device.empty()) {
    location.status = DiskStatus::kOk;
    return location;
  }
  // Here the user's own spelling is tried first, which picks the intended file among several that
  // fold alike.
  const Entry entry = find_entry(directory, last, name.written_last);
  if (entry.status != DiskStatus::kOk) {
    location.error = entry.error;
    location.path = directory + name.written_last;
    location.status = entry.status;
    return location;
  }
  if (entry.name) {
    location.status = DiskStatus::kOk;
    location.path = directory + *entry.name;
  } else {
    location.status = DiskStatus::kNoSuchFile;
    location.error = ENOENT;
    // The path still names the place where the file would be, in the user's spelling.
    location.path = directory + name.written_last;
  }
  return location;
}

// Joined by backslashes without a drive or a leading separator. The root gives an empty string,
// which differs from nullopt, the answer when the directory cannot be read or named.
std::optional<std::string> folded_working_directory() {
  const std::optional<WorkingDirectory> working = working_directory();
  if (!working) return std::nullopt;
  std::string folded;
  for (const std::string& component : working->folded) {
    if (!folded.empty()) folded += '\\';
    folded += component;
  }
  return folded;
}

}  // namespace kelpix::host
