// What a terminal on a POSIX host takes, as its environment says: 24-bit
// colour when COLORTERM is truecolor or 24bit, UTF-8 when the locale that
// decides the character set (LC_ALL, else LC_CTYPE, else LANG) names it,
// escape sequences unless TERM is dumb or unset, colours unless NO_COLOR is
// set and not empty.
#pragma once

#include <functional>
#include <string>

#include "host/terminal.h"

namespace kelpix::host {

// `variable` gives an environment variable's value, "" when it is not set.
TerminalAbilities abilities_from_environment(
    const std::function<std::string(const char*)>& variable);

}  // namespace kelpix::host
