/*
 * Checks and folds single name components in memory, with no disk access. The device lookup
 * compares exact upper-case text, so it matches only names already folded with `upper_case` set.
 */
#include "host/disk_names.h"

#include <array>

namespace kelpix::host {

bool is_refused_name_byte(unsigned char byte) {
  if (byte < 32) return true;
  switch (byte) {
    case '"':
    case '+':
    case ',':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case ']':
    case '|':
      return true;
    default:
      return false;
  }
}

std::optional<std::string> fold_component(std::string_view component, bool upper_case) {
  constexpr int kBaseLength = 8;
  constexpr int kExtensionLength = 3;
  std::string folded;
  folded.reserve(component.size() + 1);
  int base_length = 0;
  int extension_length = 0;
  bool in_extension = false;
  for (char c : component) {
    // Tested before anything is dropped, so a refused byte beyond the third extension character
    // still rejects the component.
    if (is_refused_name_byte(static_cast<unsigned char>(c))) return std::nullopt;
    if (c == '.') {
      if (in_extension) return std::nullopt;
      in_extension = true;
      folded += '.';
      continue;
    }
    const char letter = upper_case ? upper_case_letter(c) : c;
    // The ninth character opens the extension itself: "LONGFILENAME" becomes "LONGFILE.NAM". A "."
    // after that counts as the second, so "LONGFILENAME.TXT" gives nothing.
    if (!in_extension && base_length == kBaseLength) {
      in_extension = true;
      folded += '.';
    }
    if (in_extension) {
      if (extension_length < kExtensionLength) {
        folded += letter;
        ++extension_length;
      }
    } else {
      folded += letter;
      ++base_length;
    }
  }
  return folded;
}

std::string_view reserved_device_name(std::string_view folded_component) {
  static constexpr std::array<std::string_view, 11> kReserved = {
      "NUL", "CON", "PRN", "AUX", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3"};
  // Without a "." the whole component is compared; "COM1.TXT" gives "COM1". The view returned
  // points into the static table, not the argument.
  const std::string_view base = folded_component.substr(0, folded_component.find('.'));
  for (std::string_view reserved : kReserved) {
    if (base == reserved) return reserved;
  }
  return {};
}

}  // namespace kelpix::host
