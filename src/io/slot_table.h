// The open files of a disk by their handle: a handle is the index of the
// file's slot, and a closed file's slot is given to the next file opened.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "host/disk.h"

namespace kelpix::io {

template <class File>
class SlotTable {
 public:
  // Null for a handle that names no open file.
  File* find(host::HostFile handle) {
    if (handle < 0 || static_cast<std::size_t>(handle) >= slots_.size()) return nullptr;
    return slots_[static_cast<std::size_t>(handle)].get();
  }
  const File* find(host::HostFile handle) const {
    return const_cast<SlotTable*>(this)->find(handle);
  }
  host::HostFile add(std::unique_ptr<File> file) {
    auto free_slot = std::find(slots_.begin(), slots_.end(), nullptr);
    if (free_slot == slots_.end()) free_slot = slots_.insert(slots_.end(), nullptr);
    *free_slot = std::move(file);
    return static_cast<host::HostFile>(free_slot - slots_.begin());
  }
  void remove(host::HostFile handle) { slots_[static_cast<std::size_t>(handle)].reset(); }
  template <class Visit>
  void for_each(Visit visit) {
    for (const std::unique_ptr<File>& file : slots_) {
      if (file) visit(*file);
    }
  }

 private:
  std::vector<std::unique_ptr<File>> slots_;
};

}  // namespace kelpix::io
