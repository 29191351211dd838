// Exactly once for the output. The job's state records the output's size
// after the posts it covers; a run killed after writing more posts and
// before writing its state leaves bytes past that size, and the next run
// finds those posts again. The matcher holds each post found against those
// bytes: a post that is there whole is not written again, one cut short is
// completed, and from the first byte that differs the bytes are someone
// else's: the post and every later one are appended at the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "job/job_files.h"
#include "job/job_state.h"

namespace kelpix::job {

// How a resumed run goes on with its output.
enum class OutputStart {
  // The recorded file, no shorter than recorded: match the bytes past the
  // recorded size.
  match_past_committed,
  // Another file, or one cut back: append to it as it is.
  append_as_found,
  // A device cannot be read back: every post is written (at least once).
  device,
};

OutputStart how_output_goes_on(const JobState& state, std::optional<FileIdentity> identity_now,
                               std::uint64_t length_now, bool device);

enum class PostAction { skip, complete, append };

struct PostWrite {
  PostAction action = PostAction::append;
  // complete: the post's bytes from here on are missing; they go at the end.
  std::uint64_t from = 0;
  friend bool operator==(const PostWrite&, const PostWrite&) = default;
};

class OutputMatcher {
 public:
  // Nothing to match: every post is appended at `end`.
  explicit OutputMatcher(std::uint64_t end);
  // Matches the bytes of `output` (`path` names it in errors) from
  // `committed` up to `length`.
  OutputMatcher(JobFiles& files, OpenFile output, std::string path, std::uint64_t committed,
                std::uint64_t length);

  // A post's bytes, as they would be written, fed in pieces between
  // begin_post and end_post; end_post says how to write it, and the caller
  // then writes it so. A failed read of the output throws JobError.
  void begin_post();
  void feed(std::string_view piece);
  PostWrite end_post();

  bool matching() const { return files_ != nullptr; }
  // The output's size up to which the posts so far are accounted for, once
  // each was written as end_post said: what the job's state records.
  std::uint64_t accounted_size() const { return matching() ? position_ : end_; }

 private:
  // Whether `bytes` match the output's from `offset` on (they end before
  // length_), read in blocks.
  bool output_holds(std::uint64_t offset, std::string_view bytes);
  void stop_matching() { files_ = nullptr; }

  // Null once matching is over.
  JobFiles* files_ = nullptr;
  OpenFile output_ = -1;
  std::string path_;
  // The next byte to match, and the end of what there was to match.
  std::uint64_t position_ = 0;
  std::uint64_t length_ = 0;
  // Where appended bytes go.
  std::uint64_t end_ = 0;

  // The post being fed: how many bytes, whether they matched so far.
  std::uint64_t fed_ = 0;
  bool differs_ = false;

  static constexpr std::size_t kBlock = 64 * 1024;
  std::vector<char> block_;
  std::uint64_t block_start_ = 0;
};

}  // namespace kelpix::job
