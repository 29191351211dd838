/*
 * Checks the text of a fatal error's report against a table, byte for byte, line ends included.
 */
#include "runtime/fatal_report.h"

#include <gtest/gtest.h>

#include "runtime/run_error.h"

namespace kelpix::runtime {
namespace {

TEST(FatalReport, ExactBytesOfEachForm) {
  struct Case {
    int number;
    std::uint32_t location;
    std::string report;
  };
  const Case cases[] = {
      {kOutOfStackSpace, 5,
       "\r\nOut of stack space in line 0 of module KELPIX   at address 0000:0005\r\n"},
      {kStringSpaceCorrupt, 0x0001A3F1,
       "\r\nString space corrupt in line 0 of module KELPIX   at address 0001:A3F1\r\n"},
      {kNoLineNumber, 0xFFFFFFFF, "\r\nNo line number in module KELPIX   at address FFFF:FFFF\r\n"},
      {kDiskFull, 0x00ABCDEF,
       "\r\nDisk full in line 0 of module KELPIX   at address 00AB:CDEF\r\n"},
      {999, 0, "\r\nUnprintable error in line 0 of module KELPIX   at address 0000:0000\r\n"},
      {0, 16, "\r\nUnprintable error in line 0 of module KELPIX   at address 0000:0010\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(fatal_report_text(c.number, c.location), c.report);
}

}  // namespace
}  // namespace kelpix::runtime
