// The few options that the command line takes where no config path can be
// meant: its first word (argv[1] on POSIX) exactly "--help", "--version",
// "--lf" or "--". Anything else, "-x", "--LF" or "--lf=1" included, is the
// start of the config path as before, so every run without an option keeps
// its texts and screens.
#pragma once

#include <string>
#include <string_view>

namespace kelpix::app {

enum class CommandOption {
  none,
  help,
  version,
  // The config file and the log are Unix text: a lone LF also ends a line,
  // and written lines end in LF.
  unix_text,
  // Only ends the options: a config path that begins with "--" follows it.
  end_of_options,
};

struct CommandLine {
  CommandOption option = CommandOption::none;
  // The command tail made of what follows the option (the whole command
  // line when there is none).
  std::string tail;
};

// `command_line` as host::Process::command_line gives it.
CommandLine read_command_line(std::string_view command_line);

// What --help and --version print, lines ended in LF as the host's tools do.
std::string help_text();
std::string version_text();

}  // namespace kelpix::app
