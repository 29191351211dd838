// What the reader of a regular file wants done to each block of it as soon
// as the block is read, so that the work can go on beside the run: the file
// table marks a block's special bytes and line ends. A disk that reads a
// file's next block ahead, on a thread of its own, prepares it there too;
// the run then gets the block read and marked while it worked on the last.
#pragma once

#include <span>

namespace kelpix::host {

class BlockPreparation {
 public:
  virtual ~BlockPreparation() = default;

  // A whole block read ahead, on the disk's thread. It is the only call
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

}  // namespace kelpix::host
