/*
 * Checks how a resumed run avoids writing a post twice. The state records the output's size at the
 * last commit; bytes past it may be posts of a run that was killed before saving its state.
 * OutputMatcher compares the posts, made again in the same order, with those bytes and says for
 * each whether to skip it, complete it or append it. For each post the calls are begin_post, feed
 * in pieces of any size, then end_post; the matcher does no writing, the caller does.
 */
#include "job/output_matcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "job/fake_job_files.h"

namespace kelpix::job {
namespace {

const std::string kOutput = "review/posts.txt";
const std::string kBase = "an earlier night's post\r\n \r\n \r\n";

// The posts have 37, 27, 153629 and 37 bytes, 153730 in all. Tests below count on these places,
// such as the third post starting at byte 64.
std::vector<std::string> some_posts() {
  return {"ON-LINE 1\r\nPOSTED a\r\nOFF-LINE\r\n \r\n \r\n", "ON-LINE 2\r\nPOSTED b\r\n \r\n \r\n",
          // Longer than the matcher's block, so its bytes are read in parts.
          "ON-LINE 3\r\n" + std::string(150 * 1024, 'x') + "\r\nPOSTED c\r\n \r\n \r\n",
          "ON-LINE 4\r\nPOSTED d\r\nOFF-LINE\r\n \r\n \r\n"};
}

std::string joined(const std::vector<std::string>& posts, std::size_t count) {
  std::string all;
  for (std::size_t k = 0; k < count; ++k) all += posts[k];
  return all;
}

// The run's writes as the matcher tells them, each post fed in pieces of
// `piece` bytes. After each post, the output up to the size that the
// matcher accounts for (what the job's state would record) holds the
// output's old bytes and every post so far, once.
void write_posts(fakes::FakeJobFiles& files, OutputMatcher& matcher,
                 const std::vector<std::string>& posts, std::size_t piece) {
  // Fits only outputs where nothing but this job's posts follows kBase, as the check after each
  // post assumes.
  for (std::size_t k = 0; k < posts.size(); ++k) {
    const std::string& post = posts[k];
    matcher.begin_post();
    for (std::size_t at = 0; at < post.size(); at += piece) {
      matcher.feed(std::string_view(post).substr(at, piece));
    }
    const PostWrite write = matcher.end_post();
    // from is the number of the post's bytes already in the output, so only the rest is written. A
    // skipped post writes nothing.
    if (write.action == PostAction::complete) files.append(kOutput, post.substr(write.from));
    if (write.action == PostAction::append) files.append(kOutput, post);
    // The output may already hold more, namely later posts of the killed run, so it is compared
    // only up to the accounted size.
    EXPECT_EQ(files.content(kOutput).substr(0, matcher.accounted_size()),
              kBase + joined(posts, k + 1))
        << "post " << k;
  }
}

// A run killed after writing k posts and a part of the next (cut anywhere),
// before its state: the resumed run leaves every post once, whole, in order.
TEST(OutputMatcher, ARunKilledAfterAnyByteOfItsPostsIsResumedExactlyOnce) {
  const std::vector<std::string> posts = some_posts();
  const std::string all = joined(posts, posts.size());
  std::vector<std::size_t> cuts;
  // A step through all 153730 bytes would be slow, so the cuts go in strides of 997, and the bytes
  // around each post's end are added: 36, 37 and 38 for the first. The minimum keeps the last one
  // within the text.
  for (std::size_t cut = 0; cut <= all.size(); cut += 997) cuts.push_back(cut);
  std::size_t ends = 0;
  for (const std::string& post : posts) {
    ends += post.size();
    for (std::size_t near : {ends - 1, ends, ends + 1}) cuts.push_back(std::min(near, all.size()));
  }
  for (const std::size_t cut : cuts) {
    for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{7}}) {
      if (piece == 7 && cut % 5 != 0) continue;  // pieces of 7 bytes on some cuts only
      fakes::FakeJobFiles files;
      files.write(kOutput, kBase + all.substr(0, cut));
      // Takes the size recorded by the state and the size found now; the bytes between the two are
      // what it matches.
      OutputMatcher matcher(files, files.hold_open(kOutput), kOutput, kBase.size(),
                            files.content(kOutput).size());
      write_posts(files, matcher, posts, piece);
      EXPECT_EQ(files.content(kOutput), kBase + all) << "cut at " << cut;
      EXPECT_FALSE(matcher.matching());
    }
  }
}

TEST(OutputMatcher, SaysSkipCompleteAndAppendAsTheBytesStand) {
  const std::vector<std::string> posts = some_posts();
  fakes::FakeJobFiles files;
  // The first post stands whole, and of the second the 11 bytes of its first line and one more, so
  // it is completed from 12. Nothing is appended between the posts here, so the answers rest on
  // what the output held at the start.
  files.write(kOutput, kBase + posts[0] + posts[1].substr(0, 12));
  OutputMatcher matcher(files, files.hold_open(kOutput), kOutput, kBase.size(),
                        files.content(kOutput).size());
  std::vector<PostWrite> writes;
  for (const std::string& post : posts) {
    matcher.begin_post();
    matcher.feed(post);
    writes.push_back(matcher.end_post());
  }
  EXPECT_EQ(writes, (std::vector<PostWrite>{{PostAction::skip, 0},
                                            {PostAction::complete, 12},
                                            {PostAction::append, 0},
                                            {PostAction::append, 0}}));
}

