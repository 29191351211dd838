/*
 * Starts the program as a child process, with descriptors, environment, directory and limits
 * arranged between fork and exec, then collects its output and exit status. Tests fill a
 * ScratchDirectory and pass a RunOptions to run_kelpix or to a RunningKelpix, which owns the child
 * and the read end of the output pipe. The checks that poll leave the child unreaped, so wait()
 * can still fetch the status. wait() sets the process id and the pipe to -1, so it comes last.
 */
#include "support/run_fixture.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "support/child_process.h"

namespace kelpix::testing {
namespace {

// Ends at end of file, which a pipe reports once every copy of its write end is closed; a read
// error other than EINTR also ends it, keeping the bytes so far.
std::string read_all(int descriptor) {
  std::string bytes;
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(descriptor, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  return bytes;
}

// A run ended by SIGKILL (9) gives killed_by 9 and status 137.
void decode_status(int status, RunResult& result) {
  result.status = -1;
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) {
    result.killed_by = WTERMSIG(status);
    result.status = 128 + result.killed_by;
  }
}

}  // namespace

std::string kelpix_binary() {
  if (const char* binary = std::getenv("KELPIX_BINARY")) return binary;
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return (self.parent_path().parent_path() / "kelpix").string();
}

std::string kelpix_launcher() {
  const char* launcher = std::getenv("KELPIX_LAUNCHER");
  return launcher == nullptr ? std::string() : std::string(launcher);
}

bool anyone_may_run(const std::filesystem::path& binary) {
  for (std::filesystem::path path = binary; path != path.root_path(); path = path.parent_path()) {
    const auto permissions = std::filesystem::status(path).permissions();
    if ((permissions & std::filesystem::perms::others_exec) == std::filesystem::perms::none) {
      return false;
    }
  }
  return true;
}

RunOptions in_address_space(const std::filesystem::path& directory, rlim_t megabytes) {
  RunOptions options = in_directory(directory);
  options.in_child = [megabytes] {
    const rlimit limit{megabytes << 20, megabytes << 20};
    setrlimit(RLIMIT_AS, &limit);
  };
  return options;
}

void run_as_nobody(RunOptions& options) {
  constexpr uid_t kNobody = 65534;
  // Replaces a hook that the options already hold, such as the limit from in_address_space.
  options.in_child = [] {
    // The user id goes last: once it is given up, the process no longer has the right to change
    // its groups.
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
      _exit(kCouldNotBecomeNobody);
    }
  };
}

