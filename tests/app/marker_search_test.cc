#include "app/marker_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "files/block_mark_pass.h"
#include "runtime/text.h"

namespace kelpix::app {
namespace {

template <std::size_t N>
unsigned by_upper_cased_copy(const std::array<std::string, N>& markers, const std::string& line) {
  const std::string matching = runtime::upper_case(line);
  unsigned found = 0;
  for (std::size_t k = 0; k < markers.size(); ++k) {
    if (runtime::find(matching, markers[k]) > 0) found |= 1u << k;
  }
  return found;
}

const std::array<std::string, 3> kMarkers = {"POSTED", "OFF-LINE", "ON-LINE"};

TEST(MarkerSearch, FindsMarkersInEitherCaseAnywhere) {
  const MarkerSearch<3> search(kMarkers);
  struct Case {
    std::string line;
    unsigned found;
  };
  const std::vector<Case> cases = {
      {"", 0},
      {"ON-LIN", 0},
      {"ON-LINE", 4},
      {"on-line", 4},
      {"a NON-LINEAR fit", 4},
      {"draft unposted", 1},
      {"xOFF-LINEx", 2},  // OFF-LINE holds no ON-LINE: F, not O, before "N-LINE"
      {"POSTED OFF-LINE ON-LINE", 7},
      {std::string(40, ' ') + "posted", 1},    // at the very end of a long line
      {std::string(17, '.') + "Off-Line", 2},  // ends one place after a pass
      {"On-Line" + std::string(30, '-'), 4},   // at the very start
      {"ON\xADLINE POS\xD4"
       "ED",
       0},                // bit 7 set is not a letter's case
      {"ON\x0DLINE", 0},  // CR only looks like "-" with bit 5 clear
      {std::string(24, 'E') + "POSTEDON-LINE", 5},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(search.found_in(test.line), test.found) << test.line;
    EXPECT_EQ(by_upper_cased_copy(kMarkers, test.line), test.found) << test.line;
  }
}

template <std::size_t N>
void expect_agreement(const std::array<std::string, N>& markers) {
  SCOPED_TRACE(markers[0]);
  const MarkerSearch<N> search(markers);
  const std::string alphabet =
      "ONLIEPSTDFonliepstdf- \r\x0d\xcf\xef\x8d"
      "AaxX";
  std::mt19937 random(12345);
  for (int round = 0; round < 20000; ++round) {
    std::string line(random() % 70, ' ');
    for (char& byte : line) byte = alphabet[random() % alphabet.size()];
    if (random() % 3 == 0) line.insert(random() % (line.size() + 1), markers[random() % N]);
    ASSERT_EQ(search.found_in(line), by_upper_cased_copy(markers, line)) << line;
  }
}

// The answer is that of the upper-cased copy for every line, whatever its
// length, wherever a marker or a near miss stands; markers of one byte,
// empty ones, long ones and ones with small letters included.
TEST(MarkerSearch, AgreesWithTheUpperCasedCopy) {
  expect_agreement(kMarkers);
  expect_agreement(std::array<std::string, 1>{"ON-LINE"});
  expect_agreement(std::array<std::string, 2>{"X", ""});
  expect_agreement(std::array<std::string, 2>{"on-line", "E"});
  expect_agreement(std::array<std::string, 3>{std::string(20, 'A'), "PO", "DE-LINE"});
  // Markers looked for by the same pair of bytes, by a pair with a blank
  // (which reads like the padding past a short line), by a pair at the very
  // end, and by one that stands sixteen places into a long marker.
  expect_agreement(std::array<std::string, 3>{"NO-LIE", "F-L", "X-LA"});
  expect_agreement(std::array<std::string, 3>{"A X", "X-", "X  "});
  expect_agreement(std::array<std::string, 2>{"POSTEDONLINEFIELDS", "SE-"});
}

// The pairs a search looks for its markers by, marked over a block of many
// lines: every line in which a marker is found has a pair marked inside it,
// whatever the markers; markers without pairs give none to mark.
template <std::size_t N>
void expect_candidates(const std::array<std::string, N>& markers) {
  SCOPED_TRACE(markers[0]);
  const MarkerSearch<N> search(markers);
  const std::optional<files::ProbePairs> pairs = search.probe_pairs();
  ASSERT_TRUE(pairs.has_value());
  const std::string alphabet =
      "ONLIEPSTDFonliepstdf- \x0d\xcf\xef\x8d"
      "AaxX";
  std::mt19937 random(777);
  std::size_t candidates = 0;
  std::size_t lines = 0;
  for (int round = 0; round < 300; ++round) {
    std::string block;
    std::vector<std::pair<std::size_t, std::size_t>> line_places;
    while (block.size() < 4000) {
      std::string line(random() % 70, ' ');
      for (char& byte : line) byte = alphabet[random() % alphabet.size()];
      if (random() % 4 == 0) line.insert(random() % (line.size() + 1), markers[random() % N]);
      line_places.emplace_back(block.size(), block.size() + line.size());
      block += line + "\r\n";
    }
    std::array<std::uint64_t, 4096 / 64 + 1> special{};
    std::array<std::uint64_t, 4096 / 64 + 1> places{};
    std::array<std::uint64_t, 4096 / 64 + 1> line_ends{};
    const std::size_t size = std::min<std::size_t>(block.size(), 4096);
    files::mark_block(block.data(), size, *pairs, false, special, places, line_ends);
    for (const auto& [from, to] : line_places) {
      if (to + 2 > size) break;  // lines the block ends inside are not lent
      const std::string_view line(block.data() + from, to - from);
      const bool candidate = files::any_marked(places, from, to);
      if (search.found_in(line) != 0) {
        ASSERT_TRUE(candidate) << line;
      }
      candidates += candidate ? 1 : 0;
      ++lines;
    }
  }
  EXPECT_LT(candidates, lines) << "some lines need no search";
}

TEST(MarkerSearch, EveryLineThatHoldsAMarkerHasAProbePairMarked) {
  expect_candidates(kMarkers);
  expect_candidates(std::array<std::string, 1>{"ON-LINE"});
  expect_candidates(std::array<std::string, 3>{"NO-LIE", "F-L", "X-LA"});
  expect_candidates(std::array<std::string, 3>{"A X", "X-", "X  "});
  expect_candidates(std::array<std::string, 2>{"POSTEDONLINEFIELDS", "SE-"});
  // A marker with a small letter is never found, so it needs no pair.
  expect_candidates(std::array<std::string, 2>{"on-line", "POSTED"});
}

TEST(MarkerSearch, MarkersLookedForWithoutAPairGiveNoProbePairs) {
  EXPECT_FALSE(MarkerSearch<2>(std::array<std::string, 2>{"X", "POSTED"}).probe_pairs());
  EXPECT_FALSE(MarkerSearch<2>(std::array<std::string, 2>{"", "POSTED"}).probe_pairs());
  const auto three = MarkerSearch<3>(kMarkers).probe_pairs();
  ASSERT_TRUE(three.has_value());
  EXPECT_EQ(three->count, 2u) << "ON-LINE and OFF-LINE share theirs";
  const auto joined_pairs = joined(three, MarkerSearch<1>({"ON-LINE"}).probe_pairs());
  ASSERT_TRUE(joined_pairs.has_value());
  EXPECT_EQ(joined_pairs->count, 2u);
  EXPECT_FALSE(joined(three, std::nullopt));
}

}  // namespace
}  // namespace kelpix::app
