// A log made of equal groups of ten lines, each holding one post of four
// lines and a dropped block among plain lines. Every post has the same
// length, so whether an output file holds whole posts only is easy to see.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelpix::testing {

struct GroupLog {
  std::string log;
  std::string posts;  // the output file of a whole run
  std::size_t post_bytes = 0;
};

// `groups` groups; `user` (at most two characters) begins every user name,
// so two logs can give posts that tell which log they came from.
GroupLog group_log(int groups, std::string_view user = "u");

// Whether `written` is `before` followed by the first whole posts of `log`.
bool holds_old_bytes_and_whole_posts(const std::string& written, const std::string& before,
                                     const GroupLog& log);

}  // namespace kelpix::testing
