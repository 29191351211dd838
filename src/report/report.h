// Everything kelpix shows, each as its fixed sequence of console operations.
// Every output starts and ends with colour 7 on 0 current.
#pragma once

#include <string_view>

#include "console/console.h"

namespace kelpix::report {

void show_usage(console::Console& console);
void show_heading(console::Console& console);
// `line_number_text` is the line number's text, trimmed.
void show_progress(console::Console& console, std::string_view line_number_text);
// The progress displays of lines one after the other, each as show_progress
// shows it, their number texts handed out by `line_number_texts`.
void show_progress_of_lines(console::Console& console, console::TextsInPlace& line_number_texts);
void show_post_found(console::Console& console, float post_number);
void show_config_open_complaint(console::Console& console);
void show_config_format_complaint(console::Console& console);
void show_input_open_complaint(console::Console& console);
void show_closing_line(console::Console& console);
// A resumed run whose log was rotated away or deleted before its last run's
// work was read to its end.
void show_rest_not_found(console::Console& console);
void show_empty_line(console::Console& console);

}  // namespace kelpix::report
