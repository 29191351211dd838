// What went wrong in a run, said on standard error once the run has
// finished: one line "kelpix: ..." for each cause of exit status 1 or 2,
// naming the file by its path on this system and the system's reason.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/run_state.h"
#include "files/file_table.h"
#include "runtime/error_trap.h"

namespace kelpix::app {

class Diagnostics {
 public:
  // `what` is the line without "kelpix: " and without its line end. Control
  // bytes in it (a path may hold an LF) are written as escapes, so that it
  // stays one line.
  void add(std::string_view what);
  bool empty() const { return lines_.empty(); }
  // Every line, each after "kelpix: " and ended in LF, as the host's tools
  // write to standard error.
  std::string text() const;

 private:
  std::vector<std::string> lines_;
};

// The failure that the error trap holds now, with the disk's words for it:
// taken right after the statement that failed.
Failure failure_now(const runtime::ErrorTrap& trap, files::FileTable& files);

// Why a file could not be opened, read or written, in a few words: the
// system's reason where it gave one, else what the error says.
std::string reason_of(const Failure& failure);

// "1 post", "3 posts".
std::string counted(std::uint64_t count, std::string_view thing);

// A counter's value as a whole number.
std::string whole_number(float value);

}  // namespace kelpix::app
