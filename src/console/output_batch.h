// Redirected output gathered into batches, so that a run whose report goes
// to a file or a pipe makes one write for many items instead of one for
// each (which made such a run several times slower than its work).
//
// A batch goes out whole by the batching rule (runtime/batching_policy.h:
// when the next item would take it past kBatchBytes, and when its oldest
// byte is kBatchAge old; to a regular file it is then written on a thread
// of the terminal's own while the run goes on), and whenever flush() is
// called, which returns once every byte is
// written: the console does that before anything else is written to the
// terminal, to standard error or through the console devices, and on every
// way out. The age is seen at the items that follow, the clock read only
// every so many of them while they come quickly, so a batch waits at most
// kBatchAge while items come. The stream's bytes are exactly those of
// writing every item as it comes; a batch of at most 0 bytes does just that.
#pragma once

#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "host/terminal.h"
#include "runtime/batching_policy.h"
#include "runtime/clock_sampling.h"

namespace kelpix::console {

class OutputBatch {
 public:
  static constexpr std::size_t kBatchBytes = runtime::BatchingPolicy::kBatchBytes;
  // While the terminal is still writing the batch handed on last, a full
  // batch takes more, up to this size, rather than wait for it; it still
  // goes within its age.
  static constexpr std::size_t kLargestBatchMeanwhile =
      runtime::BatchingPolicy::kLargestBatchMeanwhile;
  static constexpr std::chrono::milliseconds kBatchAge = runtime::BatchingPolicy::kLongestHold;
  // The clock is read at most this many items apart, and at every item when
  // they come more than kClockSlack apart.
  static constexpr int kItemsPerClockCheck = 64;
  static constexpr std::chrono::milliseconds kClockSlack{5};

  // `most_bytes` 0: every item is written as it comes.
  explicit OutputBatch(host::Terminal& output, std::size_t most_bytes = kBatchBytes);
  ~OutputBatch();
  OutputBatch(const OutputBatch&) = delete;
  OutputBatch& operator=(const OutputBatch&) = delete;

  // The bytes of one item, in pieces (the line end that the fit rule puts
  // first, the item, its own line end).
  void add(std::initializer_list<std::string_view> pieces);
  // The same for an item without a line end of its own: most items, so the
  // bytes go straight in while the batch has room for them.
  void add(std::string_view line_end_first, std::string_view item) {
    const std::size_t size = line_end_first.size() + item.size();
    if (size == 0) return;
    if (batch_.empty() || batch_.size() + size >= most_bytes_) {
      add({line_end_first, item});
      return;
    }
    batch_.append(line_end_first);
    batch_.append(item);
    keep_up();
  }
  // Writes the batch when its oldest byte is due, reading the clock only
  // now and then like add() does.
  void keep_up() {
    if (!batch_.empty() && clock_sampling_.due() && oldest_byte_is_due()) hand_on();
  }
  // Writes what the batch holds, and returns once every byte handed on
  // before is written too; a failed write is ignored and its bytes are
  // dropped, as a failed write of an item was.
  void flush();

 private:
  bool oldest_byte_is_due();
  // A batch that is full or due goes on to the terminal, which may write it
  // while the run goes on (host::Terminal::hand_over_output).
  void hand_on();
  // A full batch goes on unless the terminal is still writing the last one
  // and the batch has room for the `coming` bytes within
  // kLargestBatchMeanwhile.
  void hand_on_full(std::size_t coming);

  host::Terminal& output_;
  std::size_t most_bytes_;
  std::string batch_;
  host::Terminal::Clock::time_point oldest_;
  runtime::ClockSampling clock_sampling_;
};

}  // namespace kelpix::console
