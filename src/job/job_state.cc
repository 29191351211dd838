/*
 * Turns a job's state into text and back, and moves that text through JobFiles. Reading goes from
 * read_state to parse, which checks the first line, gives each later line to the reader that the
 * key table holds for it, and then checks what no single line can show: that no key is missing and
 * that the fingerprint fits the offset. Faults are thrown as JobError, so a JobState is returned
 * only when the whole text has passed.
 */
#include "job/job_state.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <vector>

namespace kelpix::job {
namespace {

constexpr std::string_view kFirstLine = "kelpix-state 1";
// Must stay the beginning of kFirstLine, blank included: check_first_line uses it to tell another
// version from a foreign file.
constexpr std::string_view kFormatName = "kelpix-state ";

std::string decimal(std::uint64_t number) { return std::to_string(number); }

// Fills the digits from the last place back and keeps leading zeros, since LineReader::sum accepts
// only 16 digits: 0xa1 becomes 00000000000000a1.
std::string hexadecimal(std::uint64_t number) {
  std::array<char, 16> digits;
  for (int place = 15; place >= 0; --place) {
    digits[static_cast<std::size_t>(place)] = "0123456789abcdef"[number & 0xf];
    number >>= 4;
  }
  return std::string(digits.data(), digits.size());
}

// The words of a line after its key.
using Words = std::vector<std::string_view>;

// Splits at every single blank, so a doubled or trailing blank yields an empty word and the line
// then fails its value count. The result has at least one word even for an empty line, which lets
// LineReader::fail use the first one.
Words split_words(std::string_view text) {
  Words words;
  while (true) {
    const std::size_t blank = text.find(' ');
    words.push_back(text.substr(0, blank));
    if (blank == std::string_view::npos) return words;
    text.remove_prefix(blank + 1);
  }
}

// A line's reader: it raises the line's fault in a few words.
class LineReader {
 public:
  LineReader(const std::string& path, std::size_t line_number, Words words)
      : path_(path), line_number_(line_number), words_(std::move(words)) {}

  // The key itself is word 0, hence the one added. Call this before number() or sum(), which index
  // the words without a check; values count from 1.
  void expect_values(std::size_t count) const {
    if (words_.size() != count + 1) fail("expected " + decimal(count) + " value(s)");
  }
  // Plain decimal digits, no sign, no leading zero, at most `highest`.
  std::uint64_t number(std::size_t k, std::uint64_t highest) const {
    const std::string_view word = words_[k];
    std::uint64_t value = 0;
    // from_chars stops at the first character that is no digit and still succeeds, so "12x" would
    // pass as 12; the test of all characters below refuses it.
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    const bool digits_only =
        !word.empty() && std::ranges::all_of(word, [](char c) { return c >= '0' && c <= '9'; });
    // "0" passes and "007" does not, so that a number has just one spelling, the one that
    // serialize writes.
    if (!digits_only || (word.size() > 1 && word[0] == '0')) fail("not a number");
    if (error == std::errc::result_out_of_range || value > highest) fail("number out of range");
    return value;
  }
  // Exactly 16 lower-case hexadecimal digits.
  std::uint64_t sum(std::size_t k) const {
    const std::string_view word = words_[k];
    std::uint64_t value = 0;
    const bool hex_only = word.size() == 16 && std::ranges::all_of(word, [](char c) {
                            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                          });
    if (!hex_only) fail("not a sum of 16 hexadecimal digits");
    // The result needs no check: 16 hexadecimal digits fill 64 bits exactly and cannot overflow.
    std::from_chars(word.data(), word.data() + word.size(), value, 16);
    return value;
  }
  [[noreturn]] void fail(const std::string& what) const {
    throw JobError(path_,
                   "line " + decimal(line_number_) + " (" + std::string(words_[0]) + "): " + what);
  }

