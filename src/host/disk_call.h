// What a failed disk call was doing: the same system error code means
// different rows of the failure tables for different calls. Each host's
// mapping of its codes takes it.
#pragma once

namespace kelpix::host {

enum class DiskCall { kOpen, kOpenDevice, kCreate, kRead, kWrite, kClose, kOther };

}  // namespace kelpix::host
