// The Windows process: its command line, its checks and its exit status.
#include "host/windows_process.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(process.pending_interruption().load(), 0);
  // STATUS_CONTROL_C_EXIT, whichever event ended the run.
  EXPECT_EQ(static_cast<unsigned>(process.interrupted_exit_status(1)), 0xC000013Au);
  EXPECT_EQ(static_cast<unsigned>(process.interrupted_exit_status(3)), 0xC000013Au);
}

}  // namespace
}  // namespace kelpix::host
