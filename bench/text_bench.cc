// The per-line text work of the log scan: the marker search it runs on each
// line, beside the plain route it answers like (the upper-cased copy of the
// line and a search of the copy for each marker); and a block of log lines
// marked and searched, every line, or only the lines on which one of the
// markers' probe pairs stands (what the candidates buy).
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/marker_search.h"
#include "files/plain_runs.h"
#include "files/block_mark_pass.h"
#include "files/special_byte_scan.h"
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

// A block of lines as an activity log has them, the markers among them now
// and then, and where each line lies in it.
struct LogBlock {
  std::string bytes;
  std::vector<std::pair<std::size_t, std::size_t>> lines;
};

const LogBlock& log_block() {
  static const LogBlock block = [] {
    const std::array<std::string, 8> events = {"VOTE up /forum/33497",
                                               "LIKE reply /profile/51767",
                                               "SEARCH \"tide tables\" /inbox/35",
                                               "ON-LINE from 10.1.2.3",
                                               "message POSTED to /boards/kelp",
                                               "OFF-line after 6038 s",
                                               "VIEW page-view /news/99251",
                                               "READ /boards/kelp/32934"};
    LogBlock made;
    for (int n = 0; made.bytes.size() < 60000; ++n) {
      const std::string line = "2026-11-01 00:03:" + std::to_string(10 + n % 50) + ".077 user" +
                               std::to_string(35390 + n % 97) + " " + events[(n * 7 + n / 5) % 8];
      made.lines.emplace_back(made.bytes.size(), made.bytes.size() + line.size());
      made.bytes += line + "\r\n";
    }
    return made;
  }();
  return block;
}

void BlockLinesMarkedAndEverySearched(benchmark::State& state) {
  const MarkerSearch<3> search(std::array<std::string, 3>{"POSTED", "OFF-LINE", "ON-LINE"});
  const LogBlock& block = log_block();
  static std::array<std::uint64_t, 1024> special;
  for (auto _ : state) {
    kelpix::files::mark_special_bytes(block.bytes.data(), block.bytes.size(), true, special);
    unsigned found = 0;
    for (const auto& [from, to] : block.lines) {
      found |= search.found_in(std::string_view(block.bytes).substr(from, to - from));
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.bytes.size()));
}

void BlockLinesMarkedWithCandidatesSearched(benchmark::State& state) {
  const MarkerSearch<3> search(std::array<std::string, 3>{"POSTED", "OFF-LINE", "ON-LINE"});
  const kelpix::files::ProbePairs pairs = *search.probe_pairs();
  const LogBlock& block = log_block();
  static std::array<std::uint64_t, 1024> special;
  static std::array<std::uint64_t, 1024> places;
  static std::array<std::uint64_t, 1024> line_ends;
  for (auto _ : state) {
    kelpix::files::mark_block(block.bytes.data(), block.bytes.size(), pairs, false, special, places,
                              line_ends, kelpix::host::has_wide_vector_unit());
    unsigned found = 0;
    for (const auto& [from, to] : block.lines) {
      if (!kelpix::files::any_marked(places, from, to)) continue;
      found |= search.found_in(std::string_view(block.bytes).substr(from, to - from));
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.bytes.size()));
}

// The marking pass alone (special bytes, marker pairs and line ends) over a
// block, sixteen bytes at a time and, where the processor has AVX2,
// thirty-two; and the plain runs then found in its marks.
void BlockMarked(benchmark::State& state) {
  const MarkerSearch<3> search(std::array<std::string, 3>{"POSTED", "OFF-LINE", "ON-LINE"});
  const kelpix::files::ProbePairs pairs = *search.probe_pairs();
  const LogBlock& block = log_block();
  const bool wide = state.range(0) != 0;
  if (wide && !kelpix::host::has_wide_vector_unit()) {
    state.SkipWithError("no AVX2");
    return;
  }
  static std::array<std::uint64_t, 1024> special, places, line_ends;
  for (auto _ : state) {
    kelpix::files::mark_block(block.bytes.data(), block.bytes.size(), pairs, false, special, places,
                              line_ends, wide);
    benchmark::DoNotOptimize(line_ends.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.bytes.size()));
}

void PlainRunsFoundInTheMarks(benchmark::State& state) {
  const MarkerSearch<3> search(std::array<std::string, 3>{"POSTED", "OFF-LINE", "ON-LINE"});
  const kelpix::files::ProbePairs pairs = *search.probe_pairs();
  const LogBlock& block = log_block();
  static std::array<std::uint64_t, 1024> special, places, line_ends;
  kelpix::files::mark_block(block.bytes.data(), block.bytes.size(), pairs, false, special, places,
                            line_ends, kelpix::host::has_wide_vector_unit());
  std::size_t lines = 0;
  for (auto _ : state) {
    // Every run, then the line that stops it stepped over by its line end.
    std::size_t at = 0;
    while (at < block.bytes.size()) {
      const kelpix::files::PlainRun run = kelpix::files::find_plain_run(
          special, places, line_ends, {at, block.bytes.size(), 512, 32766, false});
      lines += run.lines;
      const std::size_t next = block.bytes.find('\n', run.end);
      at = next == std::string::npos ? block.bytes.size() : next + 1;
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.bytes.size()));
}

BENCHMARK(BlockMarked)->Arg(0)->Arg(1);
BENCHMARK(PlainRunsFoundInTheMarks);
BENCHMARK(UpperCasedCopy);
BENCHMARK(BlockLinesMarkedAndEverySearched);
BENCHMARK(BlockLinesMarkedWithCandidatesSearched);
BENCHMARK(ThreeMarkerSearches);
BENCHMARK(ThreeMarkersInOnePass);

}  // namespace

BENCHMARK_MAIN();
