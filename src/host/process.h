// The process as the host gives it: the checks made before the program runs,
// the interruption signals, standard input and output as the fatal error
// report and its prompt use them.
#pragma once

#include <csignal>
#include <cstddef>
#include <string_view>

namespace kelpix::host {

// The host's version as major and minor number; 2.10 is {2, 10}.
struct HostVersion {
  int major;
  int minor;
};

enum class MemoryCheck {
  kEnough,
  // Room for the stack but not for the string storage beside it.
  kNoRoomForStringSpace,
  // Not even room for the stack.
  kNoRoomForStack,
};

class Process {
 public:
  virtual ~Process() = default;

  virtual HostVersion version() = 0;
  virtual MemoryCheck check_memory() = 0;

  // From now on SIGINT, SIGTERM and SIGHUP only record their number in the
  // pending interruption; the run polls it. Calling it again changes nothing.
  virtual void catch_interruptions() = 0;
  // 0, or the number of the first interruption signal that arrived.
  virtual const volatile std::sig_atomic_t* pending_interruption() = 0;

  // Whether standard input, and standard output, is the console (a terminal).
  virtual bool standard_input_is_console() = 0;
  virtual bool standard_output_is_console() = 0;
  // Every byte is written before it returns (a write that cannot be done is
  // given up: there is nowhere left to report it).
  virtual void write_standard_output(std::string_view bytes) = 0;
  // The wait of the prompt: a short pause, then every key already typed is
  // discarded and one key is read from standard input, raw and not echoed.
  // An interruption ends the wait early. The terminal is left as it was.
  virtual void await_key() = 0;
};

// The real process on a POSIX host. It passes the version check; the memory
// check asks for the stack and the string storage that the run needs.
class PosixProcess final : public Process {
 public:
  // The run's needs: the stack it must be able to grow to, and the string
  // storage it allocates as it goes: the block buffer of 1000 lines of up to
  // 32766 bytes, the line buffers and the file buffers.
  static constexpr std::size_t kStackNeeded = 256 * 1024;
  static constexpr std::size_t kStringSpaceNeeded = 40 * 1024 * 1024;

  HostVersion version() override;
  MemoryCheck check_memory() override;
  void catch_interruptions() override;
  const volatile std::sig_atomic_t* pending_interruption() override;
  bool standard_input_is_console() override;
  bool standard_output_is_console() override;
  void write_standard_output(std::string_view bytes) override;
  void await_key() override;
};

}  // namespace kelpix::host
