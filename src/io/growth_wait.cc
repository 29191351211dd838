#include "io/growth_wait.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kelpix::io {

using host::DiskStatus;

namespace {

// Whether the log still holds `expected` just before `end`. Compared a
// piece at a time, so a check of any length needs no memory of its own.
DiskStatus still_holds(FileCalls& calls, std::uint64_t end, std::span<const char> expected,
                       bool& same) {
  same = true;
  std::array<char, 512> piece{};
  std::uint64_t offset = end - expected.size();
  while (!expected.empty()) {
    const std::size_t wanted = std::min(expected.size(), piece.size());
    std::size_t got = 0;
    const DiskStatus status = calls.read_at(offset, std::span<char>(piece.data(), wanted), got);
    if (status != DiskStatus::kOk) return status;
    if (got == 0 || std::memcmp(piece.data(), expected.data(), got) != 0) {
      same = false;
      return DiskStatus::kOk;
    }
    expected = expected.subspan(got);
    offset += got;
  }
  return DiskStatus::kOk;
}

// One look at the log: what there is to say, or none.
std::optional<LogChange> look(const FollowedLog& log) {
  std::uint64_t length = 0;
  if (log.calls.length(length) != DiskStatus::kOk) return LogChange::kUnreadable;
  if (length < log.read_length) return LogChange::kCut;
  const std::span<const char> last =
      log.last_bytes_read.size() <= log.read_length ? log.last_bytes_read : std::span<const char>();
  bool same = true;
  if (!last.empty() && still_holds(log.calls, log.read_length, last, same) != DiskStatus::kOk) {
    return LogChange::kUnreadable;
  }
  if (!same) return LogChange::kCut;
  if (length > log.read_length) return LogChange::kGrown;
  if (log.identity && log.named_now) {
    const std::optional<host::FileIdentity> named = log.named_now();
    if (named && *named != *log.identity) return LogChange::kReplaced;
  }
  return std::nullopt;
}

}  // namespace

LogChange wait_for_change(const FollowedLog& log, LogWatch& watch, const GrowthWaitHooks& hooks) {
  using Clock = std::chrono::steady_clock;
  const auto now = [&hooks] { return hooks.now ? hooks.now() : Clock::now(); };
  // When the log, replaced, counts as final if it has not grown by then.
  std::optional<Clock::time_point> final_at;
  for (;;) {
    if (watch.interrupted()) return LogChange::kInterrupted;
    std::optional<LogChange> change = look(log);
    std::optional<std::chrono::milliseconds> at_most =
        watch.notifies() ? std::nullopt : std::optional(kLookAgainEvery);
    if (change == LogChange::kReplaced) {
      const Clock::time_point at = now();
      if (!final_at) final_at = at + log.quiet_before_final;
      if (at >= *final_at) return LogChange::kReplaced;
      // Time left is measured by the clock, not by sleeps: a watch woken by
      // the new log's writes (a folder's notification) must not keep the
      // old one from ever being final.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*final_at - at);
      at_most = at_most ? std::min(*at_most, left) : left;
      change.reset();
    }
    if (change) return *change;
    const Wake wake = watch.sleep(at_most, hooks.before_sleeping);
    if (wake == Wake::kInterrupted) return LogChange::kInterrupted;
    if (hooks.woke) hooks.woke(wake);
  }
}

}  // namespace kelpix::io
