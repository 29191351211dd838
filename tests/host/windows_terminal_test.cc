// The Windows terminal with standard output sent elsewhere for a moment.
#include "host/windows/windows_terminal.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace kelpix::host {
namespace {

// Standard output is `path` while this lives.
class OutputTo {
 public:
  // The old handle is read before the body replaces it. OPEN_ALWAYS makes a missing file but does
  // not empty one already there.
  explicit OutputTo(const wchar_t* path)
      : saved_(::GetStdHandle(STD_OUTPUT_HANDLE)),
        target_(::CreateFileW(path, GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {
    ::SetStdHandle(STD_OUTPUT_HANDLE, target_);
  }
  // Standard output gets its old handle back before the target is closed, so it never names a
  // closed handle.
  ~OutputTo() {
    ::SetStdHandle(STD_OUTPUT_HANDLE, saved_);
    ::CloseHandle(target_);
  }

 private:
  // Borrowed from the process, so not closed here.
  HANDLE saved_;
  HANDLE target_;
};

TEST(WindowsTerminal, TheNullDeviceIsToldFromAFile) {
  {
    OutputTo null_device(L"NUL");
    const auto terminal = open_windows_terminal();
    EXPECT_FALSE(terminal->output_is_terminal());
    EXPECT_TRUE(terminal->output_is_null_device());
  }
  wchar_t folder[MAX_PATH + 1] = {};
  ::GetTempPathW(MAX_PATH + 1, folder);
  const std::wstring path = std::wstring(folder) + L"kelpix-terminal-test.txt";
  {
    // The block's end closes this writing handle, which the read below depends on.
    OutputTo file(path.c_str());
    const auto terminal = open_windows_terminal();
    EXPECT_FALSE(terminal->output_is_terminal());
    EXPECT_FALSE(terminal->output_is_null_device());
    EXPECT_FALSE(terminal->size().has_value());
    EXPECT_TRUE(terminal->write_output("bytes\r\n"));
    const TerminalAbilities abilities = terminal->abilities();
    EXPECT_FALSE(abilities.utf8);
    EXPECT_FALSE(abilities.true_colour);
    EXPECT_FALSE(abilities.escape_sequences);
  }
  // Sharing reads alone would fail as a sharing violation if a handle that can write were still
  // open.
  const HANDLE written = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Larger than the 7 bytes written, so an added byte, such as a second "\r", would show. `count`
  // bounds the string, as nothing terminates it.
  char bytes[16];
  DWORD count = 0;
  ::ReadFile(written, bytes, sizeof bytes, &count, nullptr);
  ::CloseHandle(written);
  ::DeleteFileW(path.c_str());
  EXPECT_EQ(std::string(bytes, count), "bytes\r\n");
}

TEST(WindowsTerminal, NoColourAsTheEnvironmentSays) {
  // Null removes the variable. Colour is expected off for "1", but on for an empty value or none.
  for (const wchar_t* value : {L"1", L"", static_cast<const wchar_t*>(nullptr)}) {
    ::SetEnvironmentVariableW(L"NO_COLOR", value);
    EXPECT_EQ(open_windows_terminal()->abilities().colour, value == nullptr || *value == L'\0');
  }
  ::SetEnvironmentVariableW(L"NO_COLOR", nullptr);
}

}  // namespace
}  // namespace kelpix::host
