/*
 * Sorts the first word of a command line into one of a few options and hands the rest on as the
 * tail, and builds the texts for help and version. Only that first word is tested, so a command
 * line carries at most one option. The option and the tail come back together in one value; acting
 * on them is left to the caller.
 */
#include "app/command_options.h"

#include <string_view>

#include "app/version.h"
#include "runtime/text.h"

namespace kelpix::app {
namespace {

// The whole word must match, case included: "--LF", "--lfx" and an empty word all give none, so
// the order of the tests does not matter.
CommandOption option_named(std::string_view argument) {
  if (argument == "--help") return CommandOption::help;
  if (argument == "--version") return CommandOption::version;
  if (argument == "--lf") return CommandOption::unix_text;
  if (argument == "--") return CommandOption::end_of_options;
  return CommandOption::none;
}

}  // namespace

// Without a blank, find gives npos and the first word is the whole command line. A leading blank
// makes that word empty, so no option is seen.
CommandLine read_command_line(std::string_view command_line) {
  CommandLine line;
  // The first word: what stands before the first blank (argv[1] on POSIX).
  const std::string_view first = command_line.substr(0, command_line.find(' '));
  // For "--lf A.CFG" the first word is 4 bytes long and command_tail gets " A.CFG", blank
  // included. For "-- --help" it gets " --help", which is not tested again.
  line.option = option_named(first);
  // The tail is what follows the option, as if the option were the
  // program's name.
  line.tail = runtime::command_tail(
      line.option == CommandOption::none ? command_line : command_line.substr(first.size()));
  return line;
}

// The option spellings here are separate from those option_named compares with, so a change to one
// needs the other.
std::string help_text() {
  return "kelpix " + std::string(kVersion) +
         ": picks message posts out of an activity log\n"
         "\n"
         "usage: kelpix CONFIG-FILE\n"
         "       kelpix --lf CONFIG-FILE\n"
         "       kelpix -- CONFIG-FILE\n"
         "       kelpix --help | --version\n"
         "\n"
         "The config file's first line is the path of the activity log to read, its\n"
         "second line the path of the output file. An on-line block runs from a line\n"
         "holding ON-LINE to the next line holding OFF-LINE or ON-LINE; when a line\n"
         "after its first holds POSTED, the block is a message post and all its lines\n"
         "are appended to the output file. Paths follow the DOS rules (C: is /).\n"
         "\n"
         "Options, only as the first argument and spelled exactly so:\n"
         "  --lf       Unix text: a lone LF also ends a line in the config file and\n"
         "             the log, and the lines written to the output file end in LF\n"
         "  --         what follows is the config file's path, also when it begins\n"
         "             with a dash\n"
         "  --help     show this text\n"
         "  --version  show the version\n"
         "\n"
         "On a terminal named dumb (TERM), or with no TERM, the report is plain text;\n"
         "NO_COLOR (any value but empty) draws it without colour or blinking.\n"
         "\n"
         "Exit status:\n"
         "  0    the job was done (also the usage run, --help and --version)\n"
         "  1    a complaint about the config file or the log, or a post or a line\n"
         "       was lost\n"
         "  2    the run could not finish: a fatal error report, or no memory to start\n"
         "  255  no room for the stack (R6000)\n"
         "  128+n  ended by signal n\n"
         "\n"
         "See kelpix(1) for the config file, the screen and the path rules.\n";
}

std::string version_text() { return "kelpix " + std::string(kVersion) + "\n"; }

}  // namespace kelpix::app
