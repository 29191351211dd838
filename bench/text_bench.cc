// The per-line text work of the log scan: the upper-cased copy of a line and
// the three marker searches in it.
#include <benchmark/benchmark.h>

#include <string>

#include "runtime/text.h"

namespace {

using kelpix::runtime::find;
using kelpix::runtime::upper_case_into;

const std::string kLine =
    "2026-12-22 11:37:53.118 session 4711 user alice@example.org event page-view "
    "path=/forum/thread/981?page=3 agent=Mozilla/5.0 status=200";

void UpperCasedCopy(benchmark::State& state) {
  std::string copy;
  for (auto _ : state) {
    upper_case_into(kLine, copy);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLine.size()));
}

void ThreeMarkerSearches(benchmark::State& state) {
  std::string copy;
  upper_case_into(kLine, copy);
  for (auto _ : state) {
    benchmark::DoNotOptimize(find(copy, "ON-LINE"));
    benchmark::DoNotOptimize(find(copy, "POSTED"));
    benchmark::DoNotOptimize(find(copy, "OFF-LINE"));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLine.size() * 3));
}

BENCHMARK(UpperCasedCopy);
BENCHMARK(ThreeMarkerSearches);

}  // namespace

BENCHMARK_MAIN();
