// What every host's disk keeps for a regular file: its position, a read
// block that serves the file table's small requests, and a write-behind that
// gathers its small writes. The system's own calls come in as callables:
//   read_at(offset, into, got) -> DiskStatus
//   write_at(offset, bytes) -> DiskStatus
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <vector>

#include "host/disk.h"

namespace kelpix::host {

// Reads are served from blocks of this size: large enough that the system
// calls cost little, small enough that a block is still in the processor
// cache when the file table takes from it (measured: 64 KiB reads a
// gigabyte in 0.73 s, 128 KiB in 1.05 s). Writes are gathered up to the same
// size.
inline constexpr std::size_t kReadBlock = 64 * 1024;
inline constexpr std::size_t kWriteBlock = 64 * 1024;

struct FileBlocks {
  std::uint64_t position = 0;
  // A full block read at `block_start`; a short read is never kept, so data
  // appended to the file later are still seen.
  std::vector<char> block;
  std::uint64_t block_start = 0;
  bool block_valid = false;
  // Bytes written and not yet on the disk, from `pending_start` on.
  std::vector<char> pending;
  std::uint64_t pending_start = 0;

  // The bytes at the position, up to `most`, from the block; the view lasts
  // until the next call on the file.
  template <class ReadAt>
  DiskStatus serve(std::size_t most, std::span<const char>& bytes, ReadAt&& read_at) {
    const bool cached =
        block_valid && position >= block_start && position < block_start + block.size();
    std::size_t available = 0;
    if (cached) {
      available = block.size() - static_cast<std::size_t>(position - block_start);
    } else {
      block.resize(kReadBlock);
      block_valid = false;
      const DiskStatus status = read_at(position, std::span<char>(block), available);
      if (status != DiskStatus::kOk) return status;
      block_start = position;
      block_valid = available == kReadBlock;
    }
    const std::size_t offset = static_cast<std::size_t>(position - block_start);
    const std::size_t got = std::min(most, available);
    bytes = std::span<const char>(block.data() + offset, got);
    position += got;
    return DiskStatus::kOk;
  }

  // Everything gathered goes to the disk at once.
  template <class WriteAt>
  DiskStatus flush(WriteAt&& write_at) {
    if (pending.empty()) return DiskStatus::kOk;
    const DiskStatus status = write_at(pending_start, std::span<const char>(pending));
    pending.clear();
    return status;
  }

  // The bytes written at the position are gathered, and go to the disk once
  // a block's worth waits.
  template <class WriteAt>
  DiskStatus write(std::span<const char> bytes, WriteAt&& write_at) {
    block_valid = false;
    if (pending.empty()) pending_start = position;
    try {
      pending.insert(pending.end(), bytes.begin(), bytes.end());
    } catch (const std::bad_alloc&) {
      // No memory to gather them in: they go out now, after what is gathered.
      if (const DiskStatus flushed = flush(write_at); flushed != DiskStatus::kOk) return flushed;
      if (const DiskStatus written = write_at(position, bytes); written != DiskStatus::kOk) {
        return written;
      }
      position += bytes.size();
      return DiskStatus::kOk;
    }
    position += bytes.size();
    if (pending.size() >= kWriteBlock) return flush(write_at);
    return DiskStatus::kOk;
  }
};

}  // namespace kelpix::host
