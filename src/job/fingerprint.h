// What a job remembers of the log's bytes before its offset, to tell the
// same log from a rotated or rewritten one: a sum of its first KiB and one
// of the KiB before the offset (both shorter when the offset is), each with
// its length. A sum, not the bytes, so that the state file keeps none of
// the log's text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "job/job_files.h"

namespace kelpix::job {

inline constexpr std::uint64_t kFingerprintSpan = 1024;
// The sum of no bytes (see sum_of): a log's start has it, so that the
// fingerprint of a state at offset 0 is the one every file gives there.
inline constexpr std::uint64_t kSumOfNoBytes = 0xcbf29ce484222325ull;

struct SpanSum {
  std::uint64_t length = 0;
  std::uint64_t sum = kSumOfNoBytes;
  friend bool operator==(const SpanSum&, const SpanSum&) = default;
};

struct Fingerprint {
  SpanSum head;  // the bytes from 0
  SpanSum tail;  // the bytes that end at the offset
  friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
};

// A 64-bit FNV-1a sum: stable across builds and systems, as a stored
// state needs.
std::uint64_t sum_of(std::span<const char> bytes);

// Where the two spans of an offset lie.
struct FingerprintPlaces {
  std::uint64_t head_length = 0;
  std::uint64_t tail_start = 0;
  std::uint64_t tail_length = 0;
};
FingerprintPlaces fingerprint_places(std::uint64_t offset);

// The fingerprint of a file's bytes before `offset`; nothing when the file
// is shorter than that. A failed read throws JobError.
std::optional<Fingerprint> fingerprint_of(JobFiles& files, const std::string& path,
                                          std::uint64_t offset);
// The same of a file the run holds open (the log it reads, whatever its
// path names by now); `path` names it in an error.
std::optional<Fingerprint> fingerprint_of(JobFiles& files, OpenFile file, const std::string& path,
                                          std::uint64_t offset);

}  // namespace kelpix::job
