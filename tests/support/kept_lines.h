// A holder that keeps every line it is given, the way the block buffer keeps
// a block's lines: lent ones as views until their bytes are about to go,
// then as copies.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "files/lent_lines.h"

namespace kelpix::testing {

class KeptLines final : public files::LentLineHolder {
 public:
  void keep(files::LineRead line) {
    lines_.push_back({line.text(), line.lent ? std::string() : std::string(line.text())});
    if (!line.lent) lines_.back().text = lines_.back().copy;
  }
  // Only the lines kept since the last call can still be lent: the ones
  // before are copies by now, so each line is looked at once, however often
  // the blocks are read over (with one-byte blocks, at every line).
  void keep_lent_lines() override {
    for (; first_maybe_lent_ < lines_.size(); ++first_maybe_lent_) {
      Line& line = lines_[first_maybe_lent_];
      if (line.text.data() == line.copy.data()) continue;
      line.copy.assign(line.text);
      line.text = line.copy;
    }
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> texts;
    for (const Line& line : lines_) texts.emplace_back(line.text);
    return texts;
  }

 private:
  struct Line {
    std::string_view text;
    std::string copy;
  };
  std::deque<Line> lines_;
  std::size_t first_maybe_lent_ = 0;
};

}  // namespace kelpix::testing
