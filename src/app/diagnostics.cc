/*
 * Gathers complaints as one-line messages and words the reasons and counts that go into them. A
 * Failure pairs an error number with the disk's last reason, and reason_of turns that pair into
 * text later, without asking the disk again.
 */
#include "app/diagnostics.h"

#include <cstdint>

#include "runtime/run_error.h"

namespace kelpix::app {

void Diagnostics::add(std::string_view what) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string line;
  for (const char c : what) {
    // Unsigned, since a negative char would pass the < 0x20 test; bytes from 0x80 up stay as they
    // are. Byte 0x1b becomes "\x1b".
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\n') {
      line += "\\n";
    } else if (byte == '\r') {
      line += "\\r";
    } else if (byte < 0x20 || byte == 0x7f) {
      line += "\\x";
      line += kDigits[byte >> 4];
      line += kDigits[byte & 0xf];
    } else {
      line += c;
    }
  }
  lines_.push_back(std::move(line));
}

std::string Diagnostics::text() const {
  std::string text;
  for (const std::string& line : lines_) text += "kelpix: " + line + "\n";
  return text;
}

Failure failure_now(const runtime::ErrorTrap& trap, files::FileTable& files) {
  return Failure{static_cast<int>(trap.error_number()), files.disk().last_failure_reason()};
}

std::string reason_of(const Failure& failure) {
  // For these errors the fixed text wins even when a system reason is present.
  switch (failure.error) {
    // These come from the name itself, before the system is asked.
    case runtime::kBadFileName:
      return "the name breaks the DOS naming rules (8.3 names, paths of at most 128 "
             "characters); --host-names takes it as written";
    case runtime::kDeviceUnavailable:
      return "no such drive or device, or the working folder has no DOS name; --host-names "
             "takes the name as written";
    case runtime::kOutOfStringSpace:
      return "out of memory";
    default:
      break;
  }
  if (!failure.reason.empty()) return failure.reason;
  return std::string(runtime::error_text(failure.error));
}

std::string counted(std::uint64_t count, std::string_view thing) {
  return std::to_string(count) + " " + std::string(thing) + (count == 1 ? "" : "s");
}

// Drops the fraction (2.9 gives "2"); the value must be non-negative and below 2^64.
std::string whole_number(float value) { return std::to_string(static_cast<std::uint64_t>(value)); }

}  // namespace kelpix::app
