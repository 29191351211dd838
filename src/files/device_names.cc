/*
 * Decides whether a name given to open means a device, and which modes that device accepts. The
 * four characters before the colon are looked up in a constant table, and the caller gets a copy
 * of the entry. The file table then checks its kind, and after that asks takes, before it opens
 * anything.
 */
#include "files/device_names.h"

#include <array>
#include <string>

#include "runtime/text.h"

namespace kelpix::files {
namespace {

struct NamedDevice {
  std::string_view name;
  Device device;
};

constexpr Device printer(host::Device device) { return {.host = device, .takes_output = true}; }

constexpr Device serial_port(host::Device device) {
  return {.host = device,
          .takes_input = true,
          .takes_output = true,
          .takes_append = true,
          .line_end_cr_only = true};
}

// PIPE is listed so that opening it fails as unavailable; without an entry it would be resolved as
// a file name.
constexpr std::array kDevices = {
    NamedDevice{"KYBD", {.host = host::Device::kKeyboard, .takes_input = true}},
    NamedDevice{"SCRN",
                {.kind = DeviceKind::kScreen, .takes_output = true, .line_end_cr_only = true}},
    NamedDevice{"CONS",
                {.host = host::Device::kConsole, .takes_output = true, .drops_byte_255 = true}},
    NamedDevice{"COM1", serial_port(host::Device::kSerial1)},
    NamedDevice{"COM2", serial_port(host::Device::kSerial2)},
    NamedDevice{"LPT1", printer(host::Device::kPrinter1)},
    NamedDevice{"LPT2", printer(host::Device::kPrinter2)},
    NamedDevice{"LPT3", printer(host::Device::kPrinter3)},
    NamedDevice{"PIPE", {.kind = DeviceKind::kUnavailable}},
};

}  // namespace

std::optional<Device> named_device(std::string_view name) {
  constexpr std::size_t kColon = 4;
  // The length is tested first so that name[4] exists: "SCRN" without its colon is no device.
  if (name.size() <= kColon || name[kColon] != ':') return std::nullopt;
  std::string head;
  // "com1:9600,N,8,1" gives COM1; the settings after the colon are left to the caller.
  for (char c : name.substr(0, kColon)) head += runtime::upper_case_letter(c);
  for (const NamedDevice& named : kDevices) {
    if (head == named.name) return named.device;
  }
  return std::nullopt;
}

bool takes(const Device& device, Mode mode) {
  switch (mode) {
    case Mode::kInput:
      return device.takes_input;
    case Mode::kOutput:
      return device.takes_output;
    case Mode::kAppend:
      return device.takes_append;
  }
  // Reached only by a value outside the enumerators.
  return false;
}

}  // namespace kelpix::files