ScratchDirectory::ScratchDirectory(const std::filesystem::path& parent) {
  std::string pattern = (parent / "kpXXXXXX").string();
  // mkdtemp writes the chosen name over the six X's in place, so the string is read back
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDirectory::dos_path() const {
  // Drive C: is the root directory on the POSIX host; under wine the root
  // is the drive that the prefix maps to it (Z:).
  const char* root_drive = std::getenv("KELPIX_ROOT_DRIVE");
  std::string name = root_drive == nullptr || *root_drive == '\0' ? "C" : root_drive;
  name += ':';
  for (const auto& component : path_.relative_path()) name += "\\" + component.string();
  // Changes ASCII letters alone, whatever the locale: /tmp/kpAb1c becomes C:\TMP\KPAB1C.
  for (char& c : name) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return name;
}

void ScratchDirectory::write(std::string_view name, std::string_view bytes) const {
  std::ofstream file(path_ / name, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write fixture " + std::string(name));
}

std::string ScratchDirectory::read(std::string_view name) const {
  std::ifstream file(path_ / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool ScratchDirectory::exists(std::string_view name) const {
  return std::filesystem::exists(path_ / name);
}

std::string config_lines(std::string_view input_path, std::string_view output_path) {
  return std::string(input_path) + "\r\n" + std::string(output_path) + "\r\n";
}

std::string crlf_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

RunningKelpix::RunningKelpix(const std::vector<std::string>& arguments, const RunOptions& options) {
  int pipe_ends[2] = {-1, -1};
  const bool capture = options.output_file.empty();
  // Both ends close at exec; the copy that dup2 puts on descriptor 1 does not carry the flag, so
  // the program keeps just that one.
  if (capture && pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const std::string launcher = kelpix_launcher();
  const std::string binary = launcher.empty() ? kelpix_binary() : launcher;
  std::vector<std::string> argv_text{binary};
  if (!launcher.empty()) argv_text.push_back(kelpix_binary());
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& text : argv_text) argv.push_back(text.data());
  argv.push_back(nullptr);

  // putenv keeps the pointer it is given, so the child needs writable strings that last until
  // exec.
  std::vector<std::string> environment = options.environment;
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    const int null_input = open("/dev/null", O_RDONLY);
    dup2(null_input, 0);
    const int output_flags = O_WRONLY | O_CREAT | (options.append_output ? O_APPEND : O_TRUNC);
    const int output =
        capture ? pipe_ends[1] : open(options.output_file.c_str(), output_flags, 0644);
    dup2(output, 1);
    if (!options.error_file.empty()) {
      const int error_flags = O_WRONLY | O_CREAT | (options.append_errors ? O_APPEND : O_TRUNC);
      const int error_output = open(options.error_file.c_str(), error_flags, 0644);
      if (error_output >= 0) dup2(error_output, 2);
    }
    // Closing comes after the redirections: a number freed earlier could be taken by the next
    // open.
    for (int descriptor : options.closed_descriptors) close(descriptor);
    if (options.file_size_limit) {
      const rlimit limit{*options.file_size_limit, *options.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    }
    for (auto& setting : environment) putenv(setting.data());
    // Relative output and error paths were opened above, against the test's own directory, not
    // this one.
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
    if (options.in_child) options.in_child();
    execv(binary.c_str(), argv.data());
    // From the child's setup, 127 means exec failed, 126 the directory, 125 the file size limit or
    // the change to nobody. _exit skips the exit handlers and stream buffers copied from the test
    // by fork.
    _exit(127);
  }
  if (capture) {
    // While the parent held this end open, reading the pipe would never reach its end.
    close(pipe_ends[1]);
    output_pipe_ = pipe_ends[0];
  }
}

RunningKelpix::~RunningKelpix() {
  if (output_pipe_ >= 0) close(output_pipe_);
  // After wait() the id is -1, which kill would take as every process it may signal.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void RunningKelpix::signal(int number) const { kill(pid_, number); }

bool RunningKelpix::has_ended() const {
  siginfo_t ended{};
  // WNOWAIT leaves the status for wait(); with WNOHANG a child still running gives success and
  // si_pid 0, hence the zeroed siginfo_t.
  return waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         ended.si_pid == pid_;
}

// With a capacity of 65,536 bytes the pipe counts as full from 61,440 queued. Nothing is read
// here, so the output stays for wait().
bool RunningKelpix::wait_until_output_is_full() const {
  if (output_pipe_ < 0) return false;
  const int capacity = fcntl(output_pipe_, F_GETPIPE_SZ);
  if (capacity <= 0) return false;
  for (int waited_ms = 0; waited_ms < 20000; ++waited_ms) {
    int queued = 0;
    if (ioctl(output_pipe_, FIONREAD, &queued) != 0) return false;
    // Less room than a page: the next writes wait for a reader.
    if (queued >= capacity - 4096) return true;
    if (has_ended()) return false;
    usleep(1000);
  }
  return false;
}

const std::string& RunningKelpix::read_output_until(std::string_view wanted) {
  if (output_pipe_ >= 0) output_read_ = read_until(output_pipe_, wanted, std::move(output_read_));
  return output_read_;
}

// Not the exact opposite of has_ended(): when waitid fails, as it does after wait(), both are
// false.
bool RunningKelpix::running() const {
  siginfo_t ended{};
  return waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         ended.si_pid != pid_;
}

bool RunningKelpix::wait_until_blocked() const { return testing::wait_until_blocked(pid_); }

RunResult RunningKelpix::wait() {
  RunResult result;
  result.output = std::move(output_read_);
  if (output_pipe_ >= 0) {
    // Reading to the end comes before waitpid, because a program with more output than the pipe
    // holds would block in its write and never exit.
    result.output += read_all(output_pipe_);
    close(output_pipe_);
    output_pipe_ = -1;
  }
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  decode_status(status, result);
  return result;
}

std::optional<RunResult> RunningKelpix::wait_at_most(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  siginfo_t ended{};
  while (waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 ||
         ended.si_pid != pid_) {
    // Giving up leaves process and pipe as they were, so the caller may still signal or wait().
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    usleep(1000);
  }
  return wait();
}

int interrupted_status(int signal_number) {
  const char* status = std::getenv("KELPIX_INTERRUPTED_STATUS");
  // SIGINT (2) gives 130 when the variable is unset or empty.
  return status == nullptr || *status == '\0' ? 128 + signal_number : std::atoi(status);
}

RunResult run_kelpix(const std::vector<std::string>& arguments, const RunOptions& options) {
  RunningKelpix run(arguments, options);
  return run.wait();
}

std::string heading_output() {
  return "\r\nLine #   Report\r\n" + std::string(51, '\xC4') + "\r\nlooking...";
}

std::string closing_output() { return "no more message posts to process\r\n\r\n"; }

}  // namespace kelpix::testing
