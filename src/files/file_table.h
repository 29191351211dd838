// The file table: sequential text files under file numbers 1 to 255. Every
// operation either completes or throws runtime::RunError with its number.
#pragma once

#include <string>
#include <string_view>

namespace kelpix::files {

class FileTable {
 public:
  // mode is "I", "O" or "A", in either case.
  void open(std::string_view mode, int number, std::string_view name);
  // -1 when no byte of text is left, 0 otherwise; consumes nothing.
  int end_test(int number);
  // Assigns `variable` only when the whole line has been read.
  void read_line(int number, std::string& variable);
  void write_line(int number, std::string_view text);
  // A number that holds no open file: nothing happens.
  void close(int number);
  void close_all();
};

}  // namespace kelpix::files
