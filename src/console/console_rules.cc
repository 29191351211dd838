/*
 * Raises the shared error 5 and builds a number's item in a fixed buffer.
 */
#include "console/console_rules.h"

#include "runtime/number_text.h"
#include "runtime/run_error.h"

namespace kelpix::console {

void raise_illegal_function_call() { runtime::raise(runtime::kIllegalFunctionCall); }

NumberItem::NumberItem(float value) {
  char number[16];
  const std::string_view text = runtime::number_text_into(value, number);
  // At most 16 bytes, which leaves room for the blank.
  text.copy(bytes_, text.size());
  bytes_[text.size()] = ' ';
  size_ = text.size() + 1;
}

}  // namespace kelpix::console
