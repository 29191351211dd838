// The device names: four characters and a colon ("SCRN:", "com1:9600,N,8,1").
// A device opens instead of a file; each takes only some modes.
#pragma once

#include <optional>
#include <string_view>

namespace kelpix::files {

enum class Mode { kInput, kOutput, kAppend };

enum class DeviceName {
  kKeyboard,
  kScreen,
  kConsole,
  kPrinter1,
  kPrinter2,
  kPrinter3,
  kSerial1,
  kSerial2,
  kPipe
};

// The device a name opens, when it is a device name.
std::optional<DeviceName> device_name(std::string_view name);

// Whether the device takes the mode.
bool device_takes(DeviceName device, Mode mode);

// The screen and the serial ports end a written line with CR alone.
bool ends_lines_with_cr(DeviceName device);

}  // namespace kelpix::files