 private:
  // A reference, and the words are views into the parsed text: both must outlive the reader.
  const std::string& path_;
  std::size_t line_number_;
  Words words_;
};

struct Key {
  std::string_view name;
  std::function<void(const LineReader&, JobState&)> read;
};

FileIdentity identity_from(const LineReader& line) {
  line.expect_values(2);
  return {line.number(1, UINT64_MAX), line.number(2, UINT64_MAX)};
}

SpanSum span_sum_from(const LineReader& line) {
  line.expect_values(2);
  // Only the upper bound of the length is tested here. Whether it fits the offset waits for
  // check_fingerprint, as the offset's line may come later.
  return {line.number(1, kFingerprintSpan), line.sum(2)};
}

std::uint64_t number_from(const LineReader& line, std::uint64_t highest) {
  line.expect_values(1);
  return line.number(1, highest);
}

constexpr std::size_t kKeyCount = 8;

// A key's index in this table is also its place in parse's `seen`. Every key here is required, so
// one added here must be written by serialize too, or parse would refuse the program's own files.
const std::array<Key, kKeyCount>& keys() {
  static const std::array<Key, kKeyCount> table{{
      {"log-identity", [](auto& l, auto& s) { s.log_identity = identity_from(l); }},
      {"log-head", [](auto& l, auto& s) { s.log_fingerprint.head = span_sum_from(l); }},
      {"log-tail", [](auto& l, auto& s) { s.log_fingerprint.tail = span_sum_from(l); }},
      {"offset", [](auto& l, auto& s) { s.boundary.offset = number_from(l, kHighestOffset); }},
      {"line", [](auto& l, auto& s) { s.boundary.line = number_from(l, kHighestCount); }},
      {"post", [](auto& l, auto& s) { s.boundary.post = number_from(l, kHighestCount); }},
      {"output-identity", [](auto& l, auto& s) { s.output_identity = identity_from(l); }},
      {"output-size", [](auto& l, auto& s) { s.output_size = number_from(l, kHighestOffset); }},
  }};
  return table;
}

// "kelpix-state 2" is reported as another version (2); a line without that beginning is reported
// as no state file at all.
void check_first_line(std::string_view line, const std::string& path) {
  if (line == kFirstLine) return;
  if (line.starts_with(kFormatName)) {
    throw JobError(
        path, "a state of another version (" + std::string(line.substr(kFormatName.size())) + ")");
  }
  throw JobError(path, "not a kelpix state file");
}

// The spans' lengths follow from the offset, and a span of no bytes has
// the sum of no bytes; a state where they do not was not written by this
// program.
void check_fingerprint(const JobState& state, const std::string& path) {
  // For offset 300 both lengths must be 300, and for offset 5000 both must be 1024.
  const FingerprintPlaces places = fingerprint_places(state.boundary.offset);
  const Fingerprint& print = state.log_fingerprint;
  if (print.head.length != places.head_length || print.tail.length != places.tail_length) {
    throw JobError(path, "the fingerprint's lengths do not fit the offset");
  }
  for (const SpanSum& span : {print.head, print.tail}) {
    if (span.length == 0 && span.sum != kSumOfNoBytes) {
      throw JobError(path, "a fingerprint of no bytes with another sum");
    }
  }
}

}  // namespace

std::string state_path(std::string_view config_host_path, std::optional<std::string_view> given) {
  // An empty name that was given is an error and does not fall back to the default path, which is
  // only for no name at all.
  if (given) {
    if (given->empty()) throw JobError("--state=", "no file named");
    return std::string(*given);
  }
  return std::string(config_host_path) + ".state";
}

JobState first_state(FileIdentity log, FileIdentity output, std::uint64_t output_size) {
  return {.log_identity = log,
          .log_fingerprint = {},
          .boundary = {},
          .output_identity = output,
          .output_size = output_size};
}

// Writes the keys in a fixed order, though parse takes them in any. No range is checked here: a
// line or post above kHighestCount would be written and then refused by parse.
std::string serialize(const JobState& state) {
  const auto identity = [](const FileIdentity& id) {
    return decimal(id.volume) + " " + decimal(id.index);
  };
  const auto span = [](const SpanSum& s) { return decimal(s.length) + " " + hexadecimal(s.sum); };
  return std::string(kFirstLine) + "\n" +                               //
         "log-identity " + identity(state.log_identity) + "\n" +        //
         "log-head " + span(state.log_fingerprint.head) + "\n" +        //
         "log-tail " + span(state.log_fingerprint.tail) + "\n" +        //
         "offset " + decimal(state.boundary.offset) + "\n" +            //
         "line " + decimal(state.boundary.line) + "\n" +                //
         "post " + decimal(state.boundary.post) + "\n" +                //
         "output-identity " + identity(state.output_identity) + "\n" +  //
         "output-size " + decimal(state.output_size) + "\n";
}

JobState parse(std::string_view text, const std::string& path) {
  if (text.empty()) throw JobError(path, "the file is empty");
  // Catches a file cut inside a line; one cut between lines ends well but lacks keys, which the
  // last loop reports.
  if (!text.ends_with('\n')) throw JobError(path, "the file is cut short");
  // Removes one line end only, so that splitting gives no empty line after the last. A further
  // blank line stays and fails as an unknown key.
  text.remove_suffix(1);
  std::vector<std::string_view> lines;
  for (std::string_view rest = text;;) {
    const std::size_t end = rest.find('\n');
    lines.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  check_first_line(lines[0], path);
  JobState state;
  std::array<bool, kKeyCount> seen{};
  for (std::size_t k = 1; k < lines.size(); ++k) {
    // `k` counts from 0 and the first line is already checked, so the line number in an error is k
    // + 1.
    const LineReader line(path, k + 1, split_words(lines[k]));
    const std::string_view name = lines[k].substr(0, lines[k].find(' '));
    const auto key = std::ranges::find(keys(), name, &Key::name);
    // fail() does not return, so `key` points into the table from here on.
    if (key == keys().end()) line.fail("not a key of the state");
    const auto index = static_cast<std::size_t>(key - keys().begin());
    if (seen[index]) line.fail("the key is given twice");
    seen[index] = true;
    key->read(line, state);
  }
  for (std::size_t k = 0; k < keys().size(); ++k) {
    if (!seen[k]) throw JobError(path, "the key " + std::string(keys()[k].name) + " is missing");
  }
  check_fingerprint(state, path);
  return state;
}

std::optional<JobState> read_state(JobFiles& files, const std::string& path) {
  const Answer<std::uint64_t> length = files.length_of(path);
  // Only a missing file means a first run. Any other failure must throw, or a job with a state
  // would be taken for a new one.
  if (length.outcome == Outcome::not_found) return std::nullopt;
  if (!length.done()) throw JobError(path, files.last_failure_reason());
  // Tested before the text is allocated, so that a wrong file of great length costs no memory.
  if (length.value > kLongestStateFile) throw JobError(path, "too long to be a state file");
  std::string text(length.value, '\0');
  const Answer<std::size_t> read = files.read_at(path, 0, text);
  // The file was there when its length was asked, so its absence now is an error and not a first
  // run.
  if (read.outcome == Outcome::not_found) throw JobError(path, "the file went away");
  if (!read.done()) throw JobError(path, files.last_failure_reason());
  // The file may have become shorter since its length was taken; dropping the unread rest keeps
  // zero bytes out of the text, and parse judges what is left.
  text.resize(read.value);
  return parse(text, path);
}

void write_state(JobFiles& files, const std::string& path, const JobState& state) {
  // The reason must be fetched before another call on `files` fails, as it tells of the last
  // failure only.
  if (files.replace_durably(path, serialize(state)) != Outcome::done) {
    throw JobError(path, files.last_failure_reason());
  }
}

}  // namespace kelpix::job
