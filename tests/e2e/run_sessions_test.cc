// --sessions through the real binary: every line holding ON-LINE begins a
// block of its own, so a session whose OFF-LINE was never written (a dropped
// carrier) ends at the line before the next caller's ON-LINE and keeps none
// of that caller's post. Where no ON-LINE line falls inside a block the two
// rules agree byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_fixture.h"

namespace kelpix::testing {
namespace {

std::string found(int post) { return "found message post # " + std::to_string(post) + " \r\n"; }

std::string post_written(const std::vector<std::string>& lines) {
  return crlf_lines(lines) + " \r\n \r\n";
}

struct LogRun {
  RunResult result;
  std::string written;
};

LogRun run_on(const std::string& log, const std::vector<std::string>& options) {
  ScratchDirectory directory;
  directory.write("log.txt", log);
  directory.write("cfg.txt", config_lines("log.txt", "posts.txt"));
  std::vector<std::string> arguments = options;
  arguments.push_back("cfg.txt");
  LogRun run;
  run.result = run_kelpix(arguments, in_directory(directory.path()));
  run.written = directory.read("posts.txt");
  return run;
}

const std::vector<std::string> kDroppedCarrier = {"ann ON-LINE", "ann POSTED x", "carrier lost",
                                                  "bob ON-LINE", "bob POSTED y", "bob OFF-LINE"};

TEST(Sessions, ADroppedCarrierEndsTheSessionBeforeTheNextCaller) {
  const LogRun run = run_on(crlf_lines(kDroppedCarrier), {"--sessions"});
  EXPECT_EQ(run.result.status, 0);
  EXPECT_EQ(run.result.output,
            heading_output() + "1" + found(1) + "4" + found(2) + closing_output());
  EXPECT_EQ(run.written, post_written({"ann ON-LINE", "ann POSTED x", "carrier lost"}) +
                             post_written({"bob ON-LINE", "bob POSTED y", "bob OFF-LINE"}));
}

// Without the option the line that ends a block never begins the next one.
TEST(Sessions, WithoutTheOptionTheEndingLineBelongsToTheBlock) {
  const LogRun run = run_on(crlf_lines(kDroppedCarrier), {});
  EXPECT_EQ(run.result.status, 0);
  EXPECT_EQ(run.result.output, heading_output() + "1" + found(1) + "56" + closing_output());
  EXPECT_EQ(run.written,
            post_written({"ann ON-LINE", "ann POSTED x", "carrier lost", "bob ON-LINE"}));
}

// A line that holds ON-LINE and POSTED begins a session: its POSTED, on the
// session's first line, makes no post; one with OFF-LINE too begins a
// session all the same.
TEST(Sessions, ALineHoldingOnLineAlwaysBeginsASession) {
  const LogRun run = run_on(crlf_lines({"a ON-LINE", "a POSTED", "b on-line posted", "b text",
                                        "c ON-LINE OFF-LINE", "c POSTED", "c OFF-LINE"}),
                            {"--sessions"});
  EXPECT_EQ(run.result.status, 0);
  EXPECT_EQ(run.written, post_written({"a ON-LINE", "a POSTED"}) +
                             post_written({"c ON-LINE OFF-LINE", "c POSTED", "c OFF-LINE"}));
}

// The sessions of a log by the rule itself, for long logs: a block begins
// at a line holding ON-LINE (letters in either case) and ends after its
// OFF-LINE line, before the next line holding ON-LINE, or at the end.
std::string sessions_written(const std::vector<std::string>& lines) {
  const auto holds = [&](std::size_t index, std::string_view marker) {
    std::string upper = lines[index];
    for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    return upper.find(marker) != std::string::npos;
  };
  std::string written;
  std::size_t index = 0;
  while (index < lines.size()) {
    if (!holds(index, "ON-LINE")) {
      ++index;
      continue;
    }
    const std::size_t start = index++;
    bool posted = false;
    while (index < lines.size() && !holds(index, "ON-LINE")) {
      posted = posted || holds(index, "POSTED");
      if (holds(index++, "OFF-LINE")) break;
    }
    if (posted) written += post_written({lines.begin() + start, lines.begin() + index});
  }
  return written;
}

// A long log: plain stretches of many hundred lines, posts of a few lines
// and of more than a thousand, sessions closed and sessions whose carrier
// dropped, so every way the scan takes lines meets both kinds.
std::vector<std::string> long_log(bool carriers_drop) {
  std::vector<std::string> lines;
  for (int session = 0; session < 60; ++session) {
    const std::string user = "user" + std::to_string(session);
    for (int line = 0; line < 40 + (session * 37) % 700; ++line) {
      lines.push_back("10:" + std::to_string(line) + " system idle " + std::string(line % 50, '.'));
    }
    lines.push_back("10:00 " + user + " ON-LINE");
    const int body = session % 7 == 3 ? 1500 : 3 + session % 5;
    for (int line = 0; line < body; ++line) {
      lines.push_back(user + (line == 1 && session % 3 != 0 ? " POSTED " : " reads ") +
                      std::string(line % 70, 'x'));
    }
    if (!carriers_drop || session % 4 != 1) lines.push_back("10:59 " + user + " OFF-LINE");
  }
  return lines;
}

struct SessionLogCase {
  std::string name;
  std::vector<std::string> lines;
};

class SessionLogs : public ::testing::TestWithParam<SessionLogCase> {};

// Where every session ends with its OFF-LINE, or an ON-LINE stands outside
// every block, the rules agree: the same report and the same posts.
TEST_P(SessionLogs, BothRulesAgreeWhereNoOnLineEndsABlock) {
  const std::string log = crlf_lines(GetParam().lines);
  const LogRun blocks = run_on(log, {});
  const LogRun sessions = run_on(log, {"--sessions"});
  EXPECT_EQ(sessions.result.status, 0);
  EXPECT_EQ(sessions.result.output, blocks.result.output);
  EXPECT_EQ(sessions.written, blocks.written);
  EXPECT_EQ(sessions.written, sessions_written(GetParam().lines));
}

INSTANTIATE_TEST_SUITE_P(
    Logs, SessionLogs,
    ::testing::Values(
        SessionLogCase{"ClosedSessions",
                       {"x", "a ON-LINE", "a POSTED", "a OFF-LINE", "y", "b ON-LINE", "b OFF-LINE",
                        "c ON-LINE", "c POSTED", "c OFF-LINE"}},
        SessionLogCase{"OnLineAfterTheEnd",
                       {"a ON-LINE", "a POSTED", "a OFF-LINE", "b ON-LINE", "b POSTED"}},
        SessionLogCase{"EndsInsideASession", {"a ON-LINE", "x", "a POSTED", "more"}},
        SessionLogCase{"OnePostedLineEndsIt", {"a ON-LINE", "a POSTED OFF-LINE", "b text"}},
        SessionLogCase{"LongLogOfClosedSessions", long_log(false)}),
    [](const ::testing::TestParamInfo<SessionLogCase>& info) { return info.param.name; });

// A long log whose carriers drop: the posts are the sessions' own, whatever
// path the scan takes through its lines, in DOS and in Unix text.
TEST(Sessions, ALongLogWithDroppedCarriersHasEverySessionsPost) {
  const std::vector<std::string> lines = long_log(true);
  const std::string expected = sessions_written(lines);
  const LogRun dos = run_on(crlf_lines(lines), {"--sessions"});
  EXPECT_EQ(dos.result.status, 0);
  EXPECT_EQ(dos.written, expected);

  std::string unix_log;
  for (const std::string& line : lines) unix_log += line + "\n";
  std::string unix_expected = expected;
  for (std::size_t at = 0; (at = unix_expected.find("\r\n", at)) != std::string::npos;) {
    unix_expected.erase(at, 1);
  }
  const LogRun unix_text = run_on(unix_log, {"--sessions", "--lf"});
  EXPECT_EQ(unix_text.result.status, 0);
  EXPECT_EQ(unix_text.written, unix_expected);
  EXPECT_EQ(unix_text.result.output, dos.result.output);
}

}  // namespace
}  // namespace kelpix::testing
