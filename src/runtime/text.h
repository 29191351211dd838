// Text operations on byte strings. A blank is the byte 32 only; only the
// letters a to z have capitals.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelpix::runtime {

// The command tail: the command line after the program's name as the
// process gives it (host::Process::command_line), cut at 127 bytes, leading
// blanks skipped, cut at the first CR or NUL, a to z raised.
std::string command_tail(std::string_view command_line);

std::string_view trim_end(std::string_view text);
std::string_view trim_start(std::string_view text);

// The one rule for a letter's capital: only a to z have one.
constexpr char upper_case_letter(char byte) {
  return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - ('a' - 'A')) : byte;
}

std::string upper_case(std::string_view text);

// 1-based position of the leftmost occurrence of `pattern` in `text`; 0 when
// there is none or the text is empty; 1 for an empty pattern.
int find(std::string_view text, std::string_view pattern);

inline bool is_empty(std::string_view text) { return text.empty(); }

}  // namespace kelpix::runtime
