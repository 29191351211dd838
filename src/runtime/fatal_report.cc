/*
 * Joins fixed pieces, the error's text and the statement count into one string, which the caller
 * writes out.
 */
#include "runtime/fatal_report.h"

#include "runtime/run_error.h"

namespace kelpix::runtime {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
// The program's lines carry no numbers, so the line shown is always 0.
constexpr std::string_view kLinePart = " in line 0 of ";
constexpr std::string_view kModulePart = "module KELPIX   at address ";

// Always four digits, highest first, leading zeros kept; bits above the low 16 are ignored.
void append_hex_group(std::string& out, std::uint32_t group) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(group >> shift) & 0xF];
}

}  // namespace

std::string fatal_report_text(int number, std::uint32_t location) {
  std::string report(kLineEnd);
  report += error_text(number);
  if (number != kNoLineNumber) report += kLinePart;
  report += kModulePart;
  // Statement 70000 is 0x11170, so it shows as "0001:1170".
  append_hex_group(report, location >> 16);
  report += ':';
  append_hex_group(report, location & 0xFFFF);
  report += kLineEnd;
  return report;
}

}  // namespace kelpix::runtime
