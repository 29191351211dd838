/*
 * Checks the text helpers: cutting and raising the command tail, trimming, upper-casing, searching
 * and the test for emptiness. They work on bytes, so a NUL or a byte above 127 is ordinary content
 * except in the command tail, which ends at a NUL. Fixed cases set the rules for edges, and random
 * texts compare upper_case and find with simple reference versions.
 */
#include "runtime/text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kelpix::runtime {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

struct TailCase {
  std::string command_line;
  std::string tail;
};

// The cut to 127 bytes comes before the blanks are skipped: 120 blanks and ten letters make 130
// bytes, which leaves seven letters. A carriage return also ends the tail. A tab is no blank and
// stays.
TEST(CommandTail, SkipsLeadingBlanksCutsAndRaises) {
  const std::vector<TailCase> cases = {
      {"", ""},
      {"cfg.txt", "CFG.TXT"},
      {"  cfg.txt ", "CFG.TXT "},
      {"   ", ""},
      {"two words", "TWO WORDS"},
      {" x", "X"},
      {"\tcfg", "\tCFG"},
      {"caf\xe9.txt", "CAF\xe9.TXT"},
      {"a\rb", "A"},
      {"abc{|}~`@[z", "ABC{|}~`@[Z"},
      {std::string(130, 'a'), std::string(127, 'A')},
      // the 127-byte limit holds for the tail as kept, before the blanks go
      {std::string(120, ' ') + "abcdefghij", "ABCDEFG"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(command_tail(c.command_line), c.tail) << testing::PrintToString(c.command_line);
  }
}

// The sv suffix keeps the NUL and the "cd" after it in the argument. A plain literal would already
// end at the NUL.
TEST(CommandTail, CutsAtNul) { EXPECT_EQ(command_tail("ab\0cd"sv), "AB"); }

// Only the space counts as a blank, so the tabs stay at both ends.
TEST(Trim, RemovesBlanksOnlyAtTheirEnd) {
  struct Case {
    std::string_view text, end_trimmed, start_trimmed;
  };
  const Case cases[] = {
      {"", "", ""},
      {"   ", "", ""},
      {" a b ", " a b", "a b "},
      {"\ta\t", "\ta\t", "\ta\t"},
      {"x", "x", "x"},
      {"  1234", "  1234", "1234"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_end(c.text), c.end_trimmed) << '"' << c.text << '"';
    EXPECT_EQ(trim_start(c.text), c.start_trimmed) << '"' << c.text << '"';
  }
}

TEST(UpperCase, RaisesOnlyAToZ) {
  std::string every_byte;
  for (int byte = 0; byte < 256; ++byte) every_byte += static_cast<char>(byte);
  const std::string raised = upper_case(every_byte);
  ASSERT_EQ(raised.size(), 256u);
  for (int byte = 0; byte < 256; ++byte) {
    const int expected = byte >= 'a' && byte <= 'z' ? byte - 32 : byte;
    // Where char is signed, bytes from 128 up are negative, so the result is compared as unsigned.
    EXPECT_EQ(static_cast<unsigned char>(raised[byte]), expected) << byte;
    EXPECT_EQ(upper_case_letter(static_cast<char>(byte)), static_cast<char>(expected)) << byte;
  }
  // Checked at compile time, with '{' as the character directly after 'z'.
  static_assert(upper_case_letter('z') == 'Z' && upper_case_letter('{') == '{');
  EXPECT_EQ(upper_case(""), "");
}

TEST(UpperCase, EveryLengthAndAlignmentMatchesTheByteRule) {
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    // Starting 0 to 7 bytes into the string varies the alignment, and the lengths run from 0 to
    // 40.
    const std::size_t offset = random() % 8;
    std::string text(offset + random() % 41, ' ');
    for (auto& byte : text) byte = static_cast<char>(random());
    const std::string_view part = std::string_view(text).substr(offset);
    std::string expected(part);
    for (auto& byte : expected) {
      if (byte >= 'a' && byte <= 'z') byte = static_cast<char>(byte - 32);
    }
    ASSERT_EQ(upper_case(part), expected);
  }
}

// Positions count from 1, and 0 means not found. An empty text gives 0 even for an empty pattern,
// while an empty pattern in any other text is found at 1.
TEST(Find, PositionsAndItsEmptyRules) {
  struct Case {
    std::string_view text, pattern;
    int position;
  };
  const Case cases[] = {
      {"", "", 0},
      {"", "ON-LINE", 0},
      {"abc", "", 1},
      {"USER ON-LINE", "ON-LINE", 6},
      {"ON-LINE", "ON-LINE", 1},
      {"ON-LIN", "ON-LINE", 0},
      {"ON LINE ONLINE", "ON-LINE", 0},
      {"on-line", "ON-LINE", 0},  // no folding: the caller upper-cases the line
      {"OOON-LINE", "ON-LINE", 3},
      {"POSTED POSTED", "POSTED", 1},
      {"X OFF-LINE", "OFF-LINE", 3},
      {"a\0ON-LINE"sv, "ON-LINE", 3},
      {"OFF-LINE", "ON-LINE", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find(c.text, c.pattern), c.position) << '"' << c.text << "\" / " << c.pattern;
  }
}

TEST(Find, MatchesAPlainSearchAtEveryLengthAndPlace) {
  // A small alphabet, so patterns match often, at every place of the text.
  std::mt19937 random(11);
  const auto random_text = [&](std::size_t length) {
    std::string text(length, ' ');
    for (auto& byte : text) byte = "ONE-LIF\xff"[random() % 8];
    return text;
  };
  for (int round = 0; round < 20000; ++round) {
    // At least one character each, because std::string::find finds an empty pattern even in an
    // empty text, where find gives 0.
    const std::string text = random_text(1 + random() % 80);
    std::string pattern = random_text(1 + random() % 9);
    // Every third round, if the pattern fits, it is replaced by a piece of the text, so a match
    // certainly exists. The + 1 also allows the piece at the very end.
    if (round % 3 == 0 && pattern.size() <= text.size()) {
      pattern = text.substr(random() % (text.size() - pattern.size() + 1), pattern.size());
    }
    const auto plain = text.find(pattern);
    const int expected = plain == std::string::npos ? 0 : static_cast<int>(plain + 1);
    ASSERT_EQ(find(text, pattern), expected) << '"' << text << "\" / \"" << pattern << '"';
  }
}

// find itself does not fold case, so the line is raised first. The blanks in "on - line" still
// keep it from matching.
TEST(Find, MarkerInAnyCaseAfterUpperCasing) {
  EXPECT_GT(find(upper_case("user went on-line at 10"), "ON-LINE"), 0);
  EXPECT_GT(find(upper_case("Posted a message"), "POSTED"), 0);
  EXPECT_EQ(find(upper_case("on - line"), "ON-LINE"), 0);
}

TEST(IsEmpty, OnlyTheTextOfLengthZero) {
  EXPECT_TRUE(is_empty(""));
  EXPECT_FALSE(is_empty(" "));
  // A text holding a single NUL has length one and is not empty.
  EXPECT_FALSE(is_empty("\0"sv));
}

}  // namespace
}  // namespace kelpix::runtime
