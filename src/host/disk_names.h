// The naming rules that the disk and the name resolution share: which bytes a
// name may hold and how a component is folded by the 8.3 rule.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelpix::host {

// The letter rule of runtime/text.h again, the host's one copy: the host
// sits below runtime and must fold directory entries by the same rule as
// the names it is asked for.
constexpr char upper_case_letter(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Bytes below 32 and " + , : ; < = > [ ] | never appear in a name.
bool is_refused_name_byte(unsigned char byte);

// A component folded by the 8.3 rule: at most 8 characters before its ".",
// a ninth gets a "." in front of it and begins the extension, the extension
// keeps 3 characters and drops the rest. Letters a to z are raised when
// `upper_case` is set. Nothing when the component holds a refused byte or a
// second "."; a component that begins with "." is the caller's to judge.
std::optional<std::string> fold_component(std::string_view component, bool upper_case);

// The old host's reserved device names (NUL, CON, PRN, AUX, COM1 to COM4,
// LPT1 to LPT3), recognised in a folded last component with or without an
// extension; returns the name without the extension, or "" for none.
std::string_view reserved_device_name(std::string_view folded_component);

}  // namespace kelpix::host
