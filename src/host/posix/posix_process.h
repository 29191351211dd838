// The real process on a POSIX host. It passes the version check; the memory
// check asks for the stack and the string storage that the run needs. The
// command line is the arguments as the shell split them, joined again.
#pragma once

#include <string>
#include <vector>

#include "host/process.h"

namespace kelpix::host {

class PosixProcess final : public Process {
 public:
  // argv[1] onwards. The interruption signals are caught from here on
  // (catch_interruptions() changes nothing more), before anything else is
  // done; then standard input, output and error that are closed are held on
  // the null device, so no file the run opens takes their place.
  explicit PosixProcess(std::vector<std::string> arguments = {});

  HostVersion version() override;
  MemoryCheck check_memory() override;
  std::string command_line() override;
  void catch_interruptions() override;
  const PendingInterruption& pending_interruption() override;
  int interrupted_exit_status(int number) override;
  void take_interruption_as_the_end() override;
  bool standard_input_is_console() override;
  void await_key() override;
  // With SIGPIPE ignored meanwhile, also before the interruptions are caught.
  void write_standard_error(std::string_view bytes) override;

 private:
  std::vector<std::string> arguments_;
};

}  // namespace kelpix::host
