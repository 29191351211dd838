// Reads a 1 GB activity log line by line through the file table over the
// real disk, copying every line (read_line) and with the lines lent
// (read_line_lent, what the log scan does), and `cat FILE > /dev/null` on
// the same file for comparison.
// Usage: read_line_bench [FILE]   (default /tmp/kxbench.log, made when missing)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "files/file_table.h"
#include "host/posix/posix_disk.h"

// Counts the allocations of the whole program, to show that reading lines
// allocates nothing once the strings have grown.
static std::size_t allocations = 0;

void* operator new(std::size_t size) {
  ++allocations;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

constexpr std::uintmax_t kGigabyte = 1'000'000'000;

// Lines of about 75 bytes, as an activity log has them.
void generate(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  std::string line;
  unsigned seed = 12345;
  std::uintmax_t written = 0;
  for (unsigned long n = 0; written < kGigabyte; ++n) {
    seed = seed * 1103515245u + 12345u;
    const char* event = (seed >> 8) % 50 == 0   ? "ON-LINE"
                        : (seed >> 8) % 50 == 1 ? "OFF-LINE"
                        : (seed >> 8) % 50 == 2 ? "POSTED"
                                                : "browsing";
    line = "2024-05-" + std::to_string(1 + n % 28) + " 12:" + std::to_string(10 + n % 50) + ":" +
           std::to_string(10 + (seed >> 4) % 50) + " user" + std::to_string(seed % 9973) +
           " node " + std::to_string(n % 16) + " " + event + " area " +
           std::to_string((seed >> 12) % 300) + " message board general\r\n";
    out << line;
    written += line.size();
  }
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : "/tmp/kxbench.log";
  if (!std::filesystem::exists(path) || std::filesystem::file_size(path) < kGigabyte) {
    std::printf("generating %s ...\n", path.c_str());
    generate(path);
  }
  const double megabytes = static_cast<double>(std::filesystem::file_size(path)) / 1e6;

  // The first cat warms the page cache for both measurements.
  const std::string cat = "cat '" + path + "' > /dev/null";
  if (std::system(cat.c_str()) != 0) return 1;
  auto start = std::chrono::steady_clock::now();
  if (std::system(cat.c_str()) != 0) return 1;
  const double cat_seconds = seconds_since(start);

  struct Read {
    double seconds = 0;
    unsigned long lines = 0;
    std::size_t bytes = 0;
    std::size_t allocations = 0;
  };
  // A holder that keeps nothing: the lines are only looked at.
  struct NoHolder final : kelpix::files::LentLineHolder {
    void keep_lent_lines() override {}
  } holder;
  auto read_all = [&](bool lent) {
    kelpix::host::PosixDisk disk;
    kelpix::files::NoScreen screen;
    kelpix::files::FileTable table(disk, screen);
    Read read;
    const auto start = std::chrono::steady_clock::now();
    table.open("I", 1, "C:" + path);
    const std::size_t allocations_before = allocations;
    std::string line;
    while (table.end_test(1) == 0) {
      if (lent) {
        read.bytes += table.read_line_lent(1, holder).size;
      } else {
        table.read_line(1, line);
        read.bytes += line.size();
      }
      ++read.lines;
    }
    read.allocations = allocations - allocations_before;
    table.close(1);
    read.seconds = seconds_since(start);
    return read;
  };
  const Read copied = read_all(false);
  const Read lent = read_all(true);

  std::printf("file            %.0f MB, %lu lines (%zu bytes of text)\n", megabytes, copied.lines,
              copied.bytes);
  std::printf("cat > /dev/null %7.2f s %8.0f MB/s\n", cat_seconds, megabytes / cat_seconds);
  for (const auto& [name, read] :
       {std::pair{"read_line", copied}, std::pair{"read_line_lent", lent}}) {
    std::printf("%-15s %7.2f s %8.0f MB/s, %zu allocations for %lu lines\n", name, read.seconds,
                megabytes / read.seconds, read.allocations, read.lines);
  }
  return copied.lines == lent.lines && copied.bytes == lent.bytes ? 0 : 1;
}
