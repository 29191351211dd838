#include "files/device_names.h"

#include <array>
#include <string>
#include <utility>

#include "runtime/text.h"

namespace kelpix::files {

std::optional<DeviceName> device_name(std::string_view name) {
  constexpr std::size_t kColon = 4;
  if (name.size() <= kColon || name[kColon] != ':') return std::nullopt;
  std::string head;
  for (char c : name.substr(0, kColon)) head += runtime::upper_case_letter(c);
  static constexpr std::array<std::pair<std::string_view, DeviceName>, 9> kNames = {{
      {"KYBD", DeviceName::kKeyboard},
      {"SCRN", DeviceName::kScreen},
      {"CONS", DeviceName::kConsole},
      {"COM1", DeviceName::kSerial1},
      {"COM2", DeviceName::kSerial2},
      {"LPT1", DeviceName::kPrinter1},
      {"LPT2", DeviceName::kPrinter2},
      {"LPT3", DeviceName::kPrinter3},
      {"PIPE", DeviceName::kPipe},
  }};
  for (const auto& [text, device] : kNames) {
    if (head == text) return device;
  }
  return std::nullopt;
}

bool device_takes(DeviceName device, Mode mode) {
  switch (device) {
    case DeviceName::kKeyboard:
      return mode == Mode::kInput;
    case DeviceName::kScreen:
    case DeviceName::kConsole:
    case DeviceName::kPrinter1:
    case DeviceName::kPrinter2:
    case DeviceName::kPrinter3:
      return mode == Mode::kOutput;
    case DeviceName::kSerial1:
    case DeviceName::kSerial2:
      return true;
    case DeviceName::kPipe:
      return false;
  }
  return false;
}

bool ends_lines_with_cr(DeviceName device) {
  return device == DeviceName::kScreen || device == DeviceName::kSerial1 ||
         device == DeviceName::kSerial2;
}

}  // namespace kelpix::files
