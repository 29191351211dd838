#include "host/windows/windows_process.h"

#include <windows.h>

#include <cstdlib>

#include "host/windows/windows_text.h"

namespace kelpix::host {
namespace {

// The one piece of state that the control handler touches: it runs on a
// thread of its own, so the store must be atomic, and lock-free.
PendingInterruption pending_event{0};

// The main thread, so that the handler can end a read or write that blocks
// it (a full pipe, a console read); the run then sees the interruption at
// its next statement.
HANDLE main_thread = nullptr;

// The status that Windows programs end with when Ctrl-C ends them.
constexpr int kControlCExit = static_cast<int>(0xC000013AU);

BOOL WINAPI record_interruption(DWORD event) {
  // Events are numbered from 0 (Ctrl-C); the pending value is never 0.
  // Only the first event ends a blocked call: later ones, which may come
  // while the end actions write what is pending, are only recorded.
  int expected = 0;
  const bool first = pending_event.compare_exchange_strong(expected, static_cast<int>(event) + 1);
  if (first && main_thread != nullptr) ::CancelSynchronousIo(main_thread);
  if (first) ::SetEvent(interruption_event());
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    // The process ends as soon as this handler returns: it waits instead
    // until the run has finished its end actions and exits by itself (the
    // system still ends it after its own grace period).
    for (;;) ::Sleep(INFINITE);
  }
  return TRUE;
}

bool is_console(DWORD which) {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(which), &mode) != 0;
}

}  // namespace

std::wstring_view after_program_name(std::wstring_view line) {
  std::size_t end = 0;
  if (!line.empty() && line.front() == L'"') {
    end = line.find(L'"', 1);
    end = end == std::wstring_view::npos ? line.size() : end + 1;
  } else {
    end = line.find_first_of(L" \t");
    if (end == std::wstring_view::npos) end = line.size();
  }
  if (end < line.size() && (line[end] == L' ' || line[end] == L'\t')) ++end;
  return line.substr(end);
}

HostVersion WindowsProcess::version() {
  // Every Windows offers what the run needs of a version 2.10 host.
  return {5, 0};
}

MemoryCheck WindowsProcess::check_memory() {
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  ::GetCurrentThreadStackLimits(&low, &high);
  if (high - low < kStackNeeded) return MemoryCheck::kNoRoomForStack;
  // Windows commits what is allocated: the string storage is really there
  // when this succeeds, within the system's and a job's limits.
  void* reserve = std::malloc(kStringSpaceNeeded);
  if (reserve == nullptr) return MemoryCheck::kNoRoomForStringSpace;
  std::free(reserve);
  return MemoryCheck::kEnough;
}

std::string WindowsProcess::command_line() {
  return oem_from_wide(after_program_name(::GetCommandLineW()));
}

void WindowsProcess::catch_interruptions() {
  if (main_thread == nullptr) {
    const HANDLE process = ::GetCurrentProcess();
    ::DuplicateHandle(process, ::GetCurrentThread(), process, &main_thread, 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
  }
  // Ctrl-C may have been switched off by the parent; this run takes it.
  ::SetConsoleCtrlHandler(nullptr, FALSE);
  ::SetConsoleCtrlHandler(record_interruption, TRUE);
}

const PendingInterruption& recorded_interruption() { return pending_event; }

void* interruption_event() {
  // Made by the first to ask, the handler's thread or the run's.
  static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

void take_interruption_as_the_end() {
  // Before the pending one is forgotten: a second that comes in between
  // ends the process. A window closed first keeps the handler's thread
  // where it waits for the run's own exit.
  ::SetConsoleCtrlHandler(record_interruption, FALSE);
  ::ResetEvent(interruption_event());
  pending_event.store(0);
}

const PendingInterruption& WindowsProcess::pending_interruption() { return pending_event; }

int WindowsProcess::interrupted_exit_status(int) { return kControlCExit; }

void WindowsProcess::take_interruption_as_the_end() { host::take_interruption_as_the_end(); }

bool WindowsProcess::standard_input_is_console() { return is_console(STD_INPUT_HANDLE); }

void WindowsProcess::await_key() {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  if (!::GetConsoleMode(input, &saved)) return;
  // Raw: a key counts at once (the console's line-at-a-time mode, bit 0x2,
  // is off), is not echoed, and Ctrl-C is a key like any other.
  constexpr DWORD kWholeLinesMode = 0x0002;
  ::SetConsoleMode(input, saved & ~static_cast<DWORD>(kWholeLinesMode | ENABLE_ECHO_INPUT |
                                                      ENABLE_PROCESSED_INPUT));
  ::Sleep(100);
  ::FlushConsoleInputBuffer(input);
  // Waited for in short steps, so an interruption ends the wait.
  while (pending_event.load() == 0) {
    const DWORD waited = ::WaitForSingleObject(input, 100);
    if (waited == WAIT_TIMEOUT) continue;
    if (waited != WAIT_OBJECT_0) break;
    INPUT_RECORD record{};
    DWORD count = 0;
    if (!::ReadConsoleInputW(input, &record, 1, &count)) break;
    if (count == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) break;
  }
  ::SetConsoleMode(input, saved);
}

// A console or a file alike: the bytes as they are, each write until all
// went or one failed.
void WindowsProcess::write_standard_error(std::string_view bytes) {
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!::WriteFile(error, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written == 0) {
      return;
    }
    bytes.remove_prefix(written);
  }
}

}  // namespace kelpix::host
