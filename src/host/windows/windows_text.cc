#include "host/windows/windows_text.h"

#include <windows.h>

namespace kelpix::host {

std::wstring wide_from_oem(std::string_view bytes) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  const int length = ::MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), size, nullptr, 0);
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), size, text.data(), length);
  return text;
}

std::string oem_from_wide(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      ::WideCharToMultiByte(CP_OEMCP, 0, text.data(), size, nullptr, 0, "?", nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_OEMCP, 0, text.data(), size, bytes.data(), length, "?", nullptr);
  return bytes;
}

}  // namespace kelpix::host
