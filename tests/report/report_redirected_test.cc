// What the report runs write to a redirected standard output, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "console/redirected_console.h"
#include "report/report.h"
#include "support/terminal_fake.h"
#include "support/terminal_report_runs.h"

namespace kelpix::report {
namespace {

const std::string kSeparator(51, '\xC4');

// The line numbers from `first` to `last`, one after another.
std::string numbers(int first, int last) {
  // Nothing separates the numbers: 9 to 12 gives "9101112". The text is empty when `first` is past
  // `last`.
  std::string text;
  for (int n = first; n <= last; ++n) text += std::to_string(n);
  return text;
}

// terminal_ is declared before console_ because console_ is built from it and is destroyed first.
class RedirectedReport : public ::testing::Test {
 protected:
  RedirectedReport() { terminal_.is_terminal = false; }
  // Everything written so far, the batch held back included.
  const std::string& stream() {
    // Without this call a test would compare only what has already left the console, not the bytes
    // it still holds back.
    console_.bring_up_to_date();
    return terminal_.written;
  }
  testing::FakeTerminal terminal_;
  console::RedirectedConsole console_{terminal_, false};
};

TEST_F(RedirectedReport, UsageRun) {
  testing::run_usage(console_);
  EXPECT_EQ(stream(),
            "\r\n"
            "syntax is: kelpix.exe [[drive:]\\path\\]filename\r\n"
            "\r\n"
            "where [[drive:]\\path\\]filename is the config file to use\r\n"
            "no more message posts to process\r\n"
            "\r\n");
}

TEST_F(RedirectedReport, RunWithPostsBreaksTheDigitsAtTheWidth) {
  testing::run_example_log(console_);
  // The digits count as columns. 21 to 60 are forty numbers of two digits, exactly 80. 71 to 99
  // take 58 and 100 to 106 take 21, which makes 79, so the three digits of 107 do not fit and go
  // to the next line whole.
  EXPECT_EQ(stream(),
            "\r\nLine #   Report\r\n" + kSeparator + "\r\n" +  //
                "looking..." + numbers(1, 17) + "found message post # 1 \r\n" + numbers(21, 60) +
                "\r\n" +                                           // 80 columns full: "61" goes on
                numbers(61, 64) + "found message post # 2 \r\n" +  //
                numbers(71, 106) + "\r\n" +                        // column 80 again
                numbers(107, 120) + "no more message posts to process\r\n" + "\r\n");
}

TEST_F(RedirectedReport, ComplaintRun) {
  testing::run_config_open_complaint(console_);
  EXPECT_EQ(stream(), "\r\nLine #   Report\r\n" + kSeparator + "\r\nlooking...\r\n" +
                          "There is a problem opening the config file\r\n" +
                          "no more message posts to process\r\n\r\n");
}

// The heading ends in "looking..." without a line end, so the numbers follow it directly. Starting
// three bytes before the old end keeps its dots in the comparison: nine single digits and three
// pairs make the fifteen.
TEST_F(RedirectedReport, TheFirstTwelveNumbersRunOnAsFifteenDigits) {
  show_heading(console_);
  const auto before = stream().size();
  for (int n = 1; n <= 12; ++n) show_progress(console_, std::to_string(n));
  EXPECT_EQ(stream().substr(before - 3), "...123456789101112");
}

}  // namespace
}  // namespace kelpix::report
