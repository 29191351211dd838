#include "host/windows/windows_terminal.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>

namespace kelpix::host {
namespace {

constexpr UINT kUtf8 = 65001;
constexpr UINT kOemUs = 437;
// FileFsDeviceInformation's answer for the null device.
constexpr ULONG kNullDeviceType = 0x15;

bool write_all(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!::WriteFile(handle, bytes.data(), asked, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

// The console of a run: when standard output is a console that takes
// virtual-terminal sequences, the renderer's sequences go to it as they go
// to a terminal elsewhere; its modes and output code page are the run's
// until restore(), which puts back what it found.
class WindowsTerminal final : public Terminal {
 public:
  WindowsTerminal()
      : output_(::GetStdHandle(STD_OUTPUT_HANDLE)), input_(::GetStdHandle(STD_INPUT_HANDLE)) {}
  ~WindowsTerminal() override { restore(); }
  WindowsTerminal(const WindowsTerminal&) = delete;
  WindowsTerminal& operator=(const WindowsTerminal&) = delete;

  bool output_is_terminal() override {
    if (!decided_) {
      decided_ = true;
      display_ = take_console();
    }
    return display_;
  }

  bool output_is_null_device() override {
    if (::GetFileType(output_) != FILE_TYPE_CHAR) return false;
    IO_STATUS_BLOCK status{};
    FILE_FS_DEVICE_INFORMATION device{};
    return ::NtQueryVolumeInformationFile(output_, &status, &device, sizeof device,
                                          FileFsDeviceInformation) >= 0 &&
           device.DeviceType == kNullDeviceType;
  }

  std::optional<TerminalSize> size() override {
    CONSOLE_SCREEN_BUFFER_INFO screen{};
    if (!::GetConsoleScreenBufferInfo(output_, &screen)) return std::nullopt;
    return TerminalSize{screen.srWindow.Right - screen.srWindow.Left + 1,
                        screen.srWindow.Bottom - screen.srWindow.Top + 1};
  }

  // The console tells its cursor position itself; nothing is asked of it
  // through the output, so `timeout` is not needed.
  std::optional<CursorPosition> query_cursor_position(std::chrono::milliseconds) override {
    CONSOLE_SCREEN_BUFFER_INFO screen{};
    if (!::GetConsoleScreenBufferInfo(output_, &screen)) return std::nullopt;
    quiet_input();
    const int row = screen.dwCursorPosition.Y - screen.srWindow.Top + 1;
    const int column = screen.dwCursorPosition.X - screen.srWindow.Left + 1;
    if (row < 1 || column < 1) return std::nullopt;
    return CursorPosition{row, column};
  }

  // A console has no job control: nothing stops the run and gives the
  // console to another program meanwhile.
  void hold_for_display(std::string_view) override {}
  // A console's window may be resized, but its screen buffer keeps what
  // the run drew, so nothing needs repainting.
  bool must_repaint() override { return false; }
  void restore_input_mode() override { restore(); }

  bool write_output(std::string_view bytes) override { return write_all(output_, bytes); }

  TerminalAbilities abilities() override {
    output_is_terminal();
    // Consoles that take virtual-terminal sequences take 24-bit colour; one
    // that refuses them is not a display at all (output_is_terminal).
    return TerminalAbilities{.utf8 = utf8_,
                             .true_colour = display_,
                             .escape_sequences = display_,
                             .colour = !no_colour_wanted()};
  }

  Clock::time_point now() override { return Clock::now(); }

 private:
  // Virtual-terminal processing for the run, and an output code page that
  // shows code page 437: UTF-8 where the console takes it (the renderer
  // translates), else 437 itself. A console that refuses the sequences gets
  // the redirected form instead.
  bool take_console() {
    if (!::GetConsoleMode(output_, &saved_output_mode_)) return false;
    const DWORD wanted =
        saved_output_mode_ | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
    if (!::SetConsoleMode(output_, wanted)) return false;
    output_mode_changed_ = true;
    saved_code_page_ = ::GetConsoleOutputCP();
    if (::SetConsoleOutputCP(kUtf8)) {
      utf8_ = true;
    } else {
      ::SetConsoleOutputCP(kOemUs);
      utf8_ = ::GetConsoleOutputCP() == kUtf8;
    }
    code_page_changed_ = true;
    return true;
  }

  // NO_COLOR set and not empty, as on every system.
  static bool no_colour_wanted() {
    wchar_t value[2] = {};
    return ::GetEnvironmentVariableW(L"NO_COLOR", value, 2) > 0;
  }

  // Keys typed during the run are not echoed over the display.
  void quiet_input() {
    if (input_mode_changed_ || !::GetConsoleMode(input_, &saved_input_mode_)) return;
    if (::SetConsoleMode(input_, saved_input_mode_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT))) {
      input_mode_changed_ = true;
    }
  }

  void restore() {
    if (input_mode_changed_) ::SetConsoleMode(input_, saved_input_mode_);
    if (code_page_changed_) ::SetConsoleOutputCP(saved_code_page_);
    if (output_mode_changed_) ::SetConsoleMode(output_, saved_output_mode_);
    input_mode_changed_ = code_page_changed_ = output_mode_changed_ = false;
  }

  HANDLE output_;
  HANDLE input_;
  bool decided_ = false;
  bool display_ = false;
  bool utf8_ = false;
  DWORD saved_output_mode_ = 0;
  DWORD saved_input_mode_ = 0;
  UINT saved_code_page_ = 0;
  bool output_mode_changed_ = false;
  bool input_mode_changed_ = false;
  bool code_page_changed_ = false;
};

}  // namespace

std::unique_ptr<Terminal> open_windows_terminal() { return std::make_unique<WindowsTerminal>(); }

}  // namespace kelpix::host
