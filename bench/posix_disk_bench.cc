// Whole writes through the POSIX disk into a file in /tmp, posts the size of
// a generated log's (1224 bytes) and larger: what a run's output costs the
// host layer, which holds posts and hands them over 64 KiB at a time, and
// what handing them over on the disk's own thread buys a caller that works
// between posts.
//
//   posix_disk_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include "host/posix/posix_disk.h"

namespace {

namespace fs = std::filesystem;

// A folder of its own, named in 8 characters so the disk finds it as it is.
class BenchFolder {
 public:
  BenchFolder() {
    std::random_device random;
    path_ = fs::path("/tmp") / ("kxdb" + std::to_string(1000 + random() % 9000));
    fs::create_directories(path_);
  }
  ~BenchFolder() { fs::remove_all(path_); }
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;
  kelpix::host::DiskName name(const std::string& file) const {
    return {"C:" + path_.string() + "/" + file, file};
  }

 private:
  fs::path path_;
};

// One file of whole writes of `post`, up to `file_bytes`, with `between`
// run before each, and its close; the file is removed outside the timing.
template <class Between>
void write_posts(benchmark::State& state, const BenchFolder& folder,
                 kelpix::host::PosixDisk::HandOvers hand_overs, const std::string& post,
                 std::size_t file_bytes, Between&& between) {
  kelpix::host::PosixDisk disk(hand_overs);
  if (disk.create(folder.name("POSTS.TXT")) != kelpix::host::DiskStatus::kOk) {
    state.SkipWithError("cannot create the file");
    return;
  }
  const kelpix::host::Opened opened =
      disk.open(folder.name("POSTS.TXT"), kelpix::host::Access::kWrite);
  for (std::size_t written = 0; written < file_bytes; written += post.size()) {
    between();
    if (disk.write_whole(opened.file, post) != kelpix::host::DiskStatus::kOk) {
      state.SkipWithError("a whole write failed");
      break;
    }
  }
  disk.close(opened.file);
  state.PauseTiming();
  fs::remove(folder.name("POSTS.TXT").resolved.substr(2));
  state.ResumeTiming();
}

void BM_WholeWritesOfPosts(benchmark::State& state) {
  const auto post_bytes = static_cast<std::size_t>(state.range(0));
  constexpr std::size_t kFileBytes = 32 * 1024 * 1024;
  const std::string post = std::string(post_bytes - 2, 'p') + "\r\n";
  const BenchFolder folder;
  for (auto _ : state) {
    write_posts(state, folder, kelpix::host::PosixDisk::HandOvers::on_their_own_thread, post,
                kFileBytes, [] {});
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_WholeWritesOfPosts)
    ->Arg(1224)
    ->Arg(4096)
    ->Arg(16 * 1024)
    ->Arg(40 * 1024)
    ->Arg(256 * 1024)
    ->Unit(benchmark::kMillisecond);

// What handing the held posts over on the disk's own thread buys: the
// caller works between posts as a scan does (about 2 ns for each byte of a
// post, as on a gigabyte log), and the time is the whole run's, the close
// included. Writing in the caller adds the system's time to the work; on
// the thread it runs beside it. Posts of a generated log's size, and of a
// long block's (over 64 KiB, held and handed over on their own).
void BM_PostsBesideWork(benchmark::State& state) {
  const bool on_thread = state.range(0) != 0;
  const auto post_bytes = static_cast<std::size_t>(state.range(1));
  constexpr std::size_t kFileBytes = 64 * 1024 * 1024;
  const std::string post = std::string(post_bytes - 2, 'p') + "\r\n";
  const std::string scanned(2 * post_bytes, 's');
  const BenchFolder folder;
  std::uint64_t checksum = 0;
  for (auto _ : state) {
    write_posts(state, folder,
                on_thread ? kelpix::host::PosixDisk::HandOvers::on_their_own_thread
                          : kelpix::host::PosixDisk::HandOvers::by_the_caller,
                post, kFileBytes, [&] {
                  // The scan's share of work for one post.
                  for (const char byte : scanned) {
                    checksum = checksum * 31 + static_cast<unsigned char>(byte);
                  }
                  benchmark::DoNotOptimize(checksum);
                });
  }
  state.SetLabel(on_thread ? "on their own thread" : "by the caller");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_PostsBesideWork)
    ->Args({0, 1224})
    ->Args({1, 1224})
    ->Args({0, 118 * 1024})
    ->Args({1, 118 * 1024})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
