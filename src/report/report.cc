/*
 * Writes the screen texts of a run as fixed sequences of colour, column and text operations on the
 * console passed in. The heading leaves its last row open, with "looking..." at the report column;
 * progress numbers are then put at the left of the current row, and a found post or a closing
 * message is written from the report column and ends the row. No state is kept here: the functions
 * depend on the cursor and colour that the call before left in the console.
 */
#include "report/report.h"

#include <string_view>

namespace kelpix::report {
namespace {

// Where "Report" begins in the heading: "Line #" and three blanks take columns 1 to 9.
constexpr int kReportColumn = 10;
constexpr int kProgressColumn = 1;

// Colours, each on background 0.
constexpr int kOrdinary = 7;           // light grey
constexpr int kBright = 15;            // bright white
constexpr int kSeparatorColour = 1;    // blue
constexpr int kLineNumberColour = 11;  // light cyan
// Adding 16 to a colour makes it blink, so this is 27.
constexpr int kBlinking = 16 + 11;     // light cyan, blinking

// 51 horizontal line segments of code page 437.
constexpr std::string_view kSeparator =
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4";
// The size counts bytes, one for each segment, so a segment lost or added in an edit stops the
// build.
static_assert(kSeparator.size() == 51);

constexpr bool kLineEnd = true;
constexpr bool kNoLineEnd = false;

// Sets no colour: the message appears in the one current at the call.
void show_complaint(console::Console& console, std::string_view message) {
  show_empty_line(console);
  console.print_text(message, kLineEnd);
}

}  // namespace

// An empty text with a line end: only the row changes.
void show_empty_line(console::Console& console) { console.print_text({}, kLineEnd); }

void show_usage(console::Console& console) {
  show_empty_line(console);
  console.print_text("syntax is: ", kNoLineEnd);
  console.set_colour(kBright, 0);
  console.print_text("kelpix.exe [[drive:]\\path\\]filename", kLineEnd);
  console.set_colour(kOrdinary, 0);
  show_empty_line(console);
  console.print_text("where ", kNoLineEnd);
  console.set_colour(kBright, 0);
  console.print_text("[[drive:]\\path\\]filename ", kNoLineEnd);
  console.set_colour(kOrdinary, 0);
  console.print_text("is the config file to use", kLineEnd);
}

void show_heading(console::Console& console) {
  console.set_colour(kBright, 0);
  show_empty_line(console);
  console.print_text("Line #   Report", kLineEnd);
  console.set_colour(kSeparatorColour, 0);
  console.print_text(kSeparator, kLineEnd);
  console.set_colour(kOrdinary, 0);
  // No line end follows from here on, so the row stays open for the line numbers at column 1 and
  // for the text that later replaces "looking...".
  console.move_to_column(kReportColumn);
  console.print_text("looking", kNoLineEnd);
  console.set_colour(kBlinking, 0);
  console.print_text("...", kNoLineEnd);
  console.set_colour(kOrdinary, 0);
}

// Moves only to the left column and ends no row, so each number is written over the one before it.
void show_progress(console::Console& console, std::string_view line_number_text) {
  console.set_colour(kLineNumberColour, 0);
  console.move_to_column(kProgressColumn);
  console.print_text(line_number_text, kNoLineEnd);
  console.set_colour(kOrdinary, 0);
}

void show_progress_of_lines(console::Console& console, console::TextsInPlace& line_number_texts) {
  // In order: the colour and background of the number, its column, and the colour and background
  // left afterwards. They must stay equal to what show_progress sets, or the two displays would
  // differ.
  console.print_in_place({kLineNumberColour, 0, kProgressColumn, kOrdinary, 0}, line_number_texts);
}

void show_post_found(console::Console& console, float post_number) {
  console.move_to_column(kReportColumn);
  // These 20 characters cover the 10 of "looking..." that the heading put at the same column. They
  // take the current colour; only the number is bright.
  console.print_text("found message post #", kNoLineEnd);
  console.set_colour(kBright, 0);
  console.print_number(post_number, kLineEnd);
  console.set_colour(kOrdinary, 0);
}

void show_config_open_complaint(console::Console& console) {
  show_complaint(console, "There is a problem opening the config file");
}

void show_config_format_complaint(console::Console& console) {
  show_complaint(console, "There is a problem with the format of the config file");
}

void show_input_open_complaint(console::Console& console) {
  show_complaint(console, "error opening input file");
}

void show_rest_not_found(console::Console& console) {
  console.move_to_column(kReportColumn);
  console.set_colour(kOrdinary, 0);
  console.print_text("the rest of the earlier log was not found", kLineEnd);
}

void show_closing_line(console::Console& console) {
  console.move_to_column(kReportColumn);
  // Longer than "looking...", so nothing of it remains when no post was found.
  console.print_text("no more message posts to process", kLineEnd);
}

}  // namespace kelpix::report
