#include "job/fingerprint.h"

#include <algorithm>
#include <array>

namespace kelpix::job {

std::uint64_t sum_of(std::span<const char> bytes) {
  constexpr std::uint64_t kOffsetBasis = 14695981039346656037ull;
  constexpr std::uint64_t kPrime = 1099511628211ull;
  std::uint64_t sum = kOffsetBasis;
  for (const char byte : bytes) {
    sum ^= static_cast<unsigned char>(byte);
    sum *= kPrime;
  }
  return sum;
}

FingerprintPlaces fingerprint_places(std::uint64_t offset) {
  const std::uint64_t length = std::min(offset, kFingerprintSpan);
  return {.head_length = length, .tail_start = offset - length, .tail_length = length};
}

namespace {

// The sum of `length` bytes at `start`; nothing when the file ends before.
std::optional<SpanSum> span_sum(JobFiles& files, const std::string& path, std::uint64_t start,
                                std::uint64_t length) {
  std::array<char, kFingerprintSpan> bytes;
  const std::span<char> into(bytes.data(), length);
  const Answer<std::size_t> read = files.read_at(path, start, into);
  if (!read.done()) {
    throw JobError(path, read.outcome == Outcome::not_found ? "the file is gone"
                                                            : files.last_failure_reason());
  }
  if (read.value < length) return std::nullopt;
  return SpanSum{length, sum_of(into)};
}

}  // namespace

std::optional<Fingerprint> fingerprint_of(JobFiles& files, const std::string& path,
                                          std::uint64_t offset) {
  const FingerprintPlaces places = fingerprint_places(offset);
  const std::optional<SpanSum> tail = span_sum(files, path, places.tail_start, places.tail_length);
  if (!tail) return std::nullopt;
  const std::optional<SpanSum> head = span_sum(files, path, 0, places.head_length);
  if (!head) return std::nullopt;
  return Fingerprint{*head, *tail};
}

}  // namespace kelpix::job
