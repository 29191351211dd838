// The console: a character-cell display with a print position and a current
// colour, written by four operations. Where its output goes (a terminal, or
// standard output as plain bytes) is decided once when it is made.
#pragma once

#include <string_view>

namespace kelpix::console {

// Where a run of texts is printed, one after the other in the same place.
struct PlaceInRow {
  int foreground = 7;
  int background = 0;
  int column = 1;
  // The colour set after each text.
  int foreground_after = 7;
  int background_after = 0;
};

// The texts of such a run, handed out one at a time; a text lasts until the
// next is asked for.
class TextsInPlace {
 public:
  // False when there is none left.
  virtual bool next(std::string_view& text) = 0;

 protected:
  ~TextsInPlace() = default;
};

// The four operations that print one text of such a run, on whatever has
// them (a console, the cell model).
template <class Target>
void print_one_in_place(Target& target, const PlaceInRow& place, std::string_view text) {
  target.set_colour(place.foreground, place.background);
  target.move_to_column(place.column);
  target.print_text(text, false);
  target.set_colour(place.foreground_after, place.background_after);
}

class Console {
 public:
  virtual ~Console() = default;

  // Raises error 5 for a foreground outside 0..31 or a background outside 0..15.
  virtual void set_colour(int foreground, int background) = 0;
  // Raises error 5 for a column outside 1..W.
  virtual void move_to_column(int column) = 0;
  virtual void print_text(std::string_view text, bool line_end) = 0;
  // The value's number text followed by one blank, as one item.
  virtual void print_number(float value, bool line_end) = 0;
  // For each text in turn: set_colour(foreground, background),
  // move_to_column(column), print_text(text, no line end) and
  // set_colour(foreground_after, background_after), raising as they would.
  // A console may take them in fewer steps where the outcome is the same (a
  // display keeps only what the last texts leave in the row).
  virtual void print_in_place(const PlaceInRow& place, TextsInPlace& texts) {
    std::string_view text;
    while (texts.next(text)) print_one_in_place(*this, place, text);
  }

  // Brings the terminal fully up to date; called before anything else writes
  // to the terminal (a device file, the fatal error report).
  virtual void bring_up_to_date() = 0;
  // Called now and then while the run works without showing anything (it
  // reads the lines of a long block): what the console holds back (a batch
  // of redirected output, a frame not drawn yet) goes out once it is due.
  virtual void keep_up() {}
  // The end of the run: everything shown, the cursor shown again at the print
  // position, the terminal restored as it was found. Safe to call twice.
  virtual void finish() = 0;
};

}  // namespace kelpix::console
