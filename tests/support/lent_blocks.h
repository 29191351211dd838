// A file's content lent in blocks of its own, as a host's disk lends them to
// the file table: each block is a heap block of exactly its size, read over
// and freed when the next is lent, so a view kept past its block shows that
// what was lent from it is gone (and the sanitizer build catches its read).
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <utility>

namespace kelpix::testing {

class LentBlocks {
 public:
  LentBlocks(std::string content, std::size_t block_size)
      : content_(std::move(content)), block_size_(block_size) {}

  const std::string& content() const { return content_; }
  std::size_t position() const { return position_; }
  void advance(std::size_t bytes) { position_ += bytes; }
  // The next lend is from the block that holds `position`.
  void seek(std::size_t position) { position_ = std::min(position, content_.size()); }
  int blocks_lent() const { return blocks_lent_; }

  // Up to `most` bytes at the position, from the block that holds it.
  std::span<const char> lend(std::size_t most) {
    if (position_ < block_start_ || position_ >= block_start_ + block_size_now_) {
      std::fill_n(block_.get(), block_size_now_, '?');
      block_start_ = position_;
      block_size_now_ = std::min(block_size_, content_.size() - position_);
      block_ = std::make_unique<char[]>(std::max<std::size_t>(block_size_now_, 1));
      content_.copy(block_.get(), block_size_now_, block_start_);
      ++blocks_lent_;
    }
    const std::size_t offset = position_ - block_start_;
    const std::size_t got = std::min(most, block_size_now_ - offset);
    position_ += got;
    return {block_.get() + offset, got};
  }

 private:
  std::string content_;
  std::size_t block_size_;
  std::size_t position_ = 0;
  std::unique_ptr<char[]> block_;
  std::size_t block_start_ = 0;
  std::size_t block_size_now_ = 0;
  int blocks_lent_ = 0;
};

}  // namespace kelpix::testing
