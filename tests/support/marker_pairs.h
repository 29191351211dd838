// The pairs of ON-LINE and POSTED as the scan looks for them: "-L" and P
// with D five bytes on, both bytes with bit 5 cleared.
#pragma once

#include "files/block_mark_pass.h"

namespace kelpix::testing {

inline files::ProbePairs marker_pairs() {
  files::ProbePairs pairs;
  pairs.pairs[0] = {'-' & ~0x20, 'L', 1};
  pairs.pairs[1] = {'P', 'D', 5};
  pairs.count = 2;
  return pairs;
}

}  // namespace kelpix::testing
