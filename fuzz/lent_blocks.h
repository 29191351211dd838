// A file's content lent in blocks of its own, as a host's disk lends them to
// the file table: each block is read over when the next is lent, so a view
// kept past its block shows what was lent from it is gone.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>

namespace kelpix::fuzzing {

class LentBlocks {
 public:
  LentBlocks(std::string content, std::size_t block_size)
      : content_(std::move(content)), block_size_(block_size) {}

  const std::string& content() const { return content_; }
  std::size_t position() const { return position_; }
  void advance(std::size_t bytes) { position_ += bytes; }

  // Up to `most` bytes at the position, from the block that holds it.
  std::span<const char> lend(std::size_t most) {
    if (position_ >= block_start_ + block_.size()) {
      block_.assign(block_.size(), '?');
      block_start_ = position_;
      block_ = content_.substr(position_, block_size_);
    }
    const std::size_t offset = position_ - block_start_;
    const std::size_t got = std::min(most, block_.size() - offset);
    position_ += got;
    return {block_.data() + offset, got};
  }

 private:
  std::string content_;
  std::size_t block_size_;
  std::size_t position_ = 0;
  std::string block_;
  std::size_t block_start_ = 0;
};

}  // namespace kelpix::fuzzing
