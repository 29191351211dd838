/*
 * Writes to a TemporaryFile, rewinds it and reads it back in small pieces, also after clearing it
 * and after moving it to another object.
 */
#include "host/temporary_file.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace kelpix::host {
namespace {

std::string read_to_end(TemporaryFile& file) {
  std::string content;
  std::array<char, 7> piece;  // smaller than what is read, so it takes several reads
  std::size_t got = 0;
  while (file.read(piece, got) && got > 0) content.append(piece.data(), got);
  return content;
}

TEST(TemporaryFile, GivesBackWhatWasWrittenAndEmptiesAgain) {
  std::optional<TemporaryFile> file = TemporaryFile::create();
  ASSERT_TRUE(file.has_value());
  // The explicit length keeps the inner zero byte, where a plain C string would end after five
  // bytes; the eleventh byte is the literal's own closing zero.
  const std::string bytes("one\r\n\0two\x1a", 11);
  ASSERT_TRUE(file->write(bytes));
  ASSERT_TRUE(file->write(std::string_view("three")));
  ASSERT_TRUE(file->rewind());
  EXPECT_EQ(read_to_end(*file), bytes + "three");

  ASSERT_TRUE(file->clear());
  EXPECT_EQ(read_to_end(*file), "");
  // No rewind comes before this write: had clear kept the old position, zero bytes would precede
  // "again".
  ASSERT_TRUE(file->write(std::string_view("again")));
  ASSERT_TRUE(file->rewind());
  EXPECT_EQ(read_to_end(*file), "again");
}

TEST(TemporaryFile, AMovedFileIsStillTheSameFile) {
  std::optional<TemporaryFile> file = TemporaryFile::create();
  ASSERT_TRUE(file.has_value());
  ASSERT_TRUE(file->write(std::string_view("kept")));
  TemporaryFile moved = std::move(*file);
  ASSERT_TRUE(moved.rewind());
  EXPECT_EQ(read_to_end(moved), "kept");
}

}  // namespace
}  // namespace kelpix::host
