// The per-line text work of the log scan: the marker search it runs on each
// line, beside the plain route it answers like (the upper-cased copy of the
// line and a search of the copy for each marker).
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "app/marker_search.h"
#include "runtime/text.h"

namespace {

using kelpix::app::MarkerSearch;
using kelpix::runtime::find;
using kelpix::runtime::upper_case;

const std::string kLine =
    "2026-12-22 11:37:53.118 session 4711 user alice@example.org event page-view "
    "path=/forum/thread/981?page=3 agent=Mozilla/5.0 status=200";

void UpperCasedCopy(benchmark::State& state) {
  for (auto _ : state) {
    std::string copy = upper_case(kLine);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLine.size()));
}

void ThreeMarkerSearches(benchmark::State& state) {
  const std::string copy = upper_case(kLine);
  for (auto _ : state) {
    benchmark::DoNotOptimize(find(copy, "ON-LINE"));
    benchmark::DoNotOptimize(find(copy, "POSTED"));
    benchmark::DoNotOptimize(find(copy, "OFF-LINE"));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLine.size() * 3));
}

void ThreeMarkersInOnePass(benchmark::State& state) {
  const MarkerSearch<3> search(std::array<std::string, 3>{"POSTED", "OFF-LINE", "ON-LINE"});
  for (auto _ : state) benchmark::DoNotOptimize(search.found_in(kLine));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLine.size()));
}

BENCHMARK(UpperCasedCopy);
BENCHMARK(ThreeMarkerSearches);
BENCHMARK(ThreeMarkersInOnePass);

}  // namespace

BENCHMARK_MAIN();
