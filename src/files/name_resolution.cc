#include "files/name_resolution.h"

#include "host/disk_names.h"
#include "runtime/run_error.h"
#include "runtime/text.h"

namespace kelpix::files {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The resolved path as it is built. Every character written counts against
// the length limit at the moment it is written, the "." and ".." that are
// removed again included.
class PathBuilder {
 public:
  explicit PathBuilder(char drive) {
    write(std::string_view(&drive, 1));
    write(":");
  }

  void write(std::string_view characters) {
    if (path_.size() + characters.size() > kLongestResolvedPath) {
      runtime::raise(runtime::kBadFileName);
    }
    path_ += characters;
  }

  // The path ends with the separator written before "..": the component
  // before it goes, with its own separator kept. At the root there is none.
  void remove_last_component() {
    constexpr std::size_t kRootLength = 3;  // "C:\"
    if (path_.size() <= kRootLength) runtime::raise(runtime::kBadFileName);
    const std::size_t separator = path_.find_last_of("\\/", path_.size() - 2);
    path_.resize(separator + 1);
  }

  void remove_last_written(std::size_t count) { path_.resize(path_.size() - count); }

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A component that begins with "." is "." or ".." or refused.
enum class DotComponent { kNone, kCurrent, kParent };

DotComponent dot_component(std::string_view component) {
  if (component.empty() || component.front() != '.') return DotComponent::kNone;
  if (component == ".") return DotComponent::kCurrent;
  if (component == "..") return DotComponent::kParent;
  runtime::raise(runtime::kBadFileName);
}

}  // namespace

host::DiskName resolve_name(std::string_view name, char current_drive,
                            const CurrentDirectory& current_directory) {
  const std::string_view written = name;
  char drive = current_drive;
  if (name.size() >= 2 && name[1] == ':') {
    drive = runtime::upper_case_letter(name[0]);
    name.remove_prefix(2);
  }
  PathBuilder builder(drive);
  if (name.empty() || !is_separator(name.front())) {
    const std::optional<std::string> directory = current_directory(drive);
    if (!directory) runtime::raise(runtime::kDeviceUnavailable);
    builder.write("\\");
    if (!directory->empty()) {
      builder.write(*directory);
      builder.write("\\");
    }
  }

  host::DiskName resolved;
  // The name after the drive: components, each followed by its separator
  // except possibly the last. A leading separator is an empty first part.
  bool first = true;
  while (true) {
    const std::size_t end = name.find_first_of("\\/");
    const std::string_view component = name.substr(0, end);
    const bool separator_follows = end != std::string_view::npos;
    const DotComponent dots = dot_component(component);
    bool write_separator = separator_follows;
    if (first && component.empty() && separator_follows) {
      // The root: "C:\" or "C:/".
    } else if (dots == DotComponent::kCurrent) {
      builder.write(".");
      builder.remove_last_written(1);
      write_separator = false;
    } else if (dots == DotComponent::kParent) {
      builder.write("..");
      builder.remove_last_written(2);
      builder.remove_last_component();
      write_separator = false;
    } else {
      const std::optional<std::string> folded = host::fold_component(component, true);
      if (!folded) runtime::raise(runtime::kBadFileName);
      builder.write(*folded);
      if (!separator_follows) resolved.written_last = *host::fold_component(component, false);
    }
    first = false;
    if (!separator_follows) break;
    if (write_separator) builder.write(name.substr(end, 1));
    name.remove_prefix(end + 1);
  }
  if (builder.path().find_first_of("*?") != std::string::npos) {
    runtime::raise(runtime::kBadFileName);
  }
  resolved.resolved = builder.path();
  resolved.written = std::string(written);
  return resolved;
}

host::DiskName host_name(std::string_view name) {
  host::DiskName host;
  host.resolved = std::string(name);
  const std::size_t separator = name.find_last_of("\\/");
  host.written_last =
      std::string(separator == std::string_view::npos ? name : name.substr(separator + 1));
  host.host_path = true;
  host.written = host.resolved;
  return host;
}

}  // namespace kelpix::files
