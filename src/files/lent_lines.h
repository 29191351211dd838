// Lines lent rather than copied: read line can hand a line on as a view of
// the bytes that the host lent for the file, which saves copying every line
// of a log. Whoever keeps such views past the next read holds them through
// a LentLineHolder, which is told before those bytes are reused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelpix::files {

// A line as read line reads it. `lent`: the text views the file's bytes and
// stays valid until the file's holder is told they go; else it views bytes
// the file table keeps only until the file's next read or end test. Two
// words, so that it is handed on in registers, once per line.
struct LineRead {
  const char* data = nullptr;
  std::uint32_t size = 0;
  bool lent = false;
  // False only when the file table was given the pairs that markers are
  // looked for by and none falls on the line (see block_mark_pass.h).
  bool may_hold_marker = true;

  std::string_view text() const { return {data, size}; }
};

// Whole lines taken together (FileTable::take_plain_lines): `lines` lines in
// the `size` bytes from `data`, each with its line end exactly as a written
// line ends (written_line_end in line_end_rule.h), so the bytes are the
// lines as they would be written. Lent like a LineRead.
struct LineRun {
  const char* data = nullptr;
  std::uint32_t size = 0;
  std::uint32_t lines = 0;

  std::string_view bytes() const { return {data, size}; }
};

// Hands each line of a run's bytes to `take`, without its line end: every
// line of a run ends in an LF, after a CR in DOS text, and holds neither.
template <class Take>
void for_each_line_of_run(std::string_view lines, Take&& take) {
  while (!lines.empty()) {
    const std::size_t lf = lines.find('\n');
    std::string_view line = lines.substr(0, lf);
    lines.remove_prefix(lf == std::string_view::npos ? lines.size() : lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    take(line);
  }
}

class LentLineHolder {
 public:
  virtual ~LentLineHolder() = default;
  // The bytes under the lent lines are about to be reused (the next block is
  // read): copy what is still needed. Closing the file ends them too; a
  // holder has no use for the lines of a closed file.
  virtual void keep_lent_lines() = 0;
};

}  // namespace kelpix::files
