/*
 * Converts text between the OEM code page and UTF-16, each way by measuring first and then filling
 * a string of that size; error messages are fetched as UTF-16 and leave by the same conversion.
 */
#include "host/windows/windows_text.h"

#include <windows.h>

namespace kelpix::host {

std::wstring wide_from_oem(std::string_view bytes) {
  // The system's call treats a length of 0 as an error, so empty input never reaches it.
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  // With no buffer the call only counts; the explicit size means no terminating null is included.
  const int length = ::MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), size, nullptr, 0);
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), size, text.data(), length);
  return text;
}

std::string oem_from_wide(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // Measured, since a double-byte code page can need two bytes for one character.
  const int length =
      ::WideCharToMultiByte(CP_OEMCP, 0, text.data(), size, nullptr, 0, "?", nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_OEMCP, 0, text.data(), size, bytes.data(), length, "?", nullptr);
  return bytes;
}

std::string words_for_error(unsigned long error) {
  wchar_t* message = nullptr;
  // The system allocates the buffer and stores its address in `message`, hence the cast and the
  // LocalFree once the text is copied.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  if (length == 0 || message == nullptr) return "system error " + std::to_string(error);
  std::wstring text(message, length);
  ::LocalFree(message);
  // The message is a sentence with its full stop and line end.
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L'.' ||
                           text.back() == L' ')) {
    // "Denied.\r\n" loses \n, \r and the stop in turn, leaving "Denied".
    text.pop_back();
  }
  return oem_from_wide(text);
}

}  // namespace kelpix::host
