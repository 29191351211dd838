// The console when standard output is not a terminal: the texts go out as
// plain bytes, with line ends as CR LF, gathered into batches (see
// OutputBatch) that are written before anything else reaches standard
// output and on every way out. Colours and columns write nothing; only the
// running column is kept, for the fit rule at the width of an 80-column
// display.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "console/output_batch.h"
#include "host/terminal.h"

namespace kelpix::console {

class RedirectedConsole final : public Console {
 public:
  static constexpr int kWidth = 80;

  // With `discard` set (standard output is the null device) nothing is handed
  // over at all: what goes there can never be seen. A batch of at most 0
  // bytes writes every item before the operation returns.
  RedirectedConsole(host::Terminal& output, bool discard,
                    std::size_t batch_bytes = OutputBatch::kBatchBytes);

  void set_colour(int foreground, int background) override;
  void move_to_column(int column) override;
  void print_text(std::string_view text, bool line_end) override;
  void print_number(float value, bool line_end) override;
  // Every text is in the stream; the colours and the column are checked once.
  void print_in_place(const PlaceInRow& place, TextsInPlace& texts) override;
  void bring_up_to_date() override { batch_.flush(); }
  void keep_up() override { batch_.keep_up(); }
  void finish() override { batch_.flush(); }

  int running_column() const { return running_column_; }

 private:
  void print_item(std::string_view item, bool line_end);

  bool discard_;
  int running_column_ = 1;
  OutputBatch batch_;
};

}  // namespace kelpix::console
