// Writes a deterministic activity log of about the size asked for:
// timestamped lines, user sessions that go ON-LINE and OFF-LINE (markers in
// mixed case), a quarter of them with a POSTED line, a few that never go
// OFF-LINE, markers inside longer words (NON-LINEAR, UNPOSTED), and now and
// then a session long enough to pass the 1000-line block buffer.
//
// Every line ends with CR LF; there are no NULs, no lone CRs or LFs and no
// Ctrl-Z, so a line-by-line extraction that splits on CR LF reads exactly the
// lines that kelpix reads.
//
//   generate_log BYTES OUTPUT [SEED]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// splitmix64: small, fast and the same on every machine.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 to bound - 1.
  unsigned below(unsigned bound) { return static_cast<unsigned>(next() % bound); }
  bool chance(unsigned percent) { return below(100) < percent; }
  template <class T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(N)];
  }

 private:
  std::uint64_t state_;
};

constexpr std::string_view kOnLine[] = {"ON-LINE", "on-line", "On-Line", "ON-line", "oN-LiNe"};
constexpr std::string_view kOffLine[] = {"OFF-LINE", "off-line", "Off-Line", "OFF-line"};
constexpr std::string_view kPosted[] = {"POSTED", "posted", "Posted"};
constexpr std::string_view kPages[] = {"/forum",       "/forum/thread", "/profile", "/search",
                                       "/inbox",       "/boards/kelp",  "/help",    "/settings",
                                       "/gallery/new", "/news"};
constexpr std::string_view kActions[] = {
    "GET",          "VIEW topic",  "READ message",  "SEARCH \"tide tables\"", "VOTE up",
    "FOLLOW board", "DRAFT saved", "PREVIEW reply", "UPLOAD image 640x480",   "LIKE reply"};
constexpr std::string_view kSystem[] = {
    "system: nightly backup started",
    "system: index rebuilt in 3.2 s",
    "system: cache hit ratio 0.93",
    "system: mail queue flushed",
    "system: NON-LINEAR search index compacted",  // starts a block: a marker in a word
    "system: disk check passed",
    "system: 14 sessions idle",
};

class LogWriter {
 public:
  explicit LogWriter(std::FILE* out) : out_(out) { buffer_.reserve(1 << 20); }
  ~LogWriter() { flush(); }

  void line(std::string_view text) {
    stamp();
    buffer_.append(text);
    buffer_.append("\r\n");
    if (buffer_.size() >= (1u << 20)) flush();
  }
  void line_for(unsigned user, std::string_view event, std::string_view rest = {}) {
    char head[32];
    std::snprintf(head, sizeof head, "user%05u ", user);
    scratch_.assign(head);
    scratch_.append(event);
    scratch_.append(rest);
    line(scratch_);
  }
  std::uint64_t written() const { return written_ + buffer_.size(); }
  void flush() {
    if (!buffer_.empty()) std::fwrite(buffer_.data(), 1, buffer_.size(), out_);
    written_ += buffer_.size();
    buffer_.clear();
  }

 private:
  void stamp() {
    seconds_ += 1 + (milliseconds_ * 7) % 3;
    milliseconds_ = (milliseconds_ + 377) % 1000;
    const std::uint64_t day = 1 + (seconds_ / 86400) % 28;
    const std::uint64_t s = seconds_ % 86400;
    char text[40];
    std::snprintf(text, sizeof text, "2026-11-%02u %02u:%02u:%02u.%03u ",
                  static_cast<unsigned>(day), static_cast<unsigned>(s / 3600),
                  static_cast<unsigned>(s / 60 % 60), static_cast<unsigned>(s % 60),
                  static_cast<unsigned>(milliseconds_));
    buffer_.append(text);
  }

  std::FILE* out_;
  std::string buffer_;
  std::string scratch_;
  std::uint64_t written_ = 0;
  std::uint64_t seconds_ = 0;
  std::uint64_t milliseconds_ = 0;
};

void write_session(LogWriter& log, Random& random) {
  const unsigned user = random.below(40000);
  char rest[96];
  std::snprintf(rest, sizeof rest, " from 10.%u.%u.%u", random.below(256), random.below(256),
                random.below(256));
  log.line_for(user, random.pick(kOnLine), rest);

  // Most sessions are short; one in a thousand runs past the block buffer.
  unsigned events = 2 + random.below(14);
  if (random.chance(5)) events += random.below(60);
  if (random.below(1000) == 0) events = 900 + random.below(1800);
  const bool posts = random.chance(25);
  const unsigned post_at = posts ? random.below(events) : events;
  for (unsigned i = 0; i < events; ++i) {
    if (i == post_at) {
      std::snprintf(rest, sizeof rest, " to board %u (message id %u, %u bytes)", random.below(90),
                    random.below(1000000), 40 + random.below(4000));
      log.line_for(user, "message ", std::string(random.pick(kPosted)) + rest);
      continue;
    }
    const std::string_view page = random.pick(kPages);
    std::snprintf(rest, sizeof rest, " %.*s/%u", static_cast<int>(page.size()), page.data(),
                  random.below(100000));
    log.line_for(user, random.pick(kActions), rest);
    // An UNPOSTED draft marks a post too: the marker counts inside a word.
    if (!posts && random.below(400) == 0) log.line_for(user, "draft UNPOSTED, kept for later");
  }
  // A few sessions just stop: the next session's ON-LINE ends them.
  if (random.chance(3)) return;
  std::snprintf(rest, sizeof rest, " after %u s", 30 + random.below(7200));
  log.line_for(user, random.pick(kOffLine), rest);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: generate_log BYTES OUTPUT [SEED]\n");
    return 2;
  }
  const std::uint64_t wanted = std::strtoull(argv[1], nullptr, 10);
  const std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20261222;
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  Random random(seed);
  {
    LogWriter log(out);
    while (log.written() < wanted) {
      const unsigned between = random.below(4);
      for (unsigned i = 0; i < between; ++i) log.line(random.pick(kSystem));
      write_session(log, random);
    }
  }
  if (std::fclose(out) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
