// Where a line of text ends: the one rule that reading a line follows, and
// that every quicker way of finding lines (the marks of a block, its line
// table, runs of plain lines, lines taken whole) keeps to.
//
// - A CR ends a line; an LF right after it belongs to the line end.
// - In DOS text an LF is an ordinary byte of the line, and so are the LFs
//   right after it and one CR right after those. In Unix text (--lf) a lone
//   LF ends a line too.
// - A NUL is dropped from the line.
// - In a file the first Ctrl-Z ends the text and stays unread; on a
//   character device a Ctrl-Z is an ordinary byte.
// - A line written ends in CR LF, in Unix text in LF.
//
// The quick ways only ever take a line that holds no byte the rule looks at
// (is_special_byte) before a line end that needs no more look
// (plain_line_end_at); a block's marks know the line ends a written line
// gets (written_line_end_at). Any other line is left to the byte-by-byte
// reading. tests/files/line_end_rule_test.cc runs each quick way against a
// plain reading by this rule on one table of cases.
#pragma once

#include <cstddef>
#include <string_view>

namespace kelpix::files {

enum class LineEnds { dos_text, unix_text };

constexpr unsigned char kNul = 0;
constexpr unsigned char kLf = 10;
constexpr unsigned char kCr = 13;
constexpr unsigned char kCtrlZ = 26;

// The bytes that reading a line must look at: NUL, LF, CR and, in a file,
// Ctrl-Z. Every other byte is appended to the line as it stands.
constexpr bool is_special_byte(unsigned char byte, bool ctrl_z_ends_text) {
  return byte == kNul || byte == kLf || byte == kCr || (byte == kCtrlZ && ctrl_z_ends_text);
}

// The line end that a written line gets.
constexpr std::string_view written_line_end(bool lf_ends_lines) {
  return lf_ends_lines ? "\n" : "\r\n";
}
constexpr std::size_t written_line_end_size(bool lf_ends_lines) {
  return written_line_end(lf_ends_lines).size();
}

// The size of the line end that starts at `index` of the `size` bytes at
// `bytes` when it is one that needs no more look: a CR with its LF right
// after it (within `size`), or in Unix text an LF. 0 for any other byte,
// and for a CR whose next byte is another or not there yet: the
// byte-by-byte reading decides those.
constexpr std::size_t plain_line_end_at(const char* bytes, std::size_t index, std::size_t size,
                                        bool lf_ends_lines) {
  const auto byte = static_cast<unsigned char>(bytes[index]);
  if (byte == kLf) return lf_ends_lines ? 1 : 0;
  return byte == kCr && index + 1 < size && static_cast<unsigned char>(bytes[index + 1]) == kLf ? 2
                                                                                                : 0;
}

// The same, only where a line end starts as a written line's does: in Unix
// text only at an LF (a CR before it is a byte the rule looks at).
constexpr std::size_t written_line_end_at(const char* bytes, std::size_t index, std::size_t size,
                                          bool lf_ends_lines) {
  const auto byte = static_cast<unsigned char>(bytes[index]);
  return lf_ends_lines == (byte == kLf) ? plain_line_end_at(bytes, index, size, lf_ends_lines) : 0;
}

}  // namespace kelpix::files