// Bytes past the recorded size that are no post of this job: someone
// else's. They stay; the posts go after them.
TEST(OutputMatcher, FromTheFirstByteThatDiffersThePostsGoAtTheEnd) {
  const std::vector<std::string> posts = some_posts();
  const std::string all = joined(posts, posts.size());
  struct Case {
    std::string name;
    std::string past_committed;
    std::string expected;
  };
  const std::string other = "another program's line\r\n";
  // After a difference nothing is completed: a post that fits for nine bytes and then differs is
  // appended whole, after the foreign bytes. Posts that stood whole before the difference are
  // still skipped, so in the third case only the last three are appended.
  const std::vector<Case> cases = {
      {"another writer's line", other, kBase + other + all},
      {"a post's first bytes, then another's", posts[0].substr(0, 9) + "!\r\n",
       kBase + posts[0].substr(0, 9) + "!\r\n" + all},
      {"a whole post, then another's", posts[0] + other,
       kBase + posts[0] + other + joined({posts[1], posts[2], posts[3]}, 3)},
      {"the posts with a byte changed far in",
       [&] {
         std::string changed = all;
         changed[100 * 1024] = 'y';
         return changed;
       }(),
       [&] {
         // Byte 102400 lies in the third post, so the first two are skipped. The fourth is
         // appended although its bytes stand unchanged further on, because matching does not start
         // again after a difference.
         std::string changed = all;
         changed[100 * 1024] = 'y';
         return kBase + changed + posts[2] + posts[3];
       }()},
  };
  for (const Case& test : cases) {
    fakes::FakeJobFiles files;
    files.write(kOutput, kBase + test.past_committed);
    OutputMatcher matcher(files, files.hold_open(kOutput), kOutput, kBase.size(),
                          files.content(kOutput).size());
    for (const std::string& post : posts) {
      matcher.begin_post();
      matcher.feed(post);
      const PostWrite write = matcher.end_post();
      ASSERT_NE(write.action, PostAction::complete) << test.name;
      if (write.action == PostAction::append) files.append(kOutput, post);
    }
    EXPECT_EQ(files.content(kOutput), test.expected) << test.name;
    // The foreign bytes count as well, so the recorded size reaches the output's real end.
    EXPECT_EQ(matcher.accounted_size(), test.expected.size()) << test.name;
  }
}

TEST(OutputMatcher, NothingPastTheRecordedSizeAppendsEveryPost) {
  // This form takes just a size and has no file to read. The full form with equal sizes, below,
  // must start in the same condition.
  OutputMatcher matcher(500);
  EXPECT_FALSE(matcher.matching());
  for (const std::string& post : some_posts()) {
    matcher.begin_post();
    matcher.feed(post);
    EXPECT_EQ(matcher.end_post(), (PostWrite{PostAction::append, 0}));
  }
  EXPECT_EQ(matcher.accounted_size(), 500 + joined(some_posts(), 4).size());

  fakes::FakeJobFiles files;
  files.write(kOutput, kBase);
  const OutputMatcher at_end(files, files.hold_open(kOutput), kOutput, kBase.size(), kBase.size());
  EXPECT_FALSE(at_end.matching());
  EXPECT_EQ(at_end.accounted_size(), kBase.size());
}

// Another program cut the output back after the run looked at it: the
// bytes it held are no longer there to stand for the post.
TEST(OutputMatcher, BytesGoneSinceTheRunBeganHoldNoPost) {
  const std::string post = some_posts()[0];
  fakes::FakeJobFiles files;
  files.write(kOutput, kBase + post);
  OutputMatcher matcher(files, files.hold_open(kOutput), kOutput, kBase.size(),
                        files.content(kOutput).size());
  // The matcher was made when 37 bytes followed kBase and still expects them. Finding them gone is
  // no error; the post is appended whole.
  files.write(kOutput, kBase);
  matcher.begin_post();
  matcher.feed(post);
  EXPECT_EQ(matcher.end_post(), (PostWrite{PostAction::append, 0}));
}

TEST(OutputMatcher, AnOutputThatCannotBeReadBackNamesItselfAndTheReason) {
  fakes::FakeJobFiles files;
  files.write(kOutput, kBase + some_posts()[0]);
  OutputMatcher matcher(files, files.hold_open(kOutput), kOutput, kBase.size(),
                        files.content(kOutput).size());
  files.fail_call(files.calls() + 1, "Input/output error");
  matcher.begin_post();
  try {
    // The output is read back while a post is fed, so the failure comes from here and not from
    // begin_post or end_post.
    matcher.feed(some_posts()[0]);
    ADD_FAILURE();
  } catch (const JobError& error) {
    EXPECT_EQ(std::string(error.what()), kOutput + ": Input/output error");
  }
}

TEST(OutputStart, MatchesOnlyTheRecordedFileNoShorterThanRecorded) {
  JobState state;
  state.output_identity = {7, 40};
  // Both parts of the identity must agree and the output must have at least these 1000 bytes; at
  // 999 it was cut since, and the recorded size marks nothing. A device is decided first, even
  // when identity and size would fit.
  state.output_size = 1000;
  EXPECT_EQ(how_output_goes_on(state, FileIdentity{7, 40}, 1000, false),
            OutputStart::match_past_committed);
  EXPECT_EQ(how_output_goes_on(state, FileIdentity{7, 40}, 5000, false),
            OutputStart::match_past_committed);
  EXPECT_EQ(how_output_goes_on(state, FileIdentity{7, 40}, 999, false),
            OutputStart::append_as_found);
  EXPECT_EQ(how_output_goes_on(state, FileIdentity{7, 41}, 5000, false),
            OutputStart::append_as_found);
  EXPECT_EQ(how_output_goes_on(state, FileIdentity{8, 40}, 5000, false),
            OutputStart::append_as_found);
  EXPECT_EQ(how_output_goes_on(state, std::nullopt, 0, true), OutputStart::device);
  EXPECT_EQ(how_output_goes_on(state, FileIdentity{7, 40}, 1000, true), OutputStart::device);
}

}  // namespace
}  // namespace kelpix::job
