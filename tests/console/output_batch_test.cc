#include "console/output_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kelpix::console {
namespace {

using namespace std::chrono_literals;

// Standard output for the batch: each write kept apart, with the time it
// came at, on a clock that the test moves.
class RecordingOutput final : public host::Terminal {
 public:
  struct Write {
    std::string bytes;
    Clock::time_point at;
  };
  std::vector<Write> writes;
  bool fail = false;
  Clock::time_point clock{};
  // Set by the test: handed-over bytes wait, as on a thread of their own,
  // until the next write or settle_output, which count as their write.
  bool writes_beside = false;
  std::vector<Write> in_flight;
  int hand_overs = 0;
  // Set by the test: bytes handed over are still being written until the
  // next write or settle.
  bool slow = false;

  std::string stream() const {
    std::string all;
    for (const Write& write : writes) all += write.bytes;
    return all;
  }

  bool output_is_terminal() override { return false; }
  bool output_is_null_device() override { return false; }
  std::optional<host::TerminalSize> size() override { return std::nullopt; }
  std::optional<host::CursorPosition> query_cursor_position(std::chrono::milliseconds) override {
    return std::nullopt;
  }
  void hold_for_display(std::string_view) override {}
  bool must_repaint() override { return false; }
  void restore_input_mode() override {}
  bool write_output(std::string_view bytes) override {
    settle_output();
    if (fail) return false;
    writes.push_back({std::string(bytes), clock});
    return true;
  }
  void hand_over_output(std::string& bytes) override {
    ++hand_overs;
    if (!writes_beside) {
      Terminal::hand_over_output(bytes);
      return;
    }
    settle_output();
    in_flight.push_back({bytes, clock});
    bytes.clear();
  }
  void settle_output() override {
    writes.insert(writes.end(), in_flight.begin(), in_flight.end());
    in_flight.clear();
  }
  bool still_writing() override { return slow && !in_flight.empty(); }
  host::TerminalAbilities abilities() override { return {}; }
  Clock::time_point now() override { return clock; }
};

std::string item_text(int index) { return std::to_string(index) + (index % 7 == 0 ? "\r\n" : ""); }

TEST(OutputBatch, GathersItemsUntilFlushedAndKeepsTheirBytes) {
  RecordingOutput output;
  OutputBatch batch(output);
  std::string expected;
  for (int index = 1; index <= 100; ++index) {
    batch.add({index % 5 == 0 ? "\r\n" : "", item_text(index)});
    expected += (index % 5 == 0 ? "\r\n" : "") + item_text(index);
  }
  EXPECT_TRUE(output.writes.empty());
  batch.flush();
  ASSERT_EQ(output.writes.size(), 1u);
  EXPECT_EQ(output.stream(), expected);
  batch.flush();
  EXPECT_EQ(output.writes.size(), 1u);  // nothing held: nothing written
}

TEST(OutputBatch, NoBatchGoesPastItsSizeAndEachIsWrittenWhole) {
  RecordingOutput output;
  std::string expected;
  {
    OutputBatch batch(output);
    const std::string item(1000, 'x');
    for (int index = 0; index < 300; ++index) {
      batch.add({item, "\r\n"});
      expected += item + "\r\n";
    }
  }  // the end of the batch writes the rest
  EXPECT_EQ(output.stream(), expected);
  ASSERT_GT(output.writes.size(), 4u);
  for (std::size_t index = 0; index + 1 < output.writes.size(); ++index) {
    EXPECT_LE(output.writes[index].bytes.size(), OutputBatch::kBatchBytes);
    // It was written because the next item did not fit.
    EXPECT_GT(output.writes[index].bytes.size() + 1002, OutputBatch::kBatchBytes);
  }
}

// Full batches may go on to be written beside the run; a flush returns only
// once they are written, and the stream is the same.
TEST(OutputBatch, AFlushReturnsOnceTheBatchesHandedOnAreWritten) {
  RecordingOutput output;
  output.writes_beside = true;
  OutputBatch batch(output);
  std::string expected;
  const std::string item(1000, 'y');
  for (int index = 0; index < 200; ++index) {
    batch.add({item, std::to_string(index)});
    expected += item + std::to_string(index);
  }
  EXPECT_GE(output.hand_overs, 3) << "the full batches were handed on";
  EXPECT_FALSE(output.in_flight.empty()) << "and the last of them not waited for";
  batch.flush();
  EXPECT_TRUE(output.in_flight.empty());
  EXPECT_EQ(output.stream(), expected);
}

// Items at a steady pace, quick or slow: each batch goes out no later than
// its age, and not much earlier either.
TEST(OutputBatch, ABatchIsWrittenByTheTimeItsOldestByteIsItsAge) {
  for (const std::chrono::microseconds pace : {10us, 300us, 2000us, 7000us, 15000us}) {
    SCOPED_TRACE(pace.count());
    RecordingOutput output;
    OutputBatch batch(output);
    std::vector<RecordingOutput::Clock::time_point> made;  // when each byte was added
    // Long enough for several batches, short of filling one.
    const auto items = std::max<long>(100, 200ms / pace);
    for (long index = 0; index < items; ++index) {
      batch.add({"ab"});
      made.push_back(output.clock);
      made.push_back(output.clock);
      output.clock += pace;
    }
    std::size_t byte = 0;
    for (const auto& write : output.writes) {
      const auto age = write.at - made[byte];
      EXPECT_LE(age, OutputBatch::kBatchAge);
      EXPECT_GE(age + pace, OutputBatch::kBatchAge / 2);
      byte += write.bytes.size();
    }
    EXPECT_GE(output.writes.size(), 4u);
  }
}

TEST(OutputBatch, OfNoBytesWritesEveryItemAsItComes) {
  RecordingOutput output;
  OutputBatch batch(output, 0);
  batch.add({"\r\n", "one", "\r\n"});
  batch.add({"", "2"});
  batch.add({"", ""});  // an empty item writes nothing
  ASSERT_EQ(output.writes.size(), 2u);
  EXPECT_EQ(output.writes[0].bytes, "\r\none\r\n");
  EXPECT_EQ(output.writes[1].bytes, "2");
}

TEST(OutputBatch, AFailedWriteDropsItsBatchAndTheStreamGoesOn) {
  RecordingOutput output;
  OutputBatch batch(output);
  batch.add({"kept"});
  batch.flush();
  output.fail = true;
  batch.add({"lost"});
  batch.flush();
  output.fail = false;
  batch.add({"after"});
  batch.flush();
  EXPECT_EQ(output.stream(), "keptafter");
}

// While the batch handed on last is still being written, a full batch
// takes more rather than wait for it, up to kLargestBatchMeanwhile and
// within its age; the stream is the same.
TEST(OutputBatch, AFullBatchTakesMoreWhileTheLastIsStillBeingWritten) {
  RecordingOutput output;
  output.writes_beside = true;
  output.slow = true;
  std::string expected;
  {
    OutputBatch batch(output);
    const std::string item(1000, 'z');
    for (int index = 0; index < 700; ++index) {
      batch.add({item, "\r\n"});
      expected += item + "\r\n";
    }
    EXPECT_EQ(output.hand_overs, 2) << "the first full batch, then one of the largest size";
    ASSERT_EQ(output.in_flight.size(), 1u);
    EXPECT_GT(output.in_flight[0].bytes.size(), OutputBatch::kLargestBatchMeanwhile - 1002);
    EXPECT_LE(output.in_flight[0].bytes.size(), OutputBatch::kLargestBatchMeanwhile + 1002);
    // Its age still sends it.
    const int before = output.hand_overs;
    output.clock += OutputBatch::kBatchAge;
    for (int index = 0; index < 70; ++index) {
      batch.add({item, "\r\n"});
      expected += item + "\r\n";
    }
    EXPECT_GT(output.hand_overs, before);
  }
  EXPECT_EQ(output.stream(), expected);
}

// Items of one size, added one way or the other, while the terminal writes
// each batch at once or is still writing the last: every batch but the last
// is as large as it may be (the next item would take it past its largest
// size) and none is larger, so items that divide the largest size fill
// batches of exactly that size.
struct LargestBatchCase {
  const char* name;
  std::size_t item_size;
  bool still_writing;     // the terminal is still writing the batch before
  bool item_with_pieces;  // add({...}) rather than add(line_end_first, item)
  friend void PrintTo(const LargestBatchCase& test, std::ostream* out) { *out << test.name; }
};

class LargestBatch : public ::testing::TestWithParam<LargestBatchCase> {};

TEST_P(LargestBatch, EveryFullBatchHoldsAsMuchAsFitsAndNoMore) {
  const LargestBatchCase& test = GetParam();
  RecordingOutput output;
  output.writes_beside = true;
  output.slow = test.still_writing;
  const std::string item(test.item_size, 'q');
  std::string expected;
  {
    OutputBatch batch(output);
    while (expected.size() < 4 * OutputBatch::kLargestBatchMeanwhile) {
      if (test.item_with_pieces) {
        batch.add({"", item});
      } else {
        batch.add("", item);
      }
      expected += item;
    }
  }
  EXPECT_EQ(output.stream(), expected);
  ASSERT_GE(output.writes.size(), 4u);
  for (std::size_t index = 0; index + 1 < output.writes.size(); ++index) {
    SCOPED_TRACE("batch " + std::to_string(index));
    // The first batch goes while nothing is being written.
    const std::size_t largest = test.still_writing && index > 0
                                    ? OutputBatch::kLargestBatchMeanwhile
                                    : OutputBatch::kBatchBytes;
    const std::size_t size = output.writes[index].bytes.size();
    EXPECT_LE(size, largest);
    EXPECT_GT(size + test.item_size, largest);
    if (largest % test.item_size == 0) {
      EXPECT_EQ(size, largest);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, LargestBatch,
    ::testing::Values(LargestBatchCase{"Exact", 1024, false, true},
                      LargestBatchCase{"ExactInOnePiece", 1024, false, false},
                      LargestBatchCase{"ExactMeanwhile", 1024, true, true},
                      LargestBatchCase{"ExactMeanwhileInOnePiece", 1024, true, false},
                      LargestBatchCase{"Uneven", 1002, false, true},
                      LargestBatchCase{"UnevenMeanwhile", 1002, true, true},
                      LargestBatchCase{"UnevenMeanwhileInOnePiece", 1002, true, false},
                      LargestBatchCase{"OneByteItems", 1, true, false},
                      LargestBatchCase{"LargeItemsMeanwhile", 40000, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelpix::console
