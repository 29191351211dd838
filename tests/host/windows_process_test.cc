// The Windows process: its command line, its checks and its exit status.
#include "host/windows/windows_process.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace kelpix::host {
namespace {

TEST(WindowsProcess, TheCommandLineAfterTheProgramsName) {
  struct Case {
    const wchar_t* line;
    const wchar_t* rest;
  };
  const Case cases[] = {
      {L"kelpix.exe", L""},
      {L"kelpix.exe cfg.txt", L"cfg.txt"},
      {L"kelpix.exe --help", L"--help"},
      {L"kelpix   two words  ", L"  two words  "},
      {L"\"C:\\Program Files\\kelpix.exe\" cfg.txt", L"cfg.txt"},
      {L"\"C:\\Program Files\\kelpix.exe\"cfg.txt", L"cfg.txt"},
      {L"\"C:\\unclosed quote cfg.txt", L""},
      {L"kelpix\tcfg.txt", L"cfg.txt"},
      {L"kelpix.exe \"a b.cfg\"", L"\"a b.cfg\""},
  };
  for (const Case& c : cases) EXPECT_EQ(after_program_name(c.line), c.rest);
}

TEST(WindowsProcess, PassesTheChecksAndEndsAsCtrlCEnds) {
  WindowsProcess process;
  const HostVersion version = process.version();
  EXPECT_TRUE(version.major > 2 || (version.major == 2 && version.minor >= 10));
  EXPECT_EQ(process.check_memory(), MemoryCheck::kEnough);
  // STATUS_CONTROL_C_EXIT, whichever event ended the run.
  EXPECT_EQ(static_cast<unsigned>(process.interrupted_exit_status(1)), 0xC000013Au);
  EXPECT_EQ(static_cast<unsigned>(process.interrupted_exit_status(3)), 0xC000013Au);
}

// Ctrl-C reaches the run through the control handler, on a thread of its
// own: it is recorded, and a read that blocks the run is ended, so the run
// sees it at its next statement. Later events change nothing. The test gets
// a console of its own to send the events in.
TEST(WindowsProcess, CtrlCIsRecordedAndEndsABlockedRead) {
  ::FreeConsole();
  if (!::AllocConsole()) GTEST_SKIP() << "no console can be made here";
  WindowsProcess process;
  process.catch_interruptions();
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));
  std::thread typist([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  });
  char byte = 0;
  DWORD got = 0;
  const BOOL read = ::ReadFile(read_end, &byte, 1, &got, nullptr);
  const DWORD error = ::GetLastError();
  typist.join();
  EXPECT_FALSE(read);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  for (int waited = 0; waited < 100 && process.pending_interruption().load() == 0; ++waited) {
    ::Sleep(10);
  }
  EXPECT_EQ(process.pending_interruption().load(), CTRL_C_EVENT + 1);
  ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0);
  ::Sleep(100);
  EXPECT_EQ(process.pending_interruption().load(), CTRL_C_EVENT + 1) << "the first one decides";
  ::CloseHandle(read_end);
  ::CloseHandle(write_end);
  ::FreeConsole();
}

// What a control handler registered before the run's gets: the events
// that the run's handler passes on, which with no such handler would end
// the process as the system ends a program that handles none.
std::atomic<int> passed_on{0};
BOOL WINAPI count_passed_on(DWORD) {
  ++passed_on;
  return TRUE;
}

// A followed run takes its first interruption as the end: the pending one
// is forgotten and its event reset, and the next one is no longer the
// run's (it would end the process at once).
TEST(WindowsProcess, AnInterruptionTakenAsTheEndLeavesTheNextToTheSystem) {
  ::FreeConsole();
  if (!::AllocConsole()) GTEST_SKIP() << "no console can be made here";
  // The run's handler of an earlier test goes first, and what it recorded.
  take_interruption_as_the_end();
  ASSERT_TRUE(::SetConsoleCtrlHandler(count_passed_on, TRUE));
  WindowsProcess process;
  process.catch_interruptions();
  const auto wait_for = [](const std::function<bool()>& done) {
    for (int waited = 0; waited < 100 && !done(); ++waited) ::Sleep(10);
    return done();
  };
  ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  // The handler records it, then sets the event.
  EXPECT_TRUE(
      wait_for([] { return ::WaitForSingleObject(interruption_event(), 0) == WAIT_OBJECT_0; }));
  EXPECT_EQ(process.pending_interruption().load(), CTRL_C_EVENT + 1);
  EXPECT_EQ(passed_on.load(), 0) << "the run's handler took it";

  take_interruption_as_the_end();
  EXPECT_EQ(process.pending_interruption().load(), 0);
  EXPECT_EQ(::WaitForSingleObject(interruption_event(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  EXPECT_TRUE(wait_for([] { return passed_on.load() == 1; }));
  EXPECT_EQ(process.pending_interruption().load(), 0) << "no longer the run's";
  ::SetConsoleCtrlHandler(count_passed_on, FALSE);
  ::FreeConsole();
}

}  // namespace
}  // namespace kelpix::host
