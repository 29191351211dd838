/*
 * Checks which start-up conditions let a run go on, shown by an empty status, and which end it
 * with a message and a status.
 */
#include "runtime/start_up_checks.h"

#include <gtest/gtest.h>

#include "host/host.h"
#include "support/fake_process.h"

namespace kelpix::runtime {
namespace {

using host::HostVersion;
using host::MemoryCheck;

// The version is checked before the memory: 2.0 without room for the stack gives only the version
// message. The minor number counts as a whole number, so 2.9 is older than 2.10. Version 1.25 ends
// without any message.
TEST(StartUpChecks, EachOutcome) {
  struct Case {
    HostVersion version;
    MemoryCheck memory;
    std::optional<int> status;
    std::string output;
  };
  const Case cases[] = {
      {{5, 0}, MemoryCheck::kEnough, std::nullopt, ""},
      {{2, 10}, MemoryCheck::kEnough, std::nullopt, ""},
      {{3, 0}, MemoryCheck::kEnough, std::nullopt, ""},
      {{2, 9}, MemoryCheck::kEnough, 0, "\r\nRequires DOS 2.10 or later\r\n"},
      {{2, 0}, MemoryCheck::kNoRoomForStack, 0, "\r\nRequires DOS 2.10 or later\r\n"},
      {{1, 25}, MemoryCheck::kEnough, 0, ""},
      {{5, 0}, MemoryCheck::kNoRoomForStringSpace, 2, "\r\nOut of memory"},
      {{5, 0},
       MemoryCheck::kNoRoomForStack,
       255,
       "\r\nrun-time error R6000\r\n- stack overflow\r\n"},
  };
  for (const auto& c : cases) {
    fakes::FakeProcess process;
    process.host_version = c.version;
    process.memory = c.memory;
    // Even on a console these messages wait for no key, which the count below shows.
    process.input_is_console = process.output_is_console = true;
    EXPECT_EQ(check_start(process, process.standard_output), c.status)
        << c.version.major << "." << c.version.minor;
    EXPECT_EQ(process.output, c.output);
    EXPECT_EQ(process.key_waits, 0);
    // Only a run that goes on needs the interruption signals caught.
    EXPECT_EQ(process.interruptions_caught, !c.status.has_value());
  }
}

// Uses the host's own version and memory, so the result depends on the stack limit the tests run
// under.
TEST(StartUpChecks, TheRealHostPassesThem) {
  const auto process = host::open_process(0, nullptr);
  const auto output = host::open_terminal();
  EXPECT_EQ(check_start(*process, *output), std::nullopt);
}

}  // namespace
}  // namespace kelpix::runtime
