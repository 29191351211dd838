// The pieces of the resumable job put together as a run puts them together,
// over the in-memory files and the reference scan: the state read after the
// output is held, a first run's state written before anything is appended,
// the log's continuation, the output's matcher, and the state written at
// every place of rest after the posts before it are on the disk. A crash at
// any call of any run, then the runs after it: every post once, in order.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "job/fake_job_files.h"
#include "job/job_state.h"
#include "job/log_continuation.h"
#include "job/output_matcher.h"
#include "job/reference_scan.h"

namespace kelpix::job {
namespace {

using namespace reference;

const std::string kLog = "logs/activity.log";
const std::string kOutput = "review/posts.txt";
const std::string kState = "jobs/nightly.cfg.state";

class JobRun {
 public:
  JobRun(fakes::FakeJobFiles& files, Rules rules) : files_(files), rules_(rules) {}

  // False when a call failed: the run ends there, as a crash would end it.
  bool run() {
    try {
      run_to_its_end();
      return true;
    } catch (const JobError&) {
      return false;
    }
  }
  bool lost_the_rest() const { return lost_the_rest_; }

 private:
  template <typename Value>
  Value asked(Answer<Value> answer) {
    if (!answer.done()) throw JobError("?", files_.last_failure_reason());
    return answer.value;
  }

  void run_to_its_end() {
    // The file table creates a missing output when it opens it; the lock
    // is taken then, before the state is read.
    if (!files_.exists(kOutput)) files_.write(kOutput, "");
    output_ = files_.hold_open(kOutput);
    std::optional<JobState> state = read_state(files_, kState);
    if (!state) {
      // The log's start and the output as it stands, before any append.
      state = first_state(asked(files_.identity_of(kLog)), asked(files_.identity_of(output_)),
                          asked(files_.length_of(output_)));
      job::write_state(files_, kState, *state);
    }
    const Continuation continuation = find_continuation(files_, *state, kLog);
    const std::uint64_t length = asked(files_.length_of(output_));
    matcher_ = how_output_goes_on(*state, asked(files_.identity_of(output_)), length, false) ==
                       OutputStart::match_past_committed
                   ? OutputMatcher(files_, output_, kOutput, state->output_size, length)
                   : OutputMatcher(length);
    Boundary start = state->boundary;
    if (continuation.verdict == LogVerdict::finish_old_log) {
      // The old log from where the last run ended, then the log from its
      // start, as one text.
      scan_log(continuation.old_log, start, kLog);
      return;
    }
    if (continuation.verdict == LogVerdict::rest_not_found) {
      lost_the_rest_ = true;
      // The new log from its start: the old one is done with.
      start = {0, 0, start.post};
      write_state_at(kLog, start);
    }
    scan_log(kLog, start);
  }

  // The log at `path` from `start`, going on in `next_path` at its end.
  void scan_log(const std::string& path, Boundary start,
                std::optional<std::string> next_path = std::nullopt) {
    log_ = files_.hold_open(path);
    log_path_ = path;
    const std::string bytes = files_.content_of(log_);
    OpenFile next = -1;
    std::string next_bytes;
    if (next_path) {
      next = files_.hold_open(*next_path);
      next_bytes = files_.content_of(next);
    }
    scan_with(bytes, start, rules_, false,
              {.write_post = [&](const Post& post) { write_post(post); },
               .at_rest = [&](const Boundary& at) { write_state_after(at); },
               .went_on_in_next_log =
                   [&] {
                     log_ = next;
                     log_path_ = *next_path;
                   },
               .at_end = [&](const Boundary& at) { write_state_after(at); }},
              next_path ? std::optional<std::string_view>(next_bytes) : std::nullopt);
  }

  void write_post(const Post& post) {
    matcher_.begin_post();
    matcher_.feed(post.bytes);
    const PostWrite write = matcher_.end_post();
    if (write.action == PostAction::skip) return;
    if (!files_.append_counted(output_, std::string_view(post.bytes).substr(write.from))) {
      throw JobError(kOutput, files_.last_failure_reason());
    }
  }

  void write_state_after(const Boundary& at) {
    const std::optional<Fingerprint> print = fingerprint_of(files_, log_, log_path_, at.offset);
    job::write_state(files_, kState,
                     {asked(files_.identity_of(log_)), *print, at,
                      asked(files_.identity_of(output_)), matcher_.accounted_size()});
  }
  // The state of a log that is read from its start.
  void write_state_at(const std::string& path, const Boundary& start) {
    job::write_state(files_, kState,
                     {asked(files_.identity_of(path)),
                      {},
                      start,
                      asked(files_.identity_of(output_)),
                      matcher_.accounted_size()});
  }

