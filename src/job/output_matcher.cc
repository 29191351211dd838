/*
 * Compares each post with bytes already in the output as its pieces arrive, then turns the result
 * into one action. Every post goes through begin_post, feed and end_post in that order, since fed_
 * and differs_ carry the result between them. While matching lasts, position_ moves on; once
 * files_ is null, which is never undone, end_ moves instead.
 */
#include "job/output_matcher.h"

#include <algorithm>
#include <cstring>

namespace kelpix::job {

OutputStart how_output_goes_on(const JobState& state, std::optional<FileIdentity> identity_now,
                               std::uint64_t length_now, bool device) {
  if (device) return OutputStart::device;
  if (identity_now != state.output_identity || length_now < state.output_size) {
    return OutputStart::append_as_found;
  }
  return OutputStart::match_past_committed;
}

OutputMatcher::OutputMatcher(std::uint64_t end) : end_(end) {}

// With `committed` at or past `length` nothing is left to match, so files_ stays null and posts
// are appended from `length` on.
OutputMatcher::OutputMatcher(JobFiles& files, OpenFile output, std::string path,
                             std::uint64_t committed, std::uint64_t length)
    : files_(committed < length ? &files : nullptr),
      output_(output),
      path_(std::move(path)),
      position_(committed),
      length_(length),
      end_(length) {}

void OutputMatcher::begin_post() {
  fed_ = 0;
  differs_ = false;
}

void OutputMatcher::feed(std::string_view piece) {
  if (matching() && !differs_ && position_ + fed_ < length_) {
    const std::uint64_t left = length_ - (position_ + fed_);
    // Bytes of the piece past length_ have nothing to be compared with.
    const std::string_view held = piece.substr(0, std::min<std::uint64_t>(piece.size(), left));
    differs_ = !output_holds(position_ + fed_, held);
  }
  // Counted even when nothing is compared, because end_post moves end_ on by it.
  fed_ += piece.size();
}

PostWrite OutputMatcher::end_post() {
  if (!matching() || differs_) {
    // From the first byte that differs on, the output is someone else's.
    stop_matching();
    end_ += fed_;
    return {PostAction::append, 0};
  }
  // With position_ 100, length_ 130 and a matching post of 50 bytes, held is 30: the post is
  // completed from its byte 30, and end_ becomes 150.
  const std::uint64_t held = std::min(fed_, length_ - position_);
  if (held == fed_) {
    position_ += fed_;
    // end_ still equals length_ here, so accounted_size gives the same value after the switch.
    if (position_ == length_) stop_matching();
    return {PostAction::skip, 0};
  }
  // The output ends inside the post: a write cut short.
  stop_matching();
  end_ = length_ + (fed_ - held);
  return {PostAction::complete, held};
}

bool OutputMatcher::output_holds(std::uint64_t offset, std::string_view bytes) {
  while (!bytes.empty()) {
    // An empty block_ passes this test at any offset, so the first call reads.
    if (offset < block_start_ || offset >= block_start_ + block_.size()) {
      block_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, length_ - offset)));
      const Answer<std::size_t> read = files_->read_at(output_, offset, block_);
      if (!read.done()) throw JobError(path_, files_->last_failure_reason());
      // Bytes that went away since the run began differ from every post.
      if (read.value == 0) return false;
      // After a short read the loop compares what came and reads again from there.
      block_.resize(read.value);
      block_start_ = offset;
    }
    const std::size_t at = static_cast<std::size_t>(offset - block_start_);
    const std::size_t count = std::min(bytes.size(), block_.size() - at);
    if (std::memcmp(block_.data() + at, bytes.data(), count) != 0) return false;
    bytes.remove_prefix(count);
    offset += count;
  }
  return true;
}

}  // namespace kelpix::job
