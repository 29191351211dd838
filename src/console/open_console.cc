#include "console/open_console.h"

#include <algorithm>
#include <string>

#include "console/redirected_console.h"
#include "runtime/text.h"

namespace kelpix::console {
namespace {

bool names_utf8(const std::string& name) {
  const std::string locale = runtime::upper_case(name);
  return locale.find("UTF-8") != std::string::npos || locale.find("UTF8") != std::string::npos;
}

// The first of these that is set decides the character set.
std::string character_locale(host::Terminal& terminal) {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    std::string value = terminal.environment(name);
    if (!value.empty()) return value;
  }
  return {};
}

}  // namespace

DisplayGeometry display_geometry(host::Terminal& terminal) {
  const host::TerminalSize size = terminal.size().value_or(host::TerminalSize{80, 25});
  DisplayGeometry geometry;
  geometry.width = size.columns >= 80 ? 80 : 40;
  geometry.height = std::max(size.rows, 2);
  geometry.start = terminal.query_cursor_position(kCursorQueryTimeout)
                       .value_or(host::CursorPosition{geometry.height, 1});
  return geometry;
}

TerminalStyle terminal_style(host::Terminal& terminal) {
  TerminalStyle style;
  const std::string colour_term = terminal.environment("COLORTERM");
  style.true_colour = colour_term == "truecolor" || colour_term == "24bit";
  style.utf8 = names_utf8(character_locale(terminal));
  style.columns = terminal.size().value_or(host::TerminalSize{80, 25}).columns;
  style.colour = terminal.environment("NO_COLOR").empty();
  return style;
}

// A dumb terminal, or none named, takes no escape sequences: it gets the
// plain bytes of redirected output, as build tools give it.
bool takes_escape_sequences(host::Terminal& terminal) {
  const std::string name = terminal.environment("TERM");
  return !name.empty() && name != "dumb";
}

std::unique_ptr<Console> open_console(host::Terminal& terminal, std::size_t batch_bytes) {
  if (!terminal.output_is_terminal() || !takes_escape_sequences(terminal)) {
    return std::make_unique<RedirectedConsole>(terminal, terminal.output_is_null_device(),
                                               batch_bytes);
  }
  return std::make_unique<DisplayConsole>(terminal, display_geometry(terminal),
                                          terminal_style(terminal));
}

}  // namespace kelpix::console
