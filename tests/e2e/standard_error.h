// A run of the real binary with its standard error kept apart from its
// captured standard output, for the tests of what kelpix says went wrong.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/run_fixture.h"

namespace kelpix::testing {

struct RunWithErrors {
  RunResult result;
  std::string errors;  // standard error, byte for byte
};

// Standard error goes to a pipe, read once the run has ended: what kelpix
// says there is far less than a pipe holds, and no limit on the files it
// writes (RLIMIT_FSIZE) applies to it.
inline RunWithErrors run_keeping_errors(const std::vector<std::string>& arguments,
                                        RunOptions options) {
  int ends[2] = {-1, -1};
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const int write_end = ends[1];
  const auto before = options.in_child;
  options.in_child = [before, write_end] {
    ::dup2(write_end, 2);
    if (before) before();
  };
  RunWithErrors run;
  run.result = run_kelpix(arguments, options);
  ::close(write_end);
  char buffer[4096];
  for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
    run.errors.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  return run;
}

}  // namespace kelpix::testing
