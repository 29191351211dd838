// Name resolution: a file name as the user wrote it becomes a resolved path,
// drive letter first, capitals, 8.3 components. Two names denote the same
// file when their resolved paths are equal byte for byte.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/disk.h"

namespace kelpix::files {

// The current directory of a drive as the host gives it (see
// host::Disk::current_directory); nothing when the host cannot give it.
using CurrentDirectory = std::function<std::optional<std::string>(char drive)>;

// Longest resolved path; a character that would make it longer is refused.
inline constexpr std::size_t kLongestResolvedPath = 129;

// Throws RunError 68 when a relative name is given on a drive whose current
// directory the host cannot give, and 64 for a name that breaks the naming
// rules. Device names ("SCRN:") are not names of files and never come here.
host::DiskName resolve_name(std::string_view name, char current_drive,
                            const CurrentDirectory& current_directory);

// A name taken as this system's own path, exactly as written (see
// host::DiskName): no rule refuses it, and no device is named by it.
host::DiskName host_name(std::string_view name);

}  // namespace kelpix::files
