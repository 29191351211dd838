// The SCRN: device of the file table, written through the run's console.
#pragma once

#include <string_view>

#include "console/console.h"
#include "files/screen_device.h"

namespace kelpix::app {

class ConsoleScreen final : public files::ScreenDevice {
 public:
  explicit ConsoleScreen(console::Console& console) : console_(console) {}

  void write_line(std::string_view text) override { console_.print_text(text, true); }
  void bring_up_to_date() override { console_.bring_up_to_date(); }
  void keep_up() override { console_.keep_up(); }

 private:
  console::Console& console_;
};

}  // namespace kelpix::app
