// Read line and end test against a plain byte-by-byte model of the same
// rules (support/plain_line_reader.h): the same lines, the same errors, in
// the same order, whatever the bytes, in DOS and in Unix text, and however
// the host cuts its reads. Lines lent from the host's
// blocks (the quick path for whole lines) are held the way the block buffer
// holds them, and must still be the model's lines after the blocks under
// them were read over, and a lent line said to hold no marker candidate
// must hold no marker.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/marker_search.h"
#include "files/file_table.h"
#include "runtime/run_error.h"
#include "support/kept_lines.h"
#include "support/one_file_disk.h"
#include "support/plain_line_reader.h"

namespace {

using kelpix::testing::Lending;

class NullScreen final : public kelpix::files::ScreenDevice {
 public:
  void write_line(std::string_view) override {}
  void bring_up_to_date() override {}
};

// Long lines and markers are rare in random bytes: a control byte can
// stretch the content by repeating a run, another put a marker in.
std::string expand(std::string_view input) {
  std::string content;
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (static_cast<unsigned char>(input[i]) == 0xfe && i + 2 < input.size()) {
      const std::size_t count = static_cast<unsigned char>(input[i + 1]) * 160;
      content.append(count, input[i + 2]);
      i += 2;
    } else if (static_cast<unsigned char>(input[i]) == 0xfd && i + 1 < input.size()) {
      // A marker, in one of its spellings, which random bytes seldom make.
      static constexpr std::string_view kMarkers[] = {"ON-LINE", "on-Line",  "POSTED",
                                                      "posTed",  "OFF-LINE", "Off-line"};
      content += kMarkers[static_cast<unsigned char>(input[i + 1]) % std::size(kMarkers)];
      i += 1;
    } else {
      content += input[i];
    }
  }
  return content;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t chunk = 1 + data[0] % 64 * 9;  // 1 to 568
  const bool device = (data[1] & 1) != 0;
  const bool end_tests = (data[1] & 2) != 0;
  const bool lent = !device && (data[1] & 4) != 0;
  const bool candidates = lent && (data[1] & 8) != 0;
  const bool lf_ends_lines = (data[1] & 16) != 0;
  const std::string content =
      expand(std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2));

  kelpix::testing::OneFileDisk disk(content, device ? 1 : chunk,
                                    lent ? Lending::lends_blocks : Lending::copies, device);
  kelpix::testing::KeptLines held;
  NullScreen screen;
  kelpix::files::FileTable table(
      disk, screen,
      lf_ends_lines ? kelpix::files::LineEnds::unix_text : kelpix::files::LineEnds::dos_text);
  table.open("I", 1, "LOG.TXT");
  const kelpix::app::MarkerSearch<3> markers({"POSTED", "OFF-LINE", "ON-LINE"});
  if (candidates) table.look_for_probe_pairs(1, *markers.probe_pairs());
  kelpix::testing::PlainLineReader model(content, device, lf_ends_lines);
  std::string variable = "unchanged";
  std::vector<std::string> model_lines;
  for (int round = 0; round < 100000; ++round) {
    if (end_tests && table.end_test(1) != model.end_test()) std::abort();
    const std::string before = variable;
    int error = 0;
    try {
      if (lent) {
        const kelpix::files::LineRead line = table.read_line_lent(1, held);
        if (!line.may_hold_marker && markers.found_in(line.text()) != 0) std::abort();
        held.keep(line);
        variable.assign(line.text());
      } else {
        table.read_line(1, variable);
      }
    } catch (const kelpix::runtime::RunError& failure) {
      error = failure.number;
    }
    const auto [model_error, model_line] = model.read_line();
    if (error != model_error) std::abort();
    if (error == 0 && variable != model_line) std::abort();
    if (error != 0 && variable != before) std::abort();
    if (error == 0) model_lines.push_back(model_line);
    if (error == 62) break;
  }
  if (lent && held.texts() != model_lines) std::abort();
  return 0;
}
