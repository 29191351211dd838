// The options that the command line takes where no config path can be
// meant: its leading arguments that are exactly an option, in any order,
// each at most once, up to an optional "--". The first other argument (one
// given twice, "-x", "--LF" or "--lf=1" included) begins the command tail,
// which is read as before, so every run without an option keeps its texts
// and screens.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelpix::app {

enum class CommandOption : std::size_t {
  help,
  version,
  // The config file and the log are Unix text: a lone LF also ends a line,
  // and written lines end in LF.
  unix_text,
  // Nothing of the report reaches standard output.
  quiet,
  // The config file's two lines are this system's own paths, as written.
  host_names,
  // Every line holding ON-LINE begins a session of its own.
  sessions,
  // The run starts where the job's last run ended its work, and records
  // where this one ends in the job's state file.
  resume,
  follow,
  // The job's state file, when not the config file's path with ".state".
  state_file,
};
inline constexpr std::size_t kCommandOptionCount = 9;

class CommandOptions {
 public:
  bool has(CommandOption option) const { return given_[index(option)].has_value(); }
  // What followed the "=" of an option that takes a value; empty otherwise.
  std::string_view value(CommandOption option) const {
    return has(option) ? std::string_view(*given_[index(option)]) : std::string_view();
  }
  void give(CommandOption option, std::string value = {}) {
    given_[index(option)] = std::move(value);
  }

 private:
  static std::size_t index(CommandOption option) { return static_cast<std::size_t>(option); }
  std::array<std::optional<std::string>, kCommandOptionCount> given_{};
};

// An option's one spelling. A spelling that ends in "=" is an option that
// takes a value: the rest of its word ("--state=FILE"), as written.
struct OptionSpelling {
  std::string_view word;
  CommandOption option;
};

struct CommandLine {
  CommandOptions options;
  // The command tail made of what follows the options (the whole command
  // line when there are none).
  std::string tail;
};

// `command_line` as host::Process::command_line gives it: the arguments
// joined by blanks.
CommandLine read_command_line(std::string_view command_line);
// The same with other spellings (the tests').
CommandLine read_command_line(std::string_view command_line,
                              std::span<const OptionSpelling> spellings);

// What --help and --version print, lines ended in LF as the host's tools do.
std::string help_text();
std::string version_text();

}  // namespace kelpix::app
