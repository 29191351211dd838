/*
 * Runs write_all against real descriptors, where an empty result means every byte was written and
 * a WriteFailure carries the errno of the write that failed.
 */
#include "host/posix/posix_write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>

namespace kelpix::host {
namespace {

std::string content_of(int descriptor) {
  // pread leaves the file position where the writes put it. At most 64 bytes come back, and a
  // failed read gives an empty string.
  std::string content(64, '\0');
  const ssize_t got = ::pread(descriptor, content.data(), content.size(), 0);
  content.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  return content;
}

TEST(PosixWriteAll, WritesEveryByteAtThePositionOrAtTheOffset) {
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const int descriptor = ::fileno(file);
  EXPECT_FALSE(write_all(descriptor, std::string_view("abcdef")).has_value());
  // A write at an offset must not move the position: it stays at 6 after abcdef, so XY replaces cd
  // and gh lands after f.
  EXPECT_FALSE(write_all(descriptor, std::string_view("XY"), 2).has_value());
  EXPECT_FALSE(write_all(descriptor, std::string_view("gh")).has_value());
  EXPECT_EQ(content_of(descriptor), "abXYefgh");
  std::fclose(file);
}

TEST(PosixWriteAll, AFullDeviceStoresNothingAndAFailureKeepsItsCode) {
  if (std::filesystem::exists("/dev/full")) {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    const std::optional<WriteFailure> failure = write_all(full, std::string_view("x"));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->error, ENOSPC);
    ::close(full);
  }
  // A reader gone away: the run ignores the signal, so the write just fails.
  std::signal(SIGPIPE, SIG_IGN);
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  ::close(pipe_ends[0]);
  const std::optional<WriteFailure> failure = write_all(pipe_ends[1], std::string_view("x"));
  ::close(pipe_ends[1]);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->error, EPIPE);
}

TEST(PosixWriteAll, NothingToWriteIsDoneAtOnce) {
  // A write call on descriptor -1 would fail with EBADF, so empty input has to succeed without
  // depending on one.
  EXPECT_FALSE(write_all(-1, std::string_view()).has_value());
}

}  // namespace
}  // namespace kelpix::host
