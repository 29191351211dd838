// What the file table needs of the screen, so that it does not depend on the
// console layer. The program implements it over its console.
#pragma once

#include <string_view>

namespace kelpix::files {

class ScreenDevice {
 public:
  virtual ~ScreenDevice() = default;
  // A line written to SCRN: the text as the console's print text writes it,
  // then the end of the line (the cursor to the next row).
  virtual void write_line(std::string_view text) = 0;
  // Everything the console holds is shown on the terminal. Called before a
  // device that is the terminal (CONS:, CON) gets bytes written directly.
  virtual void bring_up_to_date() = 0;
  // Called at every refill of an input buffer: the run reads on without
  // showing anything, and what the console holds back goes out once due.
  // (Before a read that waits, the host has the console brought up to date.)
  virtual void keep_up() {}
};

// A screen for a program without one: SCRN lines go nowhere.
class NoScreen final : public ScreenDevice {
 public:
  void write_line(std::string_view) override {}
  void bring_up_to_date() override {}
};

}  // namespace kelpix::files
