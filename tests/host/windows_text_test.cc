// The run's bytes and the system's names: the OEM code page both ways.
#include "host/windows/windows_text.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace kelpix::host {
namespace {

TEST(WindowsText, OemBytesAndUtf16BothWays) {
  if (::GetOEMCP() != 437) GTEST_SKIP() << "the cases are code page 437's";
  struct Case {
    std::string bytes;
    std::wstring text;
  };
  const Case cases[] = {
      {"", L""},
      {"C:\\LOGS\\ACT.LOG", L"C:\\LOGS\\ACT.LOG"},
      {"CAF\x82.TXT", L"CAF\u00e9.TXT"},  // é is 0x82 in code page 437
      {"\x81"
       "BER",
       L"\u00fc"
       L"BER"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wide_from_oem(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(oem_from_wide(c.text), c.bytes) << c.bytes;
  }
}

// A character that the code page lacks is "?", which no name may hold.
TEST(WindowsText, ACharacterWithoutAnOemByteIsAQuestionMark) {
  EXPECT_EQ(oem_from_wide(L"A\u4e2dB"), "A?B");
}

}  // namespace
}  // namespace kelpix::host
