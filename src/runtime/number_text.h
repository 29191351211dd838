// The text of a single-precision value: a blank or "-", then at most seven
// significant digits in fixed or exponent form ("1", ".5", "1.000001E+07").
#pragma once

#include <string>
#include <string_view>

namespace kelpix::runtime {

std::string number_text(float value);

// The same into a buffer the caller keeps (at least 16 bytes), for the
// per-line path; returns the text in it.
std::string_view number_text_into(float value, char (&buffer)[16]);

}  // namespace kelpix::runtime
