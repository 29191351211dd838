/*
 * Turns an error number into its message by binary search in a constant table; numbers without an
 * entry share one fallback text.
 */
#include "runtime/run_error.h"

#include <algorithm>
#include <array>

namespace kelpix::runtime {
namespace {

struct ErrorEntry {
  int number;
  std::string_view text;
};

// Every error the run-time services can raise, in number order.
constexpr std::array kErrorTexts{
    ErrorEntry{kReturnWithoutCall, "Return without a pending call"},
    ErrorEntry{kIllegalFunctionCall, "Illegal function call"},
    ErrorEntry{kOverflow, "Overflow"},
    ErrorEntry{kOutOfMemory, "Out of memory"},
    ErrorEntry{kOutOfStringSpace, "Out of string space"},
    ErrorEntry{kDeviceTimeout, "Device timeout"},
    ErrorEntry{kDeviceFault, "Device fault"},
    ErrorEntry{kOutOfPaper, "Out of paper"},
    ErrorEntry{kBadFileNameOrNumber, "Bad file name or number"},
    ErrorEntry{kFileNotFound, "File not found"},
    ErrorEntry{kBadFileMode, "Bad file mode"},
    ErrorEntry{kFileAlreadyOpen, "File already open"},
    ErrorEntry{kDeviceIoError, "Device I/O error"},
    ErrorEntry{kDiskFull, "Disk full"},
    ErrorEntry{kInputPastEnd, "Input past end of file"},
    ErrorEntry{kBadFileName, "Bad file name"},
    ErrorEntry{kTooManyFiles, "Too many files"},
    ErrorEntry{kDeviceUnavailable, "Device unavailable"},
    ErrorEntry{kPermissionDenied, "Permission denied"},
    ErrorEntry{kDiskNotReady, "Disk not ready"},
    ErrorEntry{kDiskMediaError, "Disk-media error"},
    ErrorEntry{kPathFileAccessError, "Path/File access error"},
    ErrorEntry{kPathNotFound, "Path not found"},
    ErrorEntry{kOutOfStackSpace, "Out of stack space"},
    ErrorEntry{kStringSpaceCorrupt, "String space corrupt"},
    ErrorEntry{kNoLineNumber, "No line number in "},
};

// The binary search in error_text needs ascending numbers, so an entry added out of place stops
// the build here. Equal neighbours still pass, and the search would then find only the first.
static_assert(std::ranges::is_sorted(kErrorTexts, {}, &ErrorEntry::number));

}  // namespace

std::string_view error_text(int number) {
  // Finds the first entry whose number is not below the one asked for, which need not be equal: 4
  // lands on the entry for 5, and 300 gives end().
  const auto* entry = std::ranges::lower_bound(kErrorTexts, number, {}, &ErrorEntry::number);
  // The end test must come first, since end() cannot be dereferenced; for 4, the entry's 5 differs
  // and the fallback is returned.
  if (entry == kErrorTexts.end() || entry->number != number) return "Unprintable error";
  return entry->text;
}

}  // namespace kelpix::runtime
