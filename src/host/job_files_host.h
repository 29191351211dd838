// The files of a resumable job on this system: job::JobFiles over the
// system's own calls.
#pragma once

#include <memory>

#include "job/job_files.h"

namespace kelpix::host {

std::unique_ptr<job::JobFiles> open_job_files();

}  // namespace kelpix::host
