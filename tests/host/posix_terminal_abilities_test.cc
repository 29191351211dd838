// What the environment says a POSIX terminal takes.
#include "host/posix/posix_terminal_abilities.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace kelpix::host {
namespace {

// Cases fill these members by position, so their order matters. The defaults are what an
// environment without NO_COLOR and TERM is expected to give; a case that sets escape_sequences has
// to spell out colour before it.
struct AbilityCase {
  std::map<std::string, std::string> variables;
  bool true_colour;
  bool utf8;
  bool colour = true;
  bool escape_sequences = false;
};

class PosixTerminalAbilities : public ::testing::TestWithParam<AbilityCase> {};

TEST_P(PosixTerminalAbilities, FromTheEnvironment) {
  const auto& variables = GetParam().variables;
  // A name missing from the map reads as an empty string, so an unset variable and an empty one
  // look the same to the code under test.
  const TerminalAbilities abilities = abilities_from_environment([&](const char* name) {
    const auto found = variables.find(name);
    return found == variables.end() ? std::string() : found->second;
  });
  EXPECT_EQ(abilities.true_colour, GetParam().true_colour);
  EXPECT_EQ(abilities.utf8, GetParam().utf8);
  EXPECT_EQ(abilities.colour, GetParam().colour);
  EXPECT_EQ(abilities.escape_sequences, GetParam().escape_sequences);
}

// LC_ALL goes before LC_CTYPE, and that before LANG: with LC_ALL=C the two C.UTF-8 values beside
// it do not count. NO_COLOR=1 turns colour off but leaves true_colour to COLORTERM, and an empty
// NO_COLOR changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, PosixTerminalAbilities,
    ::testing::Values(
        AbilityCase{{}, false, false},
        AbilityCase{{{"COLORTERM", "truecolor"}, {"LANG", "C.UTF-8"}}, true, true},
        AbilityCase{{{"COLORTERM", "24bit"}, {"LANG", "en_US.utf8"}}, true, true},
        AbilityCase{{{"COLORTERM", "yes"}, {"LANG", "de_DE.ISO-8859-1"}}, false, false},
        AbilityCase{{{"LC_ALL", "C"}, {"LC_CTYPE", "C.UTF-8"}, {"LANG", "C.UTF-8"}}, false, false},
        AbilityCase{{{"LC_CTYPE", "en_GB.UTF-8"}, {"LANG", "C"}}, false, true},
        AbilityCase{{{"NO_COLOR", "1"}}, false, false, false},
        AbilityCase{{{"NO_COLOR", "1"}, {"COLORTERM", "truecolor"}}, true, false, false},
        AbilityCase{{{"NO_COLOR", ""}}, false, false, true},
        AbilityCase{{{"TERM", "xterm-256color"}}, false, false, true, true},
        AbilityCase{{{"TERM", "vt100"}}, false, false, true, true},
        AbilityCase{{{"TERM", "dumb"}}, false, false, true, false},
        AbilityCase{{{"TERM", ""}}, false, false, true, false}));

}  // namespace
}  // namespace kelpix::host
