// The few options that the command line takes where no config path can be
// meant: argv[1] exactly "--help", "--version", "--lf" or "--". Anything else,
// "-x", "--LF" or "--lf=1" included, is the start of the config path as
// before, so every run without an option keeps its texts and screens.
#pragma once

#include <string>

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
  // The command tail made of the arguments after the option (all of them
  // when there is none).
  std::string tail;
};

CommandLine read_command_line(int argc, const char* const* argv);

// What --help and --version print, lines ended in LF as the host's tools do.
std::string help_text();
std::string version_text();

}  // namespace kelpix::app
