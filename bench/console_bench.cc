// Console operations per second into the cell model (the per-line progress
// display), a run's progress displays shown together and one by one, and
// what a run of a million progress displays costs a terminal.
//   cmake -S . -B build-bench -G Ninja -DKELPIX_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   ninja -C build-bench console_bench && build-bench/bench/console_bench
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "console/display_console.h"
#include "console/redirected_console.h"
#include "report/report.h"
#include "runtime/number_text.h"
#include "runtime/text.h"

namespace {

using namespace kelpix;

// A terminal that takes every byte and counts it, on the real clock.
class CountingTerminal final : public host::Terminal {
 public:
  std::uint64_t bytes = 0;
  std::uint64_t writes = 0;

  bool output_is_terminal() override { return true; }
  bool output_is_null_device() override { return false; }
  std::optional<host::TerminalSize> size() override { return host::TerminalSize{80, 25}; }
  std::optional<host::CursorPosition> query_cursor_position(std::chrono::milliseconds) override {
    return host::CursorPosition{1, 1};
  }
  void hold_for_display(std::string_view) override {}
  bool must_repaint() override { return false; }
  void restore_input_mode() override {}
  bool write_output(std::string_view out) override {
    bytes += out.size();
    ++writes;
    benchmark::DoNotOptimize(out.data());
    return true;
  }
  host::TerminalAbilities abilities() override { return {}; }
  Clock::time_point now() override { return Clock::now(); }
};

// The line numbers' texts as the scan makes them, made up front.
const std::vector<std::string>& line_texts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> made;
    for (int line = 1; line <= 4096; ++line) {
      char buffer[16];
      const auto text = runtime::number_text_into(static_cast<float>(line * 2437), buffer);
      made.emplace_back(runtime::trim_start(runtime::trim_end(text)));
    }
    return made;
  }();
  return texts;
}

console::DisplayGeometry usual_display() { return {80, 25, {10, 1}}; }

// The heading, then one progress display per iteration, as a scan makes them.
void run_progress_displays(benchmark::State& state, console::Console& console) {
  report::show_heading(console);
  const auto& texts = line_texts();
  std::size_t next = 0;
  for (auto _ : state) {
    report::show_progress(console, texts[next]);
    next = (next + 1) & 4095;
  }
  // Four console operations per progress display.
  state.SetItemsProcessed(state.iterations() * 4);
}

void BM_ProgressIntoModel(benchmark::State& state) {
  CountingTerminal terminal;
  console::DisplayConsole display(terminal, usual_display(),
                                  console::TerminalStyle{false, true, 80});
  run_progress_displays(state, display);
  state.counters["bytes_to_terminal"] = static_cast<double>(terminal.bytes);
}
BENCHMARK(BM_ProgressIntoModel);

void BM_ProgressRedirectedToNullDevice(benchmark::State& state) {
  CountingTerminal terminal;
  console::RedirectedConsole redirected(terminal, true);
  run_progress_displays(state, redirected);
}
BENCHMARK(BM_ProgressRedirectedToNullDevice);

