// The host of a run: its process, its terminal (standard output) and its
// disk (files, devices and the unnamed temporary files). Each system has
// one implementation of these (posix/posix_host.cc, windows/windows_host.cc); the program
// makes them here and never learns which system it runs on.
#pragma once

#include <memory>

#include "host/disk.h"
#include "host/process.h"
#include "host/terminal.h"

namespace kelpix::host {

// `argv` as main() received it; a system that keeps its own command line
// may pass it by.
std::unique_ptr<Process> open_process(int argc, const char* const* argv);
// Changes nothing on the terminal until the console asks for it.
std::unique_ptr<Terminal> open_terminal();
std::unique_ptr<Disk> open_disk();

}  // namespace kelpix::host
