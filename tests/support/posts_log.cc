/*
 * Builds a log of posts, keeping beside it the exact bytes expected for each post, then matches
 * written text against those bytes from the front.
 */
#include "support/posts_log.h"

namespace kelpix::testing {

PostsLog posts_log(const std::vector<std::pair<std::string, int>>& users_and_lines,
                   const std::function<std::string(const std::string&)>& line) {
  PostsLog made;
  for (const auto& [user, lines] : users_and_lines) {
    std::string post = line(user + " ON-LINE") + line(user + " POSTED");
    // For lines = 4 this adds just "<user> 2"; any count under 3 still gives three lines.
    for (int index = 2; index < lines - 1; ++index)
      post += line(user + " " + std::to_string(index));
    post += line(user + " OFF-LINE");
    made.log += line("idle") + post;
    made.posts.push_back(post + " \r\n \r\n");
  }
  return made;
}

int first_posts_in(std::string_view written, const std::vector<std::string>& posts) {
  int count = 0;
  for (const std::string& post : posts) {
    if (!written.starts_with(post)) break;
    written.remove_prefix(post.size());
    ++count;
  }
  return written.empty() ? count : -1;
}

}  // namespace kelpix::testing
