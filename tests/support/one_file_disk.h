// A disk of one file to read, in pieces of at most `chunk` bytes: copied
// into the buffer it is given, lent in the pieces asked for, or lent in
// blocks of `chunk` bytes of its own (as the real disk lends a regular
// file), each lent piece or block gone when the next is lent.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "support/lent_blocks.h"
#include "support/quiet_disk.h"

namespace kelpix::testing {

enum class Lending { copies, lends_pieces, lends_blocks };

class OneFileDisk final : public QuietDisk {
 public:
  OneFileDisk(std::string content, std::size_t chunk, Lending lending, bool device = false)
      : blocks_(std::move(content), chunk), chunk_(chunk), lending_(lending), device_(device) {}

  // How often bytes were lent.
  int lends() const { return pieces_lent_ + blocks_.blocks_lent(); }

  host::Opened open(const host::DiskName&, host::Access) override {
    host::Opened opened;
    opened.status = host::DiskStatus::kOk;
    opened.file = 0;
    opened.character_device = device_;
    return opened;
  }
  host::DiskStatus create(const host::DiskName&) override { return host::DiskStatus::kOther; }
  host::DiskStatus read(host::HostFile, std::span<char> into, std::size_t& got) override {
    got = next_piece(into.size());
    blocks_.content().copy(into.data(), got, blocks_.position() - got);
    return host::DiskStatus::kOk;
  }
  host::DiskStatus read_lent(host::HostFile file, std::span<char> into,
                             std::span<const char>& bytes) override {
    if (lending_ != Lending::lends_pieces) return Disk::read_lent(file, into, bytes);
    const std::size_t got = next_piece(into.size());
    // The piece lent before is gone, as a disk's block would be.
    piece_ = std::make_unique<char[]>(got == 0 ? 1 : got);
    blocks_.content().copy(piece_.get(), got, blocks_.position() - got);
    bytes = std::span<const char>(piece_.get(), got);
    ++pieces_lent_;
    return host::DiskStatus::kOk;
  }
  bool lend_from_block(host::HostFile, std::size_t most, std::span<const char>& bytes,
                       host::DiskStatus& status) override {
    if (lending_ != Lending::lends_blocks) return false;
    status = host::DiskStatus::kOk;
    bytes = blocks_.lend(most);
    return true;
  }
  host::DiskStatus write(host::HostFile, std::span<const char>) override {
    return host::DiskStatus::kOther;
  }
  host::DiskStatus write_whole(host::HostFile, std::span<const char>) override {
    return host::DiskStatus::kOther;
  }
  host::DiskStatus seek(host::HostFile, std::uint64_t position) override {
    blocks_.seek(static_cast<std::size_t>(position));
    return host::DiskStatus::kOk;
  }
  host::DiskStatus size(host::HostFile, std::uint64_t& size) override {
    size = blocks_.content().size();
    return host::DiskStatus::kOk;
  }

 private:
  std::size_t next_piece(std::size_t asked) {
    const std::size_t got =
        std::min({asked, chunk_, blocks_.content().size() - blocks_.position()});
    blocks_.advance(got);
    return got;
  }

  LentBlocks blocks_;
  std::size_t chunk_;
  Lending lending_;
  bool device_;
  std::unique_ptr<char[]> piece_;
  int pieces_lent_ = 0;
};

}  // namespace kelpix::testing
