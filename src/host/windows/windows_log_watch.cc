#include "host/windows/windows_log_watch.h"

#include <windows.h>

#include <algorithm>

#include "host/windows/windows_process.h"

namespace kelpix::host {
namespace {

// The log's folder: up to its last separator, which stays when it follows
// a drive ("C:\x.log" is in "C:\").
std::wstring folder_of(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L"\\/");
  if (separator == std::wstring::npos) return L".";
  if (separator == 0 || path[separator - 1] == L':') return path.substr(0, separator + 1);
  return path.substr(0, separator);
}

}  // namespace

WindowsLogWatch::WindowsLogWatch(const std::wstring& path)
    : WindowsLogWatch(path, recorded_interruption(), interruption_event()) {}

WindowsLogWatch::WindowsLogWatch(const std::wstring& path, const PendingInterruption& interruption,
                                 void* interruption_event)
    : interruption_(interruption),
      interruption_event_(interruption_event),
      folder_changes_(::FindFirstChangeNotificationW(
          folder_of(path).c_str(), FALSE,
          FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_FILE_NAME)) {
}

WindowsLogWatch::~WindowsLogWatch() {
  if (folder_changes_ != INVALID_HANDLE_VALUE) ::FindCloseChangeNotification(folder_changes_);
}

io::Wake WindowsLogWatch::sleep(std::optional<std::chrono::milliseconds> at_most,
                                const std::function<void()>& before_sleeping) {
  if (interrupted()) return io::Wake::kInterrupted;
  if (before_sleeping) before_sleeping();
  HANDLE waited_for[2];
  DWORD count = 0;
  if (interruption_event_ != nullptr) waited_for[count++] = interruption_event_;
  const DWORD changes = count;
  if (folder_changes_ != INVALID_HANDLE_VALUE) waited_for[count++] = folder_changes_;
  const DWORD timeout =
      at_most ? static_cast<DWORD>(std::clamp<long long>(at_most->count(), 0, INFINITE - 1))
              : INFINITE;
  // Without an event the wait cannot be ended early: it is cut into steps
  // that look at the interruption, as the system's other waits here are.
  constexpr DWORD kStepWithoutAnEvent = 100;
  const DWORD step =
      interruption_event_ != nullptr ? timeout : std::min(timeout, kStepWithoutAnEvent);
  for (DWORD waited = 0;;) {
    const DWORD result = count > 0 ? ::WaitForMultipleObjects(count, waited_for, FALSE, step)
                                   : (::Sleep(step), WAIT_TIMEOUT);
    if (interrupted() || (interruption_event_ != nullptr && result == WAIT_OBJECT_0)) {
      return io::Wake::kInterrupted;
    }
    if (count > changes && result == WAIT_OBJECT_0 + changes) {
      // Asked for again at once, so that no change after this one is missed.
      if (!::FindNextChangeNotification(folder_changes_)) {
        ::FindCloseChangeNotification(folder_changes_);
        folder_changes_ = INVALID_HANDLE_VALUE;
      }
      return io::Wake::kNotified;
    }
    if (result == WAIT_FAILED) {
      // A wait that fails at once would spin: the notification goes, and the
      // look every second is left.
      if (folder_changes_ != INVALID_HANDLE_VALUE) {
        ::FindCloseChangeNotification(folder_changes_);
        folder_changes_ = INVALID_HANDLE_VALUE;
      }
      return io::Wake::kLookTime;
    }
    waited += step;
    if (timeout != INFINITE && waited >= timeout) return io::Wake::kLookTime;
  }
}

}  // namespace kelpix::host
