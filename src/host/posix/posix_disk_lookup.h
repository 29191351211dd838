// Finding a resolved path among the host's names: drive C: is the root, and
// each component is the directory entry that folds to it by the 8.3 rule
// (letters raised). An entry spelled exactly as given wins; otherwise the
// first match in byte order.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/disk.h"

namespace kelpix::host {

struct HostLocation {
  DiskStatus status = DiskStatus::kOther;
  // kOk: the host path found. kNoSuchFile: the path a created file gets
  // (its directory found, the last component as written).
  std::string path;
  // The last component is a reserved device name (NUL, CON, PRN, ...).
  std::string_view reserved_device;
  // Any other status: the system's error code for it (ENOENT for a folder
  // that is not there), and in `path` the folders found and the rest of the
  // name, the file's path as far as it is known.
  int error = 0;
};

// A host path (name.host_path) is this system's path as written: kOk when
// it names something, kNoSuchFile when its folder is there and it is not.
HostLocation locate(const DiskName& name);

// The working directory as the current directory of drive C: its
// components folded; nothing when one of them cannot be folded.
std::optional<std::string> folded_working_directory();

}  // namespace kelpix::host
