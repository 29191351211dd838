// A log of posts of the sizes asked for, each after an idle line, and what
// the output file gets of each: a test can say how many of them, one after
// the other, an output file holds.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelpix::testing {

struct PostsLog {
  std::string log;
  std::vector<std::string> posts;  // each as the output file gets it
};

// Each post is "<user> ON-LINE", "<user> POSTED", its lines "<user> <n>"
// and "<user> OFF-LINE", `lines` in all; `line` gives each line's bytes,
// its line end included.
PostsLog posts_log(const std::vector<std::pair<std::string, int>>& users_and_lines,
                   const std::function<std::string(const std::string&)>& line);

// How many of the posts `written` holds, one after the other from the
// first; -1 when anything else follows them.
int first_posts_in(std::string_view written, const std::vector<std::string>& posts);

}  // namespace kelpix::testing