// Redirected to a file or a pipe: the texts gathered into batches.
void BM_ProgressRedirectedInBatches(benchmark::State& state) {
  CountingTerminal terminal;
  console::RedirectedConsole redirected(terminal, false);
  run_progress_displays(state, redirected);
  redirected.finish();
  state.counters["bytes_per_display"] = benchmark::Counter(static_cast<double>(terminal.bytes) /
                                                           static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ProgressRedirectedInBatches);

// The progress displays of a run of plain lines (six, about the average run
// of a generated log), shown together (report::show_progress_of_lines) or
// one display at a time, into the cell model and redirected in batches:
// what taking them together buys. Items are displays.
class RunTexts final : public console::TextsInPlace {
 public:
  RunTexts(const std::vector<std::string>& texts, std::size_t& next, int count)
      : texts_(texts), next_(next), left_(count) {}
  bool next(std::string_view& text) override {
    if (left_ == 0) return false;
    --left_;
    text = texts_[next_];
    next_ = (next_ + 1) & 4095;
    return true;
  }

 private:
  const std::vector<std::string>& texts_;
  std::size_t& next_;
  int left_;
};

void BM_RunOfProgressDisplays(benchmark::State& state) {
  const bool together = state.range(0) != 0;
  const bool display = state.range(1) == 0;
  constexpr int kRunLines = 6;
  CountingTerminal terminal;
  console::DisplayConsole display_console(terminal, usual_display(),
                                          console::TerminalStyle{false, true, 80});
  console::RedirectedConsole redirected(terminal, false);
  console::Console& console =
      display ? static_cast<console::Console&>(display_console) : redirected;
  report::show_heading(console);
  const auto& texts = line_texts();
  std::size_t next = 0;
  for (auto _ : state) {
    if (together) {
      RunTexts run(texts, next, kRunLines);
      report::show_progress_of_lines(console, run);
    } else {
      for (int line = 0; line < kRunLines; ++line) {
        report::show_progress(console, texts[next]);
        next = (next + 1) & 4095;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kRunLines);
  state.SetLabel(std::string(together ? "together" : "one by one") +
                 (display ? ", cell model" : ", redirected"));
}
BENCHMARK(BM_RunOfProgressDisplays)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1});

void BM_PostReportsScrolling(benchmark::State& state) {
  CountingTerminal terminal;
  console::DisplayConsole display(terminal, usual_display(),
                                  console::TerminalStyle{false, true, 80});
  report::show_heading(display);
  float post = 0;
  for (auto _ : state) report::show_post_found(display, ++post);
  display.finish();
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes_per_post"] = benchmark::Counter(static_cast<double>(terminal.bytes) /
                                                        static_cast<double>(state.iterations()));
}
BENCHMARK(BM_PostReportsScrolling);

// The rows that scroll off in a real run: a progress display of an eight-digit
// line number, then the post report on the same row, as the scan shows a post
// every twenty lines or so. The bytes per row are those of every frame, the
// replay of the scrolled rows included, divided by the rows that scrolled.
void BM_PostRowsAmongProgressScrolling(benchmark::State& state) {
  CountingTerminal terminal;
  console::DisplayConsole display(terminal, usual_display(),
                                  console::TerminalStyle{false, true, 80});
  report::show_heading(display);
  const auto& texts = line_texts();
  std::size_t next = 0;
  float post = 0;
  for (auto _ : state) {
    for (int line = 0; line < 20; ++line) {
      report::show_progress(display, texts[next]);
      next = (next + 1) & 4095;
    }
    report::show_post_found(display, ++post);
  }
  display.finish();
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes_per_scrolled_row"] = benchmark::Counter(
      static_cast<double>(terminal.bytes) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_PostRowsAmongProgressScrolling);

// The whole run of a million progress displays on a terminal: the bytes and
// writes that reach it, whatever the speed of the machine (frames go by the
// clock, so a slower run sends a few more frames, never one per line).
// `work_per_line` stands for the rest of the log scan, spent on the clock.
void run_million_progress_displays(benchmark::State& state,
                                   std::chrono::nanoseconds work_per_line) {
  for (auto _ : state) {
    CountingTerminal terminal;
    {
      console::DisplayConsole display(terminal, usual_display(),
                                      console::TerminalStyle{false, true, 80});
      report::show_heading(display);
      auto next_line_due = std::chrono::steady_clock::now();
      for (int line = 1; line <= 1'000'000; ++line) {
        char buffer[16];
        const auto text = runtime::number_text_into(static_cast<float>(line), buffer);
        report::show_progress(display, runtime::trim_start(runtime::trim_end(text)));
        if (work_per_line.count() > 0) {
          next_line_due += work_per_line;
          while (std::chrono::steady_clock::now() < next_line_due) {
          }
        }
      }
      report::show_closing_line(display);
      report::show_empty_line(display);
      display.finish();
    }
    state.counters["bytes_to_terminal"] = static_cast<double>(terminal.bytes);
    state.counters["writes_to_terminal"] = static_cast<double>(terminal.writes);
  }
}

void BM_MillionProgressDisplaysToATerminal(benchmark::State& state) {
  run_million_progress_displays(state, std::chrono::nanoseconds(0));
}
BENCHMARK(BM_MillionProgressDisplaysToATerminal)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same at the pace of a real scan, a microsecond a line: about a second,
// so the terminal gets its frames along the way.
void BM_MillionProgressDisplaysAtScanPace(benchmark::State& state) {
  run_million_progress_displays(state, std::chrono::microseconds(1));
}
BENCHMARK(BM_MillionProgressDisplaysAtScanPace)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
