// Makes the run's console. The destination is decided here, once: the
// terminal when standard output is one and TERM names a terminal that takes
// escape sequences (not dumb, not unset), else redirected output (with
// nothing handed over at all when standard output is the null device).
//
// On a terminal, W is 80 when it has at least 80 columns, else 40; H is its
// row count; the print position starts at its cursor, asked of it with a
// short timeout (no answer: column 1 of row H). Colours are 24-bit, and code
// page 437 goes out as UTF-8, where the terminal's abilities say it takes
// them; colours and blinking are left out where the user wants none, and a
// terminal that takes no escape sequences gets redirected output.
//
// The app registers finish() as an end action; the fatal error report and
// the SCRN:/CONS: devices call bring_up_to_date() before writing to the
// terminal themselves.
#pragma once

#include <chrono>
#include <memory>

#include "console/console.h"
#include "console/display_console.h"
#include "console/output_batch.h"
#include "host/terminal.h"

namespace kelpix::console {

inline constexpr std::chrono::milliseconds kCursorQueryTimeout{200};

// `batch_bytes` is the most that redirected output gathers before a write
// (see OutputBatch); 0 writes every item as it comes.
std::unique_ptr<Console> open_console(host::Terminal& terminal,
                                      std::size_t batch_bytes = OutputBatch::kBatchBytes);

// The pieces of that decision, for tests.
DisplayGeometry display_geometry(host::Terminal& terminal);
TerminalStyle terminal_style(host::Terminal& terminal);
// Whether the terminal named by TERM can be driven at all (not dumb, not unnamed).
bool takes_escape_sequences(host::Terminal& terminal);

}  // namespace kelpix::console
