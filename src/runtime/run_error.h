// Run-time errors: every operation that fails throws one, carrying its number.
#pragma once

#include <string_view>

namespace kelpix::runtime {

// Error numbers that mean one thing each. Trappable errors are 1 to 255; the
// run-time services' own failures are numbered above 255 and never trapped.
enum ErrorNumber : int {
  kReturnWithoutCall = 3,
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kOutOfStringSpace = 14,
  kDeviceTimeout = 24,
  kDeviceFault = 25,
  kOutOfPaper = 27,
  kBadFileNameOrNumber = 52,
  kFileNotFound = 53,
  kBadFileMode = 54,
  kFileAlreadyOpen = 55,
  kDeviceIoError = 57,
  kDiskFull = 61,
  kInputPastEnd = 62,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
  // Internal failures: always fatal.
  kOutOfStackSpace = 256,
  kStringSpaceCorrupt = 257,
  kNoLineNumber = 258,
};

// A failed operation. Thrown by the operation, caught by the error trap.
struct RunError {
  int number;
};

// A failure that the error trap must not catch: it ends the run with the
// fatal error report.
struct FatalError {
  int number;
};

// The error's own text ("Illegal function call"); "Unprintable error" for a
// number that has none.
std::string_view error_text(int number);

[[noreturn]] inline void raise(int number) { throw RunError{number}; }

}  // namespace kelpix::runtime
