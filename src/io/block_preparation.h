// The read-ahead job: what the reader of a regular file wants done to each
// block of it as soon as the block is read, so that the work goes on beside
// the run (the file table marks a block's special bytes and line ends). The
// reader hands it to the engine with the file (Disk::read_ahead); the
// engine's worker then reads the file's next block and runs the job on it
// while the run works on the last one, and the run gets the block read and
// marked.
#pragma once

#include <span>

namespace kelpix::io {

class BlockPreparation {
 public:
  virtual ~BlockPreparation() = default;

  // A whole block read ahead, on the engine's worker. It is the only call
  // that runs there, never two at once, and never while a call below runs;
  // what it writes is the preparation's own until block_lent says whether
  // the block was taken.
  virtual void prepare_ahead(std::span<const char> block) = 0;
  // On the caller's thread, in the call that lends from a block that was
  // not lent from before: `prepared` when it is the block prepare_ahead was
  // last given, false when it was read just now and never prepared. The
  // next block is read ahead after this returns, so this is the place to
  // take what prepare_ahead will need.
  virtual void block_lent(bool prepared) = 0;
};

}  // namespace kelpix::io
