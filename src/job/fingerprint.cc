/*
 * Reduces the bytes before an offset to two sums, one from the start of the file and one ending at
 * the offset. Both public overloads pair their file with the name to use in errors and go through
 * one template, which takes the spans from fingerprint_places, reads each through JobFiles and
 * sums it.
 */
#include "job/fingerprint.h"

#include <algorithm>
#include <array>

namespace kelpix::job {

std::uint64_t sum_of(std::span<const char> bytes) {
  constexpr std::uint64_t kPrime = 1099511628211ull;
  std::uint64_t sum = kSumOfNoBytes;
  for (const char byte : bytes) {
    // The cast keeps a byte above 0x7f from being sign-extended where char is signed, which would
    // flip the upper bits and make the sum depend on the system.
    sum ^= static_cast<unsigned char>(byte);
    sum *= kPrime;
  }
  return sum;
}

FingerprintPlaces fingerprint_places(std::uint64_t offset) {
  // The minimum also keeps the subtraction below from wrapping. Offset 1500 gives a head of 0 to
  // 1024 and a tail of 476 to 1500, which overlap; offset 300 gives 0 to 300 for both.
  const std::uint64_t length = std::min(offset, kFingerprintSpan);
  return {.head_length = length, .tail_start = offset - length, .tail_length = length};
}

namespace {

// A file as the reads name it, and as an error names it.
template <typename File>
struct NamedFile {
  // Both members are references, so a NamedFile must not outlive the arguments it was made from.
  const File& file;
  const std::string& name;
};

// The sum of `length` bytes at `start`; nothing when the file ends before.
template <typename File>
std::optional<SpanSum> span_sum(JobFiles& files, NamedFile<File> named, std::uint64_t start,
                                std::uint64_t length) {
  std::array<char, kFingerprintSpan> bytes;
  // Nothing here checks `length` against the buffer: it must be at most kFingerprintSpan, as the
  // lengths from fingerprint_places are.
  const std::span<char> into(bytes.data(), length);
  const Answer<std::size_t> read = files.read_at(named.file, start, into);
  if (!read.done()) {
    throw JobError(named.name, read.outcome == Outcome::not_found ? "the file is gone"
                                                                  : files.last_failure_reason());
  }
  if (read.value < length) return std::nullopt;
  return SpanSum{length, sum_of(into)};
}

template <typename File>
std::optional<Fingerprint> fingerprint_of_file(JobFiles& files, NamedFile<File> named,
                                               std::uint64_t offset) {
  const FingerprintPlaces places = fingerprint_places(offset);
  // The tail reaches furthest into the file, so a file shorter than the offset is found out by the
  // first read.
  const std::optional<SpanSum> tail = span_sum(files, named, places.tail_start, places.tail_length);
  if (!tail) return std::nullopt;
  const std::optional<SpanSum> head = span_sum(files, named, 0, places.head_length);
  if (!head) return std::nullopt;
  return Fingerprint{*head, *tail};
}

}  // namespace

std::optional<Fingerprint> fingerprint_of(JobFiles& files, const std::string& path,
                                          std::uint64_t offset) {
  return fingerprint_of_file(files, NamedFile<std::string>{path, path}, offset);
}

std::optional<Fingerprint> fingerprint_of(JobFiles& files, OpenFile file, const std::string& path,
                                          std::uint64_t offset) {
  return fingerprint_of_file(files, NamedFile<OpenFile>{file, path}, offset);
}

}  // namespace kelpix::job
