// The fatal error report: what an error that is not trapped leaves on
// standard output before the run ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelpix::runtime {

// CR LF, the error's text, " in line 0 of " (not after "No line number in "),
// "module KELPIX   at address HHHH:LLLL", CR LF. The location is the ordinal
// of the statement that failed (ErrorTrap::statements_started), its high and
// low 16 bits in capital hexadecimal.
std::string fatal_report_text(int number, std::uint32_t location);

// Shown on the console after the report and the end actions, between two line
// ends; a key ends the wait.
inline constexpr std::string_view kReturnPrompt = "Hit any key to return to system";

}  // namespace kelpix::runtime
