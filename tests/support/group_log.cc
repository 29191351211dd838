/*
 * Builds a log and, beside it, the output expected from it, then checks real output against that
 * expectation.
 */
#include "support/group_log.h"

#include <cstdio>

#include "support/run_fixture.h"

namespace kelpix::testing {

GroupLog group_log(int groups, std::string_view user_prefix) {
  GroupLog result;
  for (int group = 0; group < groups; ++group) {
    char user[16];
    // Six padded digits keep every post the same length up to group 999999: prefix "u" gives
    // "u000000", "u000001".
    std::snprintf(user, sizeof user, "%.2s%06d", std::string(user_prefix).c_str(), group);
    const std::string u(user);
    const std::string post = crlf_lines({u + " ON-LINE from 10.0.0.1", u + " reads /forum/12",
                                         u + " message POSTED to board 3", u + " OFF-LINE"}) +
                             " \r\n \r\n";
    // The last 6 bytes of a post are its two blank-looking lines, which belong to the output only.
    result.log += crlf_lines({"system: idle"}) + post.substr(0, post.size() - 6) +
                  crlf_lines({"guest GET /help", u + " on-line again", u + " views /news",
                              u + " off-line", "system: cache flushed"});
    result.posts += post;
    result.post_bytes = post.size();
  }
  return result;
}

bool holds_old_bytes_and_whole_posts(const std::string& written, const std::string& before,
                                     const GroupLog& log) {
  // This must come first, or the subtraction could wrap. The log needs at least one group, since
  // post_bytes divides.
  if (!written.starts_with(before)) return false;
  const std::size_t added = written.size() - before.size();
  return added % log.post_bytes == 0 && added <= log.posts.size() &&
         written.compare(before.size(), added, log.posts, 0, added) == 0;
}

}  // namespace kelpix::testing
