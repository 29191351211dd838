// Runs the real kelpix on fixtures: a scratch directory with a config file
// and logs in it, the program started there with its standard output
// captured (or sent where the test says), its status and output returned.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelpix::testing {

// A fresh directory under /tmp, removed with everything in it at the end.
// Its name is short and unique also in capitals and by the 8.3 rule, so the
// host finds it by its resolved name.
class ScratchDirectory {
 public:
  ScratchDirectory() : ScratchDirectory("/tmp") {}
  // The same under another directory (one whose path the 8.3 rule keeps).
  explicit ScratchDirectory(const std::filesystem::path& parent);
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
  // Its resolved name as the program spells it: C:\TMP\KP1A2B3C.
  std::string dos_path() const;

  void write(std::string_view name, std::string_view bytes) const;
  std::string read(std::string_view name) const;
  bool exists(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

// A config file's two lines, each ended with CR LF.
std::string config_lines(std::string_view input_path, std::string_view output_path);

// Lines joined, each ended with CR LF.
std::string crlf_lines(const std::vector<std::string>& lines);

struct RunResult {
  std::string output;  // standard output, byte for byte
  int status = -1;     // exit status; 128 + n when killed by signal n
  int killed_by = 0;   // the signal that killed it; 0 when it exited by itself
};

struct RunOptions {
  std::filesystem::path directory;
  // Empty: captured into RunResult::output; else standard output goes to this
  // file (created or cut to nothing).
  std::filesystem::path output_file;
  // Set in the program's environment: NAME=value.
  std::vector<std::string> environment;
  // Standard output is added at the end of output_file (>>) instead of
  // replacing what it holds.
  bool append_output = false;
  // Runs in the child just before the program starts, in its directory
  // (resource limits, mounts of its own).
  std::function<void()> in_child = nullptr;
  // Standard descriptors (0, 1, 2) that the program starts without.
  std::vector<int> closed_descriptors = {};
  // The largest file the program may write (RLIMIT_FSIZE), in bytes.
  std::optional<rlim_t> file_size_limit = std::nullopt;
  // Empty: standard error is the test's; else it goes to this file, created
  // or cut to nothing, or added at its end with `append_errors`.
  std::filesystem::path error_file = {};
  bool append_errors = false;
};

inline RunOptions in_directory(const std::filesystem::path& directory) {
  return RunOptions{directory, {}, {}};
}

// The exit status of a run that signal n ended: 128 + n, or what
// KELPIX_INTERRUPTED_STATUS says (kelpix.exe under wine ends a SIGINT, which
// wine turns into Ctrl-C, with the low byte of STATUS_CONTROL_C_EXIT).
int interrupted_status(int signal_number);

// The binary that the runs start: ctest names it in the environment
// (KELPIX_BINARY); a test program started by hand finds it in the build
// directory, the parent of its own (build/tests/).
std::string kelpix_binary();

// A program that runs the binary, when it is one that this system cannot
// run itself: KELPIX_LAUNCHER=wine64 runs kelpix.exe, so that the same
// cases check the Windows build's bytes. Empty when there is none.
std::string kelpix_launcher();

// Root may read and write every file, so a run that must meet a permission
// is made by the user nobody when root runs the tests: whether that user
// could run the binary at all (every folder on its path may be searched by
// anyone), and the options that make the child that user (it exits 125
// when it cannot become it).
bool anyone_may_run(const std::filesystem::path& binary);
void run_as_nobody(RunOptions& options);
// A run in the folder whose address space is limited to `megabytes`.
RunOptions in_address_space(const std::filesystem::path& directory, rlim_t megabytes);
inline constexpr int kCouldNotBecomeNobody = 125;

// Runs kelpix with these arguments (none: argv[0] alone).
RunResult run_kelpix(const std::vector<std::string>& arguments, const RunOptions& options);

// A kelpix run that the test can signal while it works.
class RunningKelpix {
 public:
  RunningKelpix(const std::vector<std::string>& arguments, const RunOptions& options);
  ~RunningKelpix();
  RunningKelpix(const RunningKelpix&) = delete;
  RunningKelpix& operator=(const RunningKelpix&) = delete;

  void signal(int number) const;
  // Whether the program has ended (its status is still there for wait()).
  bool has_ended() const;
  pid_t pid() const { return pid_; }
  // Waits until the program has filled the pipe of captured output, so it is
  // held at a write in the middle of its run; false when it ended first (or
  // after twenty seconds, a safety net only).
  bool wait_until_output_is_full() const;
  // Reads the captured output until `wanted` has come (at most ten seconds);
  // everything read so far. The result of wait() has it too.
  const std::string& read_output_until(std::string_view wanted);
  // Whether the program is still running.
  bool running() const;
  // Waits until the program waits for the system (see child_process.h).
  bool wait_until_blocked() const;
  // Waits for the end; the captured output is in the result when it was asked for.
  RunResult wait();
  // Waits at most `limit` for the end without reading the captured output,
  // so a full pipe stays full; nothing when the program is still running
  // then (it is killed when this goes). The output is read after the end.
  std::optional<RunResult> wait_at_most(std::chrono::milliseconds limit);

 private:
  int pid_ = -1;
  int output_pipe_ = -1;
  std::string output_read_;
};

// The report heading as redirected output writes it, up to and with "...".
std::string heading_output();
// The end of every run: the closing line and the empty line.
std::string closing_output();

}  // namespace kelpix::testing
