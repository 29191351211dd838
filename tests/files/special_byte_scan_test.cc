#include "files/special_byte_scan.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

#include "files/block_mark_pass.h"
#include "host/vector_unit.h"

namespace kelpix::files {
namespace {

bool special(unsigned char byte, bool ctrl_z_ends_text) {
  return byte == 0 || byte == 10 || byte == 13 || (byte == 26 && ctrl_z_ends_text);
}

// Every byte value at every place of a buffer, and buffers of every length
// up to a full one: the marks are exactly the special bytes, and the scan
// from any place finds the first of them, or the end.
TEST(SpecialByteScan, MarksExactlyTheSpecialBytes) {
  std::mt19937 random(7);
  for (bool ctrl_z_ends_text : {true, false}) {
    for (int byte = 0; byte < 256; ++byte) {
      for (std::size_t size : {std::size_t{512}, std::size_t{511}, std::size_t{64}, std::size_t{63},
                               std::size_t{17}, std::size_t{1}}) {
        std::string bytes(size, 'a');
        for (char& c : bytes) c = static_cast<char>(32 + random() % 95);  // printable
        bytes[random() % size] = static_cast<char>(byte);
        std::array<std::uint64_t, 8> words;
        words.fill(~std::uint64_t{0});  // whatever the buffer held before
        mark_special_bytes(bytes.data(), size, ctrl_z_ends_text, words);
        // Every place up to the end of the last word marked.
        for (std::size_t place = 0; place < (size + 63) / 64 * 64; ++place) {
          const bool marked = ((words[place / 64] >> (place % 64)) & 1u) != 0;
          const bool expected =
              place < size && special(static_cast<unsigned char>(bytes[place]), ctrl_z_ends_text);
          ASSERT_EQ(marked, expected) << "byte " << byte << " at " << place << " of " << size;
        }
        // Backwards from the end, so the first special byte from each place
        // is known as the place is reached.
        std::size_t first = size;
        for (std::size_t from = size + 1; from-- > 0;) {
          if (from < size && special(static_cast<unsigned char>(bytes[from]), ctrl_z_ends_text)) {
            first = from;
          }
          ASSERT_EQ(next_marked(words, from, size), first) << "byte " << byte << " from " << from;
          ASSERT_EQ(find_special_byte(bytes.data() + from, bytes.data() + size, ctrl_z_ends_text),
                    bytes.data() + first);
        }
      }
    }
  }
}

// Marking the pairs and the line ends in the same pass leaves the special
// bytes as the plain marking does, marks exactly the places where a pair
// stands with its second byte inside the buffer, letters in either case, and
// exactly the line ends (a CR with its LF, or in Unix text an LF), sixteen
// or thirty-two bytes at a time alike.
TEST(ProbePairMarks, ExactlyWhereAPairStandsAndTheSpecialBytesAsEver) {
  std::mt19937 random(99);
  ProbePairs pairs;
  pairs.pairs[0] = {'-' & ~0x20, 'L', 1};
  pairs.pairs[1] = {'P', 'D', 5};
  pairs.pairs[2] = {'X', 'Y', 15};
  for (std::size_t count = 1; count <= 3; ++count) {
    pairs.count = count;
    for (std::size_t size : {std::size_t{1}, std::size_t{15}, std::size_t{64}, std::size_t{79},
                             std::size_t{80}, std::size_t{300}, std::size_t{512}}) {
      const std::string bytes_used = "-lLpPdDxXyY\r\n\x1a\x0d\x00 ab";
      std::string bytes(size, ' ');
      for (char& c : bytes) c = bytes_used[random() % bytes_used.size()];
      std::array<std::uint64_t, 8> special;
      std::array<std::uint64_t, 8> plain;
      std::array<std::uint64_t, 8> places;
      std::array<std::uint64_t, 8> line_ends;
      for (const bool lf_ends_lines : {false, true}) {
        for (const bool wide : {false, host::has_wide_vector_unit()}) {
          special.fill(~std::uint64_t{0});
          places.fill(~std::uint64_t{0});
          line_ends.fill(~std::uint64_t{0});
          mark_block(bytes.data(), size, pairs, lf_ends_lines, special, places, line_ends, wide);
          mark_special_bytes(bytes.data(), size, true, plain);
          for (std::size_t place = 0; place < (size + 63) / 64 * 64; ++place) {
            const auto bit = [&](const std::array<std::uint64_t, 8>& words) {
              return ((words[place / 64] >> (place % 64)) & 1u) != 0;
            };
            ASSERT_EQ(bit(special), bit(plain)) << place << " of " << size;
            bool stands = false;
            for (std::size_t k = 0; k < count; ++k) {
              const ProbePair& pair = pairs.pairs[k];
              stands =
                  stands || (place + pair.distance < size &&
                             (static_cast<unsigned char>(bytes[place]) & ~0x20) == pair.first &&
                             (static_cast<unsigned char>(bytes[place + pair.distance]) & ~0x20) ==
                                 pair.second);
            }
            ASSERT_EQ(bit(places), stands) << place << " of " << size << ", " << count << " pairs";
            const bool line_end =
                place < size && (lf_ends_lines ? bytes[place] == '\n'
                                               : bytes[place] == '\r' && place + 1 < size &&
                                                     bytes[place + 1] == '\n');
            ASSERT_EQ(bit(line_ends), line_end)
                << place << " of " << size << (lf_ends_lines ? " in Unix text" : "");
          }
        }
      }
      for (std::size_t from = 0; from < size; from += 7) {
        for (std::size_t to = from; to <= size; to += 13) {
          bool any = false;
          for (std::size_t place = from; place < to; ++place) {
            any = any || ((places[place / 64] >> (place % 64)) & 1u) != 0;
          }
          ASSERT_EQ(any_marked(places, from, to), any) << from << " to " << to;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kelpix::files
