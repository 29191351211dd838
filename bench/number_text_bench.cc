// The number text on the per-line path: line numbers, whole numbers counted
// up from 1, below and above 10000000 (where the exponent form begins), and
// values with a fraction, which take the exact path; and the counted text
// the scan shows for each line against the general text trimmed.
#include <benchmark/benchmark.h>

#include "runtime/counted_number_text.h"
#include "runtime/number_text.h"
#include "runtime/text.h"

namespace {

using kelpix::runtime::CountedNumberText;
using kelpix::runtime::number_text_into;
using kelpix::runtime::trim_end;
using kelpix::runtime::trim_start;

// A million line numbers from `start`, then from it again, each's text
// made by `text_of`.
template <typename TextOf>
void run_line_numbers_from(benchmark::State& state, float start, TextOf text_of) {
  float line_number = start;
  for (auto _ : state) {
    benchmark::DoNotOptimize(text_of(line_number));
    line_number += 1.0f;
    if (line_number > start + 1'000'000.0f) line_number = start;
  }
  state.SetItemsProcessed(state.iterations());
}

void run_general_from(benchmark::State& state, float start) {
  char buffer[16];
  run_line_numbers_from(state, start, [&](float value) { return number_text_into(value, buffer); });
}

// The line's text as the scan showed it before the counted text: the
// general text, trimmed.
void run_trimmed_from(benchmark::State& state, float start) {
  char buffer[16];
  run_line_numbers_from(state, start, [&](float value) {
    return trim_start(trim_end(number_text_into(value, buffer)));
  });
}

// The same texts counted in place; going back to the start every million
// lines costs one general text.
void run_in_place_from(benchmark::State& state, float start) {
  CountedNumberText counted;
  run_line_numbers_from(state, start, [&](float value) { return counted.text_of(value); });
}

void LineNumbersBelowTenMillion(benchmark::State& state) { run_general_from(state, 1.0f); }
void LineNumbersFromTenMillion(benchmark::State& state) { run_general_from(state, 10'000'000.0f); }
void TrimmedLineNumbersBelowTenMillion(benchmark::State& state) { run_trimmed_from(state, 1.0f); }
void TrimmedLineNumbersFromTenMillion(benchmark::State& state) {
  run_trimmed_from(state, 10'000'000.0f);
}
void CountedLineNumbersBelowTenMillion(benchmark::State& state) { run_in_place_from(state, 1.0f); }
void CountedLineNumbersFromTenMillion(benchmark::State& state) {
  run_in_place_from(state, 10'000'000.0f);
}

void ValuesWithAFraction(benchmark::State& state) {
  char buffer[16];
  float value = 0.001f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(number_text_into(value, buffer));
    value *= 1.0001f;
    if (value > 1e6f) value = 0.001f;
  }
  state.SetItemsProcessed(state.iterations());
}

void TinyValues(benchmark::State& state) {
  char buffer[16];
  float value = 1e-40f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(number_text_into(value, buffer));
    value *= 1.01f;
    if (value > 1e-30f) value = 1e-40f;
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(LineNumbersBelowTenMillion);
BENCHMARK(LineNumbersFromTenMillion);
BENCHMARK(TrimmedLineNumbersBelowTenMillion);
BENCHMARK(TrimmedLineNumbersFromTenMillion);
BENCHMARK(CountedLineNumbersBelowTenMillion);
BENCHMARK(CountedLineNumbersFromTenMillion);
BENCHMARK(ValuesWithAFraction);
BENCHMARK(TinyValues);

}  // namespace

BENCHMARK_MAIN();
