// What the whole program refuses before it shows or reads anything: a
// followed run on a disk that cannot follow its log.
#include "app/program.h"

#include <gtest/gtest.h>

#include "app/command_options.h"
#include "host/host.h"
#include "support/fake_disk.h"
#include "support/fake_process.h"

namespace kelpix::app {
namespace {

struct RefusalCase {
  const char* name;
  const char* command_line;
  // The in-memory disk follows nothing; this system's disk follows logs.
  bool on_this_systems_disk;
  std::optional<int> status;
  const char* said;
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, IsSaidOnStandardErrorWithTheRunsStatus) {
  const RefusalCase& refusal = GetParam();
  fakes::FakeProcess process;
  fakes::FakeDisk fake_disk;
  const auto systems_disk = host::open_disk();
  const host::Disk& disk = refusal.on_this_systems_disk ? *systems_disk : fake_disk;
  const CommandLine command_line = read_command_line(refusal.command_line);
  EXPECT_EQ(refused_on_this_disk(command_line.options, disk, process), refusal.status);
  EXPECT_EQ(process.standard_error, refusal.said);
  EXPECT_EQ(process.output, "") << "nothing shown";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusal,
    ::testing::Values(
        RefusalCase{"FollowOnADiskThatCannot", "--follow cfg.txt", false, 2,
                    "kelpix: --follow is not available on this system yet\n"},
        RefusalCase{"FollowAndResumeOnADiskThatCannot", "--resume --follow cfg.txt", false, 2,
                    "kelpix: --follow is not available on this system yet\n"},
        RefusalCase{"FollowOnThisSystemsDisk", "--follow cfg.txt", true, std::nullopt, ""},
        RefusalCase{"NoFollowOnADiskThatCannot", "--resume cfg.txt", false, std::nullopt, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelpix::app
