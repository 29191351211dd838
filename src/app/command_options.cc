/*
 * Splits a command line into its leading options and the tail that names the config file, and
 * holds the texts for --help and --version. read_command_line walks the front of the line word by
 * word, has option_spelled match each word against a table of spellings, and collects the hits in
 * a CommandOptions. The first word that does not match ends the walk, and runtime::command_tail
 * makes the tail of what is left. No error is raised for an unknown option: it simply stays in the
 * tail.
 */
#include "app/command_options.h"

#include <optional>
#include <string_view>

#include "app/version.h"
#include "runtime/text.h"

namespace kelpix::app {
namespace {

// Every option by its one spelling: a new option is one more line here.
constexpr std::array kOptionSpellings{
    OptionSpelling{"--help", CommandOption::help},
    OptionSpelling{"--version", CommandOption::version},
    OptionSpelling{"--lf", CommandOption::unix_text},
    OptionSpelling{"--quiet", CommandOption::quiet},
    OptionSpelling{"--host-names", CommandOption::host_names},
    OptionSpelling{"--sessions", CommandOption::sessions},
    OptionSpelling{"--resume", CommandOption::resume},
    OptionSpelling{"--follow", CommandOption::follow},
    OptionSpelling{"--state=", CommandOption::state_file},
};

// Kept out of the table because it gives no option: it only stops the walk, so in "-- --help" the
// word --help belongs to the tail.
constexpr std::string_view kEndOfOptions = "--";

// The value is a view into the command line's own bytes, so it must be copied before those go
// away.
struct SpelledOption {
  CommandOption option;
  std::string_view value;
};

std::optional<SpelledOption> option_spelled(std::string_view word,
                                            std::span<const OptionSpelling> spellings) {
  for (const OptionSpelling& spelling : spellings) {
    if (spelling.word == word) return SpelledOption{spelling.option, {}};
    // Only a spelling that itself ends in "=" may match as a prefix: "--state=a.st" gives the
    // value "a.st", while "--lf=1" matches nothing. "--state=" alone is an option with an empty
    // value.
    if (spelling.word.ends_with('=') && word.starts_with(spelling.word)) {
      return SpelledOption{spelling.option, word.substr(spelling.word.size())};
    }
  }
  return std::nullopt;
}

}  // namespace

CommandLine read_command_line(std::string_view command_line) {
  // kCommandOptionCount also sizes the array that CommandOptions indexes by enum value, so a new
  // option must raise it together with its row in the table.
  static_assert(kOptionSpellings.size() == kCommandOptionCount);
  return read_command_line(command_line, kOptionSpellings);
}

// With "--lf --quiet job.cfg", the first pass leaves rest at " --quiet job.cfg" and the second at
// " job.cfg"; "job.cfg" is no option, so the tail is made of " job.cfg". rest keeps its leading
// blank, while word_start stands just past it.
CommandLine read_command_line(std::string_view command_line,
                              std::span<const OptionSpelling> spellings) {
  CommandLine line;
  // Each leading word (what stands before the next blank: an argument on
  // POSIX) that is an option not yet given is taken off the front. The tail
  // is what follows the last one, its blank included, as if the options
  // were part of the program's name.
  std::string_view rest = command_line;
  std::string_view word_start = command_line;
  while (true) {
    // Without a further blank, find gives npos and the word is all that remains. Two blanks in a
    // row make an empty word, which matches no option and so ends the walk.
    const std::string_view word = word_start.substr(0, word_start.find(' '));
    if (word == kEndOfOptions) {
      rest = word_start.substr(word.size());
      break;
    }
    const std::optional<SpelledOption> spelled = option_spelled(word, spellings);
    // rest has not moved past this word yet, so a repeated option stays in the tail: "--lf --lf x"
    // leaves " --lf x".
    if (!spelled || line.options.has(spelled->option)) break;
    line.options.give(spelled->option, std::string(spelled->value));
    rest = word_start.substr(word.size());
    // The line ended with an option. substr(1) on an empty view would throw std::out_of_range.
    if (rest.empty()) break;
    word_start = rest.substr(1);
  }
  line.tail = runtime::command_tail(rest);
  return line;
}

// The option list here is written by hand, apart from kOptionSpellings, so a change to the table
// has to be made in this text too.
std::string help_text() {
  return "kelpix " + std::string(kVersion) +
         ": picks message posts out of an activity log\n"
         "\n"
         "usage: kelpix [OPTION]... CONFIG-FILE\n"
         "       kelpix [OPTION]... -- CONFIG-FILE\n"
         "       kelpix --help | --version\n"
         "\n"
         "The config file's first line is the path of the activity log to read, its\n"
         "second line the path of the output file. An on-line block runs from a line\n"
         "holding ON-LINE to the next line holding OFF-LINE or ON-LINE; when a line\n"
         "after its first holds POSTED, the block is a message post and all its lines\n"
         "are appended to the output file. Paths follow the DOS rules (C: is /).\n"
         "\n"
         "Options, only before the config file's path, each once, in any order, and\n"
         "spelled exactly so:\n"
         "  --lf          Unix text: a lone LF also ends a line in the config file and\n"
         "                the log, and the lines written to the output file end in LF\n"
         "  --host-names  the config file's two lines are this system's paths as\n"
         "                written: any length, case kept, no 8.3 rule, no drive\n"
         "                letters or DOS device names, relative to the working folder\n"
         "  --sessions    every line holding ON-LINE begins a block of its own: a block\n"
         "                that such a line ends ends at the line before it, so a\n"
         "                session that lost its OFF-LINE keeps none of the next one\n"
         "  --resume      go on where the last run of this job ended its work, and\n"
         "                record where this one ends in the job's state file: every\n"
         "                post is written once, however often the job runs, and a\n"
         "                session still open at the log's end waits for the next run\n"
         "  --follow      at the log's end, wait for it to grow or be replaced and go\n"
         "                on: each post is written as its session ends; SIGINT,\n"
         "                SIGTERM or SIGHUP ends the run as its log's end would\n"
         "  --state=FILE  the job's state file (this system's path, as written);\n"
         "                without it, the config file's path with \".state\" appended\n"
         "  --quiet       no report on standard output; what went wrong is still said\n"
         "                on standard error, and the exit status is the same\n"
         "  --            what follows is the config file's path, also when it begins\n"
         "                with a dash\n"
         "  --help        show this text\n"
         "  --version     show the version\n"
         "\n"
         "What went wrong is said on standard error after the report, one line\n"
         "\"kelpix: ...\" for each cause of exit status 1 or 2, with the file's path and\n"
         "the system's reason.\n"
         "\n"
         "On a terminal named dumb (TERM), or with no TERM, the report is plain text;\n"
         "NO_COLOR (any value but empty) draws it without colour or blinking.\n"
         "\n"
         "Exit status:\n"
         "  0    the job was done (also --help and --version)\n"
         "  1    a complaint about the config file or the log, or a post or a line\n"
         "       was lost (with --resume also the rest of an earlier log)\n"
         "  2    the run could not finish: no config file was given, a fatal error\n"
         "       report, no memory to start, or (--resume) the job's state file\n"
         "       could not be read or written\n"
         "  255  no room for the stack (R6000)\n"
         "  128+n  ended by signal n\n"
         "\n"
         "See kelpix(1) for the config file, the screen and the path rules.\n";
}

std::string version_text() { return "kelpix " + std::string(kVersion) + "\n"; }

}  // namespace kelpix::app
