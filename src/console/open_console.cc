/*
 * Tests the output first and asks for size, cursor and style only when a display is made, so
 * redirected output never causes a cursor query.
 */
#include "console/open_console.h"

#include <algorithm>

#include "console/redirected_console.h"

namespace kelpix::console {

DisplayGeometry display_geometry(host::Terminal& terminal) {
  const host::TerminalSize size = terminal.size().value_or(host::TerminalSize{80, 25});
  DisplayGeometry geometry;
  // 132 columns give 80; 79, or even 30, give 40.
  geometry.width = size.columns >= 80 ? 80 : 40;
  // One print row must remain above row H, which is never written.
  geometry.height = std::max(size.rows, 2);
  // Without an answer, row H makes the model start on row H - 1 and scroll once first.
  geometry.start = terminal.query_cursor_position(kCursorQueryTimeout)
                       .value_or(host::CursorPosition{geometry.height, 1});
  return geometry;
}

TerminalStyle terminal_style(host::Terminal& terminal) {
  TerminalStyle style;
  const host::TerminalAbilities abilities = terminal.abilities();
  style.true_colour = abilities.true_colour;
  style.utf8 = abilities.utf8;
  // The real column count, not W: 132 stays 132.
  style.columns = terminal.size().value_or(host::TerminalSize{80, 25}).columns;
  style.colour = abilities.colour;
  return style;
}

std::unique_ptr<Console> open_console(host::Terminal& terminal, std::size_t batch_bytes) {
  // A terminal that takes no escape sequences gets the plain bytes of
  // redirected output, as build tools give it.
  if (!terminal.output_is_terminal() || !terminal.abilities().escape_sequences) {
    return std::make_unique<RedirectedConsole>(terminal, terminal.output_is_null_device(),
                                               batch_bytes);
  }
  return std::make_unique<DisplayConsole>(terminal, display_geometry(terminal),
                                          terminal_style(terminal));
}

}  // namespace kelpix::console
