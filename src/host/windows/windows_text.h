// The run's bytes and the system's names: the command tail and the names in
// the config file are bytes in the console's OEM code page (437 on most
// systems); the system's own calls take and give UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace kelpix::host {

std::wstring wide_from_oem(std::string_view bytes);
// A character without an OEM byte becomes "?", which no name can hold.
std::string oem_from_wide(std::wstring_view text);
// The system's words for an error code (GetLastError's), without the full
// stop and line end of its sentence.
std::string words_for_error(unsigned long error);

}  // namespace kelpix::host
