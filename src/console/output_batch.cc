#include "console/output_batch.h"

namespace kelpix::console {
namespace {

// A batch is written once its oldest byte is this old as the clock is seen,
// which is at most twice the slack late while items come.
constexpr auto kWriteAge = OutputBatch::kBatchAge - 2 * OutputBatch::kClockSlack;

}  // namespace

OutputBatch::OutputBatch(host::Terminal& output, std::size_t most_bytes)
    : output_(output), most_bytes_(most_bytes), clock_sampling_(kItemsPerClockCheck, kClockSlack) {
  batch_.reserve(most_bytes > 0 ? most_bytes : 256);
}

OutputBatch::~OutputBatch() { flush(); }

void OutputBatch::add(std::initializer_list<std::string_view> pieces) {
  std::size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  if (size == 0) return;
  if (batch_.size() + size > most_bytes_) hand_on_full(size);
  const bool starts_batch = batch_.empty();
  for (std::string_view piece : pieces) {
    // Most items have neither line end: an empty piece costs no append.
    if (!piece.empty()) batch_.append(piece);
  }
  if (most_bytes_ == 0) {
    flush();
    return;
  }
  if (starts_batch) {
    oldest_ = output_.now();
    clock_sampling_.restart(oldest_);
  }
  if (batch_.size() >= most_bytes_) {
    hand_on_full(0);
    return;
  }
  if (!starts_batch) keep_up();
}

// Reads the clock, and reads it sooner next time when items come slowly.
bool OutputBatch::oldest_byte_is_due() {
  const auto now = output_.now();
  clock_sampling_.note_reading(now);
  return now - oldest_ >= kWriteAge;
}

void OutputBatch::flush() {
  if (!batch_.empty()) {
    output_.write_output(batch_);  // a failed write is ignored
    batch_.clear();
  }
  output_.settle_output();
}

void OutputBatch::hand_on_full(std::size_t coming) {
  if (batch_.size() + coming <= kLargestBatchMeanwhile && output_.still_writing() &&
      output_.now() - oldest_ < kWriteAge) {
    return;
  }
  hand_on();
}

void OutputBatch::hand_on() {
  if (batch_.empty()) return;
  output_.hand_over_output(batch_);
  if (batch_.capacity() < most_bytes_) batch_.reserve(most_bytes_);
}

}  // namespace kelpix::console
