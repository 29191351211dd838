// The display without colour (NO_COLOR): the bytes that reach the terminal
// are those of the coloured display with its colour codes taken out, and a
// reset is the only graphic rendition ever sent.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "console/display_console.h"
#include "support/terminal_fake.h"

namespace kelpix::console {
namespace {

// Colours of every kind, blinking, a wrap and enough lines to scroll.
std::string bytes_shown(bool colour, bool true_colour) {
  testing::FakeTerminal terminal;
  TerminalStyle style;
  style.colour = colour;
  style.true_colour = true_colour;
  {
    DisplayConsole console(terminal, DisplayGeometry{80, 10, {3, 1}}, style);
    for (int line = 0; line < 14; ++line) {
      console.set_colour(line % 32, line % 16);
      console.move_to_column(1 + line % 9);
      console.print_text("line " + std::to_string(line), false);
      console.set_colour(16 + 11, 0);
      console.print_text(std::string(line == 5 ? 90 : 3, '.'), true);
    }
    console.set_colour(7, 0);
    console.finish();
  }
  return terminal.written;
}

std::string without_graphic_rendition(const std::string& bytes) {
  return std::regex_replace(bytes, std::regex("\x1b\\[[0-9;]*m"), "");
}

TEST(NoColour, SameBytesButForTheColourCodes) {
  for (bool true_colour : {false, true}) {
    const std::string coloured = bytes_shown(true, true_colour);
    const std::string plain = bytes_shown(false, true_colour);
    EXPECT_NE(coloured, plain);
    EXPECT_EQ(without_graphic_rendition(plain), without_graphic_rendition(coloured));
    const std::regex graphic_rendition("\x1b\\[[0-9;]*m");
    for (std::sregex_iterator it(plain.begin(), plain.end(), graphic_rendition), end; it != end;
         ++it) {
      EXPECT_EQ(it->str(), "\x1b[0m");
    }
  }
}

}  // namespace
}  // namespace kelpix::console
