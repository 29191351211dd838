// Read line and the end test by the line-end rule (files/line_end_rule.h)
// as plainly as it can be written: one byte at a time over the whole text,
// with the file table's limits. The quick ways of the file table are
// checked against it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kelpix::testing {

class PlainLineReader {
 public:
  PlainLineReader(std::string_view text, bool device, bool lf_ends_lines = false)
      : text_(text), device_(device), lf_ends_lines_(lf_ends_lines) {}

  // Where the next line starts.
  std::size_t position() const { return position_; }
  // How the last line read ended: "certain", "may grow" (a CR that is the
  // text's last byte) or "none" (the text ended first).
  const char* last_line_end() const { return last_line_end_; }

  int end_test() {
    if (!take()) return -1;
    put_back();
    return 0;
  }

  // The line, or the error number: 62 past the end, 5 for a line too long.
  std::pair<int, std::string> read_line() {
    if (!take()) return {62, {}};
    put_back();
    std::string line;
    // A line cut at the length limit ends where it is cut.
    last_line_end_ = "certain";
    while (true) {
      const std::optional<unsigned char> byte = take();
      if (!byte) {
        last_line_end_ = "none";
        break;
      }
      if (*byte == '\r') {
        const std::optional<unsigned char> next = take();
        if (!next) last_line_end_ = "may grow";
        if (next && *next != '\n') put_back();
        break;
      }
      if (*byte == '\n' && lf_ends_lines_) break;
      if (*byte == '\0') continue;
      if (!store(line, *byte)) return {5, {}};
      if (*byte != '\n') continue;
      // In DOS text an LF is the line's, and so are the LFs after it and
      // one CR after those.
      while (true) {
        const std::optional<unsigned char> next = take();
        if (!next) break;
        if (*next == '\n') {
          if (!store(line, '\n')) return {5, {}};
          continue;
        }
        if (*next == '\r') {
          if (!store(line, '\r')) return {5, {}};
          break;
        }
        put_back();
        break;
      }
    }
    if (line.size() > kLongestLine) return {5, {}};
    return {0, line};
  }

 private:
  // A line is gathered in pieces of 255 bytes and storing the 129th full
  // piece fails at once; a text holds at most 32,767 bytes.
  static constexpr std::size_t kLongestGathering = 129 * 255;
  static constexpr std::size_t kLongestLine = 32766;

  std::optional<unsigned char> take() {
    if (ended_) return std::nullopt;
    if (position_ == text_.size()) {
      ended_ = true;
      return std::nullopt;
    }
    const auto byte = static_cast<unsigned char>(text_[position_]);
    if (byte == 26 && !device_) {
      ended_ = true;
      return std::nullopt;
    }
    ++position_;
    return byte;
  }
  void put_back() { --position_; }
  static bool store(std::string& line, unsigned char byte) {
    line += static_cast<char>(byte);
    return line.size() < kLongestGathering;
  }

  std::string_view text_;
  bool device_;
  bool lf_ends_lines_;
  std::size_t position_ = 0;
  bool ended_ = false;
  const char* last_line_end_ = "certain";
};

}  // namespace kelpix::testing
