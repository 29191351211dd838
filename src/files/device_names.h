// The device names: four characters and a colon ("SCRN:", "com1:9600,N,8,1").
// A device opens instead of a file; each takes only some modes.
#pragma once

#include <optional>
#include <string_view>

#include "host/disk.h"

namespace kelpix::files {

enum class Mode { kInput, kOutput, kAppend };

// Where a device's lines go: to one of the host's devices, or to the screen
// through the console (no host file). PIPE names a device this host lacks.
enum class DeviceKind { kHost, kScreen, kUnavailable };

// A device, as the file table opens it and writes to it.
struct Device {
  DeviceKind kind = DeviceKind::kHost;
  host::Device host = host::Device::kConsole;  // kHost only
  bool takes_input = false;
  bool takes_output = false;
  // Only the serial ports take append, which they count as output.
  bool takes_append = false;
  // The screen and the serial ports end a written line with CR alone.
  bool line_end_cr_only = false;
  // The console never gets a byte 255.
  bool drops_byte_255 = false;
};

// The device a name opens, when it is a device name.
std::optional<Device> named_device(std::string_view name);

bool takes(const Device& device, Mode mode);

}  // namespace kelpix::files
