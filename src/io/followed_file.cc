/*
 * Keeps up to the last 64 bytes read, oldest first, across reads of any size.
 */
#include "io/followed_file.h"

#include <algorithm>
#include <cstring>

namespace kelpix::io {

void FollowedFile::remember_read(std::span<const char> bytes) {
  if (bytes.size() >= last_read_.size()) {
    std::memcpy(last_read_.data(), bytes.data() + bytes.size() - last_read_.size(),
                last_read_.size());
    last_read_size_ = last_read_.size();
    return;
  }
  // With 50 bytes remembered and 30 new, kept is min(50, 34) = 34: the oldest 16 drop out.
  const std::size_t kept = std::min(last_read_size_, last_read_.size() - bytes.size());
  std::memmove(last_read_.data(), last_read_.data() + last_read_size_ - kept, kept);
  std::memcpy(last_read_.data() + kept, bytes.data(), bytes.size());
  last_read_size_ = kept + bytes.size();
}

}  // namespace kelpix::io
