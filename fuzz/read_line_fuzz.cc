// Read line and end test against a plain byte-by-byte model of the same
// rules: the same lines, the same errors, in the same order, whatever the
// bytes and however the host cuts its reads. Lines lent from the host's
// blocks (the quick path for whole lines) are held the way the block buffer
// holds them, and must still be the model's lines after the blocks under
// them were read over, and a lent line said to hold no marker candidate
// must hold no marker.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/marker_search.h"
#include "files/file_table.h"
#include "lent_blocks.h"
#include "quiet_disk.h"
#include "runtime/run_error.h"

namespace {

using kelpix::host::Access;
using kelpix::host::DiskName;
using kelpix::host::DiskStatus;
using kelpix::host::HostFile;
using kelpix::host::Opened;

// One file, read in chunks of at most `chunk` bytes; when it lends, in
// blocks of `chunk` bytes of its own, each read over the last.
class OneFileDisk final : public kelpix::fuzzing::QuietDisk {
 public:
  OneFileDisk(std::string content, std::size_t chunk, bool device, bool lends)
      : blocks_(std::move(content), chunk), chunk_(chunk), device_(device), lends_(lends) {}

  bool lend_from_block(HostFile, std::size_t most, std::span<const char>& bytes,
                       DiskStatus& status) override {
    if (!lends_) return false;
    status = DiskStatus::kOk;
    bytes = blocks_.lend(most);
    return true;
  }

  Opened open(const DiskName&, Access) override {
    Opened opened;
    opened.status = DiskStatus::kOk;
    opened.file = 0;
    opened.character_device = device_;
    return opened;
  }
  DiskStatus create(const DiskName&) override { return DiskStatus::kOther; }
  DiskStatus read(HostFile, std::span<char> into, std::size_t& got) override {
    const std::string& content = blocks_.content();
    got = std::min({into.size(), chunk_, content.size() - blocks_.position()});
    content.copy(into.data(), got, blocks_.position());
    blocks_.advance(got);
    return DiskStatus::kOk;
  }
  DiskStatus write(HostFile, std::span<const char>) override { return DiskStatus::kOther; }
  DiskStatus write_whole(HostFile, std::span<const char>) override { return DiskStatus::kOther; }
  DiskStatus size(HostFile, std::uint64_t& size) override {
    size = blocks_.content().size();
    return DiskStatus::kOk;
  }

 private:
  kelpix::fuzzing::LentBlocks blocks_;
  std::size_t chunk_;
  bool device_;
  bool lends_;
};

// Keeps every line read, lent ones as views until their bytes go.
class HeldLines final : public kelpix::files::LentLineHolder {
 public:
  void hold(kelpix::files::LineRead line) {
    if (line.lent) {
      lines_.push_back({line.text(), {}});
    } else {
      lines_.push_back({{}, std::string(line.text())});
      lines_.back().text = lines_.back().copy;
    }
  }
  // Only the lines held since the last call can still be lent: the ones
  // before are copies by now, so each line is looked at once, however
  // often the blocks are read over (with one-byte blocks, at every line).
  void keep_lent_lines() override {
    for (; first_maybe_lent_ < lines_.size(); ++first_maybe_lent_) {
      Line& line = lines_[first_maybe_lent_];
      if (line.text.data() == line.copy.data()) continue;
      line.copy.assign(line.text);
      line.text = line.copy;
    }
  }
  bool equal(const std::vector<std::string>& expected) const {
    if (expected.size() != lines_.size()) return false;
    for (std::size_t index = 0; index < expected.size(); ++index) {
      if (lines_[index].text != expected[index]) return false;
    }
    return true;
  }

 private:
  struct Line {
    std::string_view text;
    std::string copy;
  };
  std::deque<Line> lines_;
  std::size_t first_maybe_lent_ = 0;
};

class NullScreen final : public kelpix::files::ScreenDevice {
 public:
  void write_line(std::string_view) override {}
  void bring_up_to_date() override {}
};

// The rules as written, one byte at a time.
class ModelReader {
 public:
  ModelReader(std::string_view text, bool device) : text_(text), device_(device) {}

  int end_test() {
    if (!take()) return -1;
    put_back();
    return 0;
  }

  // The line, or the error number.
  std::pair<int, std::string> read_line() {
    if (!take()) return {62, {}};
    put_back();
    std::string line;
    while (true) {
      const std::optional<unsigned char> byte = take();
      if (!byte) break;
      if (*byte == 13) {
        const std::optional<unsigned char> next = take();
        if (next && *next != 10) put_back();
        break;
      }
      if (*byte == 0) continue;
      if (!store(line, *byte)) return {5, {}};
      if (*byte != 10) continue;
      while (true) {
        const std::optional<unsigned char> next = take();
        if (!next) break;
        if (*next == 10) {
          if (!store(line, 10)) return {5, {}};
          continue;
        }
        if (*next == 13) {
          if (!store(line, 13)) return {5, {}};
          break;
        }
        put_back();
        break;
      }
    }
    if (line.size() > 32766) return {5, {}};
    return {0, line};
  }

 private:
  std::optional<unsigned char> take() {
    if (ended_) return std::nullopt;
    if (position_ == text_.size()) {
      ended_ = true;
      return std::nullopt;
    }
    const auto byte = static_cast<unsigned char>(text_[position_]);
    if (byte == 26 && !device_) {
      ended_ = true;
      return std::nullopt;
    }
    ++position_;
    return byte;
  }
  void put_back() { --position_; }
  static bool store(std::string& line, unsigned char byte) {
    line += static_cast<char>(byte);
    return line.size() < 32895;
  }

  std::string_view text_;
  bool device_;
  std::size_t position_ = 0;
  bool ended_ = false;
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
  const std::string content =
      expand(std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2));

  OneFileDisk disk(content, device ? 1 : chunk, device, lent);
  HeldLines held;
  NullScreen screen;
  kelpix::files::FileTable table(disk, screen);
  table.open("I", 1, "LOG.TXT");
  const kelpix::app::MarkerSearch<3> markers({"POSTED", "OFF-LINE", "ON-LINE"});
  if (candidates) table.look_for_probe_pairs(1, *markers.probe_pairs());
  ModelReader model(content, device);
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
        held.hold(line);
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
  if (lent && !held.equal(model_lines)) std::abort();
  return 0;
}
