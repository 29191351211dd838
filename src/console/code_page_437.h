// The display's character set, code page 437, as Unicode.
#pragma once

#include <cstdint>

namespace kelpix::console {

// The code point that byte `character` shows on the display, its glyph for
// the control bytes 0 to 31 and 127 included.
char32_t code_page_437_to_unicode(std::uint8_t character);

}  // namespace kelpix::console
