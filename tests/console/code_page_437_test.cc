// The display's code page against the system's own conversion of code page
// 437, so that a wrong code point in the console's table cannot hide behind
// a copy of the same table: glibc's iconv (IBM437) on POSIX systems,
// MultiByteToWideChar on Windows. The control bytes 1 to 31 and 127 are
// shown on the display as the glyphs the PC's character set draws for them
// (a smiling face for 1, a house for 127), which iconv does not give: it
// maps them to the control characters themselves. Windows' conversion gives
// exactly those glyphs when asked for them (MB_USEGLYPHCHARS), so they are
// checked where that conversion exists.
#include "console/code_page_437.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace kelpix::console {
namespace {

// What the system makes of each byte alone, where it converts it to one
// code point.
using SystemTable = std::array<std::optional<char32_t>, 256>;

enum class ControlBytes { as_controls, as_glyphs };

#ifdef _WIN32

std::optional<SystemTable> system_code_page_437(ControlBytes control_bytes) {
  const DWORD flags = control_bytes == ControlBytes::as_glyphs ? MB_USEGLYPHCHARS : 0;
  SystemTable table;
  for (int byte = 0; byte < 256; ++byte) {
    const char narrow = static_cast<char>(byte);
    wchar_t wide[2] = {};
    const int got = MultiByteToWideChar(437, flags, &narrow, 1, wide, 2);
    if (got == 0 && GetLastError() == ERROR_INVALID_PARAMETER) return std::nullopt;
    if (got == 1) table[static_cast<std::size_t>(byte)] = wide[0];
  }
  return table;
}

#else

// iconv's descriptor, closed at the end.
class Conversion {
 public:
  Conversion(const char* to, const char* from) : descriptor_(iconv_open(to, from)) {}
  ~Conversion() {
    if (opened()) iconv_close(descriptor_);
  }
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;

  bool opened() const { return descriptor_ != reinterpret_cast<iconv_t>(-1); }
  // One byte's code point, when it converts to exactly one.
  std::optional<char32_t> convert(std::uint8_t byte) const {
    iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);
    char in[1] = {static_cast<char>(byte)};
    unsigned char out[8] = {};
    char* in_next = in;
    char* out_next = reinterpret_cast<char*>(out);
    std::size_t in_left = sizeof in;
    std::size_t out_left = sizeof out;
    if (iconv(descriptor_, &in_next, &in_left, &out_next, &out_left) == static_cast<size_t>(-1) ||
        sizeof out - out_left != 4) {
      return std::nullopt;
    }
    // UTF-32LE: the lowest byte first.
    return static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
  }

 private:
  iconv_t descriptor_;
};

std::optional<SystemTable> system_code_page_437(ControlBytes control_bytes) {
  // iconv has no glyphs for the control bytes.
  if (control_bytes == ControlBytes::as_glyphs) return std::nullopt;
  const Conversion conversion("UTF-32LE", "IBM437");
  if (!conversion.opened()) return std::nullopt;
  SystemTable table;
  for (int byte = 0; byte < 256; ++byte) {
    table[static_cast<std::size_t>(byte)] = conversion.convert(static_cast<std::uint8_t>(byte));
  }
  return table;
}

#endif

std::string code_point_text(char32_t code_point) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code_point));
  return text;
}

std::string byte_text(int byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(byte));
  return text;
}

bool is_control_byte(int byte) { return byte < 32 || byte == 127; }

// The display's code point of each of these bytes is the system's.
template <class Bytes>
void expect_as_the_system_converts(const SystemTable& system, Bytes&& chosen) {
  for (int byte = 0; byte < 256; ++byte) {
    if (!chosen(byte)) continue;
    const std::optional<char32_t> expected = system[static_cast<std::size_t>(byte)];
    ASSERT_TRUE(expected) << "the system converts no single code point for " << byte_text(byte);
    EXPECT_EQ(code_point_text(code_page_437_to_unicode(static_cast<std::uint8_t>(byte))),
              code_point_text(*expected))
        << "byte " << byte_text(byte);
  }
}

// Every byte that is text in code page 437 (32 to 126 and 128 to 255) shows
// the character that the system's conversion gives it.
TEST(CodePage437, TextBytesShowWhatTheSystemsConversionGives) {
  const std::optional<SystemTable> system = system_code_page_437(ControlBytes::as_controls);
  if (!system) GTEST_SKIP() << "this system's conversion does not know code page 437 (IBM437)";
  expect_as_the_system_converts(*system, [](int byte) { return !is_control_byte(byte); });
}

// The control bytes show the PC's glyphs for them, as Windows' conversion
// gives them; byte 0 is an empty cell there (the conversion keeps it as the
// null character, which no terminal shows as a cell), so it is a blank.
TEST(CodePage437, ControlBytesShowTheGlyphsOfThePCsCharacterSet) {
  EXPECT_EQ(code_point_text(code_page_437_to_unicode(0)), code_point_text(U' '));
  const std::optional<SystemTable> system = system_code_page_437(ControlBytes::as_glyphs);
  if (!system) {
    GTEST_SKIP() << "this system has no conversion that gives the control bytes' glyphs; "
                    "the Windows build checks them against MultiByteToWideChar";
  }
  expect_as_the_system_converts(*system,
                                [](int byte) { return byte != 0 && is_control_byte(byte); });
}

}  // namespace
}  // namespace kelpix::console
