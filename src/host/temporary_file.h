// An unnamed temporary file: it has no name on the disk, so nothing can find
// it or be left behind; its space is given back when it is closed, on every
// way out of the run.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

namespace kelpix::host {

class TemporaryFile {
 public:
  // A new empty file in the host's temporary directory ($TMPDIR, or /tmp when that fails);
  // nothing when the host cannot make one.
  static std::optional<TemporaryFile> create();

  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&& other) noexcept;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();

  // Writes every byte at the position; false when they could not all be stored.
  bool write(std::span<const char> bytes);
  // Reads up to into.size() bytes at the position; `got` is 0 at the end.
  bool read(std::span<char> into, std::size_t& got);
  // Back to the start, to read what was written.
  bool rewind();
  // Empty again, the position at the start.
  bool clear();

 private:
  explicit TemporaryFile(int descriptor) : descriptor_(descriptor) {}

  int descriptor_ = -1;
};

}  // namespace kelpix::host