  fakes::FakeJobFiles& files_;
  Rules rules_;
  OpenFile output_ = -1;
  OpenFile log_ = -1;
  std::string log_path_;
  OutputMatcher matcher_{0};
  bool lost_the_rest_ = false;
};

std::string post_bytes(const std::vector<Post>& posts) {
  std::string bytes;
  for (const Post& post : posts) bytes += post.bytes;
  return bytes;
}

// A job's history: what happens to the log before each run.
struct History {
  std::string name;
  std::vector<std::function<void(fakes::FakeJobFiles&)>> before_runs;
};

std::string session(int number, const std::string& end) {
  const std::string n = std::to_string(number);
  return "ON-LINE " + n + end + "text " + n + end + "POSTED " + n + end + "OFF-LINE" + end;
}

std::vector<History> histories() {
  const auto grow = [](std::string bytes) {
    return [bytes](fakes::FakeJobFiles& files) {
      if (files.exists(kLog)) {
        files.append(kLog, bytes);
      } else {
        files.write(kLog, bytes);
      }
    };
  };
  return {
      {"a log that grows, cut inside sessions and between CR and LF",
       {grow("noise\r\n" + session(1, "\r\n") + "ON-LINE 2\r\nPOS"), grow("TED 2\r\nOFF-LINE\r"),
        grow("\n" + session(3, "\r\n") + session(4, "\r"))}},
      {"renamed beside an older rotated log",
       {grow(session(1, "\r\n") + "ON-LINE 2\r\nPOSTED\r\n"),
        [](fakes::FakeJobFiles& files) {
          files.append(kLog, "OFF-LINE\r\n" + session(3, "\r\n"));
          files.rename(kLog + ".1", kLog + ".2");
          files.rename(kLog, kLog + ".1");
          files.write(kLog, session(4, "\r\n") + "ON-LINE 5\r\n");
        },
        grow("POSTED\r\nOFF-LINE\r\n")}},
      {"copied and cut back",
       {grow(session(1, "\r\n") + session(2, "\r\n") + "ON-LINE 3\r\nPOSTED 3\r\n"),
        [](fakes::FakeJobFiles& files) {
          files.append(kLog, "OFF-LINE\r\n");
          files.copy(kLog, kLog + ".1");
          files.write(kLog, session(4, "\r\n"));
        },
        grow(session(5, "\r\n"))}},
      // A session open at the rotation goes on in the new log.
      {"renamed inside a session",
       {grow(session(1, "\r\n") + "ON-LINE 2\r\nPOSTED 2\r\n"),
        [](fakes::FakeJobFiles& files) {
          files.rename(kLog + ".1", kLog + ".2");
          files.rename(kLog, kLog + ".1");
          files.write(kLog, "text 2\r\nOFF-LINE\r\n" + session(3, "\r\n"));
        },
        grow(session(4, "\r\n"))}},
      {"copied and cut back inside a session, its last CR the old log's last byte",
       {grow(session(1, "\r\n") + "ON-LINE 2\r\nPOSTED 2\r\nOFF-LINE\r"),
        [](fakes::FakeJobFiles& files) {
          files.copy(kLog, kLog + ".1");
          files.write(kLog, session(3, "\r\n") + "ON-LINE 4\r\nPOSTED 4\r\n");
        },
        grow("OFF-LINE\r\n")}},
  };
}

// The output of the history's runs, none of them stopped.
std::string output_of(const History& history, Rules rules) {
  fakes::FakeJobFiles files;
  files.write(kLog + ".1", session(99, "\r\n"));  // last week's, already read
  for (const auto& change : history.before_runs) {
    change(files);
    EXPECT_TRUE(JobRun(files, rules).run());
  }
  return files.content(kOutput);
}

TEST(JobRun, RunsOfAGrowingLogWriteThePostsOfEachEndedSessionOnce) {
  const Rules rules{Text::dos, Rule::blocks};
  const History history = histories()[0];
  fakes::FakeJobFiles files;
  std::string log;
  for (const auto& change : history.before_runs) {
    change(files);
    JobRun run(files, rules);
    ASSERT_TRUE(run.run());
    EXPECT_FALSE(run.lost_the_rest());
    log = files.content(kLog);
    EXPECT_EQ(files.content(kOutput), post_bytes(scan(log, {}, rules, false).posts));
  }
  // The fourth session's OFF-LINE ends in a CR that is the log's last byte:
  // it waits for the next run.
  EXPECT_EQ(scan(log, {}, rules, false).posts.size(), 3u);
}

TEST(JobRun, ARotatedLogIsFinishedBeforeTheNewOneIsRead) {
  const Rules rules{Text::dos, Rule::sessions};
  const auto posted = [](const std::string& session) { return session + " \r\n \r\n"; };
  const std::string s1 = posted(session(1, "\r\n"));
  const std::string s3 = posted(session(3, "\r\n"));
  const std::string s4 = posted(session(4, "\r\n"));
  EXPECT_EQ(output_of(histories()[1], rules), s1 + posted("ON-LINE 2\r\nPOSTED\r\nOFF-LINE\r\n") +
                                                  s3 + s4 +
                                                  posted("ON-LINE 5\r\nPOSTED\r\nOFF-LINE\r\n"));
  EXPECT_EQ(output_of(histories()[2], rules), s1 + posted(session(2, "\r\n")) +
                                                  posted("ON-LINE 3\r\nPOSTED 3\r\nOFF-LINE\r\n") +
                                                  s4 + posted(session(5, "\r\n")));
}

TEST(JobRun, ASessionOpenAtARotationGoesOnInTheNewLog) {
  const auto posted = [](const std::string& session) { return session + " \r\n \r\n"; };
  for (const Rules rules : {Rules{Text::dos, Rule::blocks}, Rules{Text::dos, Rule::sessions}}) {
    EXPECT_EQ(output_of(histories()[3], rules),
              posted(session(1, "\r\n")) +
                  posted("ON-LINE 2\r\nPOSTED 2\r\ntext 2\r\nOFF-LINE\r\n") +
                  posted(session(3, "\r\n")) + posted(session(4, "\r\n")));
    EXPECT_EQ(output_of(histories()[4], rules),
              posted(session(1, "\r\n")) + posted("ON-LINE 2\r\nPOSTED 2\r\nOFF-LINE\r\n") +
                  posted(session(3, "\r\n")) + posted("ON-LINE 4\r\nPOSTED 4\r\nOFF-LINE\r\n"));
  }
}

TEST(JobRun, ARunWhoseOldLogIsGoneSaysSoAndReadsTheNewLog) {
  const Rules rules{Text::dos, Rule::blocks};
  fakes::FakeJobFiles files;
  files.write(kLog, session(1, "\r\n") + "ON-LINE 2\r\nPOSTED 2\r\n");
  ASSERT_TRUE(JobRun(files, rules).run());
  files.remove(kLog);
  files.write(kLog, session(3, "\r\n"));
  JobRun run(files, rules);
  ASSERT_TRUE(run.run());
  EXPECT_TRUE(run.lost_the_rest());
  EXPECT_EQ(files.content(kOutput),
            session(1, "\r\n") + " \r\n \r\n" + session(3, "\r\n") + " \r\n \r\n");
}

// The files stop dead at call n of one run, a write in flight cut at a
// random point; the job is started again, and its later runs go on. For
// every n of every run, the output is what the runs give uncrashed.
TEST(JobRun, ACrashAtAnyCallOfAnyRunLeavesEveryPostOnceInOrder) {
  std::mt19937 random(22);
  for (const History& history : histories()) {
    for (const Rules rules : {Rules{Text::dos, Rule::blocks}, Rules{Text::dos, Rule::sessions},
                              Rules{Text::unix, Rule::sessions}}) {
      const std::string expected = output_of(history, rules);
      for (std::size_t crashed_run = 0; crashed_run < history.before_runs.size(); ++crashed_run) {
        for (std::uint64_t n = 1;; ++n) {
          fakes::FakeJobFiles files;
          files.write(kLog + ".1", session(99, "\r\n"));
          bool stopped = false;
          for (std::size_t k = 0; k < history.before_runs.size(); ++k) {
            history.before_runs[k](files);
            if (k == crashed_run) {
              files.stop_dead_at(files.calls() + n, random() % 40);
              stopped = !JobRun(files, rules).run();
              files.revive();
            }
            ASSERT_TRUE(JobRun(files, rules).run());
          }
          ASSERT_EQ(files.content(kOutput), expected)
              << history.name << ", run " << crashed_run + 1 << " stopped at call " << n;
          ASSERT_NO_THROW(read_state(files, kState));
          if (!stopped) break;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kelpix::job
