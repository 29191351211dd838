#include "host/posix/posix_terminal_abilities.h"

#include "host/disk_names.h"

namespace kelpix::host {
namespace {

bool names_utf8(std::string locale) {
  for (char& c : locale) c = upper_case_letter(c);
  return locale.find("UTF-8") != std::string::npos || locale.find("UTF8") != std::string::npos;
}

}  // namespace

TerminalAbilities abilities_from_environment(
    const std::function<std::string(const char*)>& variable) {
  TerminalAbilities abilities;
  const std::string colour_term = variable("COLORTERM");
  abilities.true_colour = colour_term == "truecolor" || colour_term == "24bit";
  // A dumb terminal, or none named, takes no escape sequences.
  const std::string name = variable("TERM");
  abilities.escape_sequences = !name.empty() && name != "dumb";
  abilities.colour = variable("NO_COLOR").empty();
  // The first of these that is set decides the character set.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const std::string value = variable(name);
    if (value.empty()) continue;
    abilities.utf8 = names_utf8(value);
    break;
  }
  return abilities;
}

}  // namespace kelpix::host
