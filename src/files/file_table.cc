#include "files/file_table.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "files/host_outcomes.h"
#include "files/name_resolution.h"
#include "files/plain_runs.h"
#include "files/special_byte_scan.h"
#include "runtime/error_trap.h"
#include "runtime/run_error.h"

namespace kelpix::files {
namespace {

using host::DiskStatus;

constexpr unsigned char kByte255 = 255;

constexpr std::size_t kFileBufferSize = 512;
// The special bytes of a buffer are marked in whole 64-bit words.
static_assert(kFileBufferSize % 64 == 0);
constexpr std::size_t kDeviceBufferSize = 1;
// A line is gathered in pieces of 255 bytes and a text holds at most 32,767:
// a longer line fails when its end is read (kLongestLine), and storing the
// 129th full piece fails at once.
constexpr std::size_t kLongestGathering = 129 * 255;
// A group's memory grows as a string's does up to this size and is kept for
// the next group; a larger group takes its whole room at once instead of
// doubling, which would hold the old bytes and their copy together, and
// gives it back when it ends.
constexpr std::size_t kLargestGroupKept = 1024 * 1024;
// Appending looks for a Ctrl-Z only among the last bytes of the file.
constexpr std::uint64_t kAppendWindow = 128;

Mode parse_mode(std::string_view text) {
  if (text.size() == 1) {
    switch (text.front()) {
      case 'I':
      case 'i':
        return Mode::kInput;
      case 'O':
      case 'o':
        return Mode::kOutput;
      case 'A':
      case 'a':
        return Mode::kAppend;
      default:
        break;
    }
  }
  runtime::raise(runtime::kBadFileMode);
}

host::Access access_for(Mode mode) {
  switch (mode) {
    case Mode::kInput:
      return host::Access::kRead;
    case Mode::kOutput:
      return host::Access::kWrite;
    case Mode::kAppend:
      return host::Access::kReadWrite;
  }
  return host::Access::kRead;
}

// A host file that is closed again unless an open completes.
class PendingHostFile {
 public:
  PendingHostFile(host::Disk& disk, host::HostFile file) : disk_(disk), file_(file) {}
  ~PendingHostFile() {
    if (owned_) disk_.close(file_);
  }
  PendingHostFile(const PendingHostFile&) = delete;
  PendingHostFile& operator=(const PendingHostFile&) = delete;
  host::HostFile release() {
    owned_ = false;
    return file_;
  }

 private:
  host::Disk& disk_;
  host::HostFile file_;
  bool owned_ = true;
};

}  // namespace

struct FileTable::FileRecord {
  Mode mode = Mode::kInput;
  // SCRN has no host file: its lines go to the screen.
  bool has_host_file = true;
  host::HostFile file = -1;
  std::string resolved_path;
  std::optional<host::FileIdentity> identity;
  // For input: `fill` bytes were read, `position` is the next to take. For
  // output: `fill` bytes wait for the next write of the buffer.
  std::array<char, kFileBufferSize> buffer;
  // The bytes read: in `buffer`, or lent by the host from its own block
  // until the next refill, which saves copying them.
  const char* input = buffer.data();
  // An input file's special bytes among the `fill` read, marked at each
  // refill; once the pairs that markers are looked for by are given, also
  // where they stand and where lines end as written lines end. Devices and
  // output files have none.
  std::unique_ptr<BlockMarking> marking;
  // Who keeps lines lent from `input`.
  LentLineHolder* lent_holder = nullptr;
  std::size_t capacity = kFileBufferSize;
  std::size_t fill = 0;
  std::size_t position = 0;
  // Where `input` begins in the file: the next byte to take lies at
  // input_start + position.
  std::uint64_t input_start = 0;
  // How the last line read ended.
  LineEndSeen last_line_end = LineEndSeen::certain;
  bool end_reached = false;
  bool emptying_pending = false;
  bool device = false;
  // Standard output's own file: the console's held-back output goes first.
  bool standard_output = false;
  // Devices only.
  bool screen = false;
  bool terminal = false;
  bool line_end_cr_only = false;
  bool drops_byte_255 = false;
  // A line read held an LF as one of its bytes.
  bool held_lone_line_feed = false;
  // Output between begin_group and end_group: the bytes wait in `group`.
  bool grouping = false;
  std::string group;
  // The most the group holds before its bytes go out.
  std::size_t group_room = kPostMemory;
  // Where the bytes written so far end in the file, while every write has
  // worked, and where the group began: the parts of a group that went out
  // are cut off again when the rest of it cannot follow.
  std::uint64_t written_end = 0;
  std::uint64_t group_start = 0;
  bool group_went_out = false;
  // Once a group could not be written whole, the error that ended it: no
  // later byte reaches the file, so it holds its old bytes and the whole
  // groups before that one, and a later run can go on from there.
  int lost = 0;
};

FileTable::FileTable(host::Disk& disk, ScreenDevice& screen, LineEnds line_ends,
                     const host::PendingInterruption* pending_interruption, LineTables line_tables)
    : disk_(disk),
      screen_(screen),
      unix_text_(line_ends == LineEnds::unix_text),
      mark_settings_{.lf_ends_lines = unix_text_,
                     .wide_vectors = host::has_wide_vector_unit(),
                     .tables_lines = line_tables == LineTables::made,
                     .marks_probe_pairs = false,
                     .probe_pairs = {}},
      pending_interruption_(pending_interruption) {}

void FileTable::stop_if_interrupted() const {
  if (pending_interruption_ == nullptr) return;
  if (const int number = pending_interruption_->load(); number != 0) {
    throw runtime::Interrupted{number};
  }
}

FileTable::~FileTable() {
  for (int number = kLowestFileNumber; number <= kHighestFileNumber; ++number) {
    // Nothing outlives the table to keep a lent line.
    if (records_[number]) records_[number]->lent_holder = nullptr;
    try {
      close(number);
    } catch (const runtime::RunError&) {
      // Nothing can report it any more; the file is closed all the same.
    }
  }
}

bool FileTable::is_open(int number) const { return find(number) != nullptr; }

bool FileTable::is_device(int number) const {
  const FileRecord* file = find(number);
  return file != nullptr && file->device;
}

host::HostFile FileTable::host_file(int number) const {
  const FileRecord* file = find(number);
  return file != nullptr && file->has_host_file ? file->file : -1;
}

FileTable::FileRecord* FileTable::find(int number) const {
  if (number < kLowestFileNumber || number > kHighestFileNumber) return nullptr;
  return records_[number].get();
}

FileTable::FileRecord& FileTable::input_file(int number) {
  FileRecord* file = find(number);
  if (file == nullptr) runtime::raise(runtime::kBadFileNameOrNumber);
  if (file->mode != Mode::kInput) runtime::raise(runtime::kInputPastEnd);
  return *file;
}

FileTable::FileRecord& FileTable::output_file(int number) {
  FileRecord* file = find(number);
  if (file == nullptr) runtime::raise(runtime::kBadFileNameOrNumber);
  if (file->mode == Mode::kInput) runtime::raise(runtime::kBadFileMode);
  return *file;
}

// ---- Open --------------------------------------------------------------

std::string FileTable::host_path(std::string_view name) {
  if (name_rules_ == NameRules::host) return disk_.host_path(host_name(name));
  if (name.empty() || named_device(name)) return std::string(name);
  try {
    return disk_.host_path(resolve_name(name, disk_.current_drive(), [this](char drive) {
      return disk_.current_directory(drive);
    }));
  } catch (const runtime::RunError&) {
    return std::string(name);
  }
}

bool FileTable::held_lone_line_feed(int number) const {
  const FileRecord* file = find(number);
  return file != nullptr && file->held_lone_line_feed;
}

void FileTable::open(std::string_view mode_text, int number, std::string_view name,
                     Emptying emptying) {
  const Mode mode = parse_mode(mode_text);
  if (name.empty()) runtime::raise(runtime::kBadFileNameOrNumber);
  const bool host_names = name_rules_ == NameRules::host;
  const std::optional<Device> device = host_names ? std::nullopt : named_device(name);
  host::DiskName resolved;
  if (host_names) {
    resolved = host_name(name);
  } else if (!device) {
    resolved = resolve_name(name, disk_.current_drive(),
                            [this](char drive) { return disk_.current_directory(drive); });
  }
  if (number < kLowestFileNumber || number > kHighestFileNumber) {
    runtime::raise(runtime::kBadFileNameOrNumber);
  }
  if (records_[number]) runtime::raise(runtime::kFileAlreadyOpen);
  if (device) {
    open_device(mode, number, *device, name.substr(5));
  } else {
    open_file(mode, number, resolved, emptying);
  }
}

void FileTable::open_device(Mode mode, int number, const Device& device,
                            std::string_view settings) {
  if (device.kind == DeviceKind::kUnavailable) runtime::raise(runtime::kDeviceUnavailable);
  if (!takes(device, mode)) runtime::raise(runtime::kBadFileMode);
  // A device counts an append as output.
  const Mode device_mode = mode == Mode::kAppend ? Mode::kOutput : mode;

  std::unique_ptr<FileRecord> record;
  try {
    record = std::make_unique<FileRecord>();
  } catch (const std::bad_alloc&) {
    runtime::raise(runtime::kOutOfMemory);
  }
  record->mode = device_mode;
  record->device = true;
  record->capacity = kDeviceBufferSize;
  record->line_end_cr_only = device.line_end_cr_only;
  record->drops_byte_255 = device.drops_byte_255;

  if (device.kind == DeviceKind::kScreen) {
    record->screen = true;
    record->has_host_file = false;
    install(number, std::move(record));
    return;
  }
  const host::Opened opened =
      disk_.open_device(device.host, settings,
                        device_mode == Mode::kInput ? host::Access::kRead : host::Access::kWrite);
  if (opened.status != DiskStatus::kOk) {
    stop_if_interrupted();
    runtime::raise(access_error(opened.status));
  }
  PendingHostFile pending(disk_, opened.file);
  if (disk_.set_raw(opened.file) != DiskStatus::kOk) runtime::raise(runtime::kDeviceIoError);
  record->terminal = opened.terminal;
  record->standard_output = opened.standard_output;
  record->file = pending.release();
  install(number, std::move(record));
}

void FileTable::open_file(Mode mode, int number, const host::DiskName& name, Emptying emptying) {
  if (mode != Mode::kInput) {
    // The same file may be open under another number: the same resolved
    // path, or the same host file under another spelling (a link, "/" for
    // "\"), which would let output feed the input it is made from.
    const std::optional<host::FileIdentity> identity = disk_.identify(name);
    for (const std::unique_ptr<FileRecord>& other : records_) {
      if (!other || other->resolved_path.empty()) continue;
      if (other->resolved_path == name.resolved || (identity && other->identity == identity)) {
        runtime::raise(runtime::kFileAlreadyOpen);
      }
    }
  }

  const host::Opened opened = open_on_host(mode, name);
  PendingHostFile pending(disk_, opened.file);

  std::unique_ptr<FileRecord> record;
  try {
    record = std::make_unique<FileRecord>();
    record->resolved_path = name.resolved;
  } catch (const std::bad_alloc&) {
    runtime::raise(runtime::kOutOfMemory);
  }
  record->mode = mode;
  record->standard_output = opened.standard_output;
  if (opened.character_device) {
    record->device = true;
    if (disk_.set_raw(opened.file) != DiskStatus::kOk) runtime::raise(runtime::kDeviceIoError);
    record->capacity = kDeviceBufferSize;
    record->terminal = opened.terminal;
    if (mode == Mode::kAppend) record->mode = Mode::kOutput;
  } else {
    record->identity = disk_.identity(opened.file);
    if (mode == Mode::kInput) {
      try {
        record->marking = std::make_unique<BlockMarking>(mark_settings_);
      } catch (const std::bad_alloc&) {
        runtime::raise(runtime::kOutOfMemory);
      }
    }
    if (mode == Mode::kOutput) record->emptying_pending = true;
    // One run at a time writes to a file: a second waits here, and then
    // finds its append position after what the first wrote.
    if (mode != Mode::kInput) {
      if (const DiskStatus locked = disk_.lock(opened.file); locked != DiskStatus::kOk) {
        stop_if_interrupted();
        runtime::raise(access_error(locked));
      }
    }
    if (mode == Mode::kAppend) record->written_end = find_append_position(opened.file);
    // Looked at under the lock, so no other run's posts come in between.
    if (mode == Mode::kOutput && emptying == Emptying::never) {
      refuse_if_not_empty(opened.file);
      record->emptying_pending = false;
    }
  }
  // The disk may read the next block ahead and mark it beside the run.
  if (record->marking && record->marking->takes_blocks_read_ahead()) {
    disk_.read_ahead(opened.file, record->marking.get());
  }
  record->file = pending.release();
  install(number, std::move(record));
}

void FileTable::install(int number, std::unique_ptr<FileRecord> record) {
  records_[number] = std::move(record);
}

host::Opened FileTable::open_on_host(Mode mode, const host::DiskName& name) {
  const host::Opened opened = disk_.open(name, access_for(mode));
  if (opened.status == DiskStatus::kNoSuchFile && mode != Mode::kInput) {
    return open_created(mode, name);
  }
  return judge_open(mode, name, opened);
}

host::Opened FileTable::open_created(Mode mode, const host::DiskName& name) {
  const DiskStatus created = disk_.create(name);
  if (created != DiskStatus::kOk) runtime::raise(create_error(created, mode));
  // The empty file stays when this second open fails; a missing file is now
  // an error like any other.
  return judge_open(mode, name, disk_.open(name, access_for(mode)));
}

// The host's answer to an open, judged by the outcome table. A missing file
// reaches here only for input, or right after the file was created.
host::Opened FileTable::judge_open(Mode mode, const host::DiskName& name,
                                   const host::Opened& opened) {
  if (opened.status == DiskStatus::kOk) return opened;
  stop_if_interrupted();
  const bool refused =
      opened.status == DiskStatus::kSharingViolation || opened.status == DiskStatus::kRefused;
  if (mode == Mode::kAppend && refused) raise_append_refusal(name);
  runtime::raise(open_error(opened.status, mode));
}

// Append was refused read and write access: a file that may be written but
// not read still cannot be appended to, and the error says which refusal.
void FileTable::raise_append_refusal(const host::DiskName& name) {
  const host::Opened opened = disk_.open(name, host::Access::kWrite);
  if (opened.status == DiskStatus::kOk) disk_.close(opened.file);
  runtime::raise(access_error(opened.status));
}

// A file that holds bytes is not opened by an output open that must never
// empty one; one whose size cannot be asked is taken to hold some.
void FileTable::refuse_if_not_empty(host::HostFile file) {
  std::uint64_t size = 0;
  if (disk_.size(file, size) != DiskStatus::kOk || size != 0) {
    runtime::raise(runtime::kPathFileAccessError);
  }
}

// Writing starts at the first Ctrl-Z of the last 128 bytes, or at the end.
// The file is never shortened.
std::uint64_t FileTable::find_append_position(host::HostFile file) {
  auto check = [](DiskStatus status) {
    if (status != DiskStatus::kOk) runtime::raise(access_error(status));
  };
  std::uint64_t size = 0;
  check(disk_.size(file, size));
  if (size == 0) return 0;
  const std::uint64_t window_start = size > kAppendWindow ? size - kAppendWindow : 0;
  check(disk_.seek(file, window_start));
  std::array<char, kAppendWindow> window;
  std::size_t filled = 0;
  while (filled < window.size()) {
    std::size_t got = 0;
    check(disk_.read(file, std::span(window).subspan(filled), got));
    if (got == 0) break;
    filled += got;
  }
  const auto ctrl_z = std::find(window.begin(), window.begin() + filled, static_cast<char>(kCtrlZ));
  const std::uint64_t position =
      ctrl_z == window.begin() + filled ? size : window_start + (ctrl_z - window.begin());
  check(disk_.seek(file, position));
  return position;
}

// ---- Reading -----------------------------------------------------------

bool FileTable::refill(FileRecord& file) {
  if (file.end_reached) return false;
  // Also between two refills of one line: a line that never ends (a device
  // that gives NULs for ever) must not keep the run from ending.
  stop_if_interrupted();
  // What the console holds back is shown once due while the run reads on.
  screen_.keep_up();
  if (file.lent_holder != nullptr) file.lent_holder->keep_lent_lines();
  std::span<const char> bytes;
  DiskStatus status = DiskStatus::kOk;
  std::size_t most = file.capacity;
  if (!file.device && disk_.lend_from_block(file.file, kLentBytes, bytes, status)) {
    most = kLentBytes;
  } else {
    status = disk_.read_lent(file.file, std::span(file.buffer.data(), file.capacity), bytes);
  }
  if (status != DiskStatus::kOk) {
    stop_if_interrupted();
    runtime::raise(access_error(status));
  }
  const std::size_t got = std::min(bytes.size(), most);
  file.input_start += file.fill;
  file.input = bytes.data();
  file.position = 0;
  file.fill = got;
  if (!file.device) file.marking->mark_lent(file.input, got);
  if (got == 0) {
    file.end_reached = true;
    return false;
  }
  return true;
}

// The next byte of text without taking it. A Ctrl-Z in a file ends the text
// and stays unread; once the end is reached the host is not asked again.
bool FileTable::peek_byte(FileRecord& file, unsigned char& byte) {
  if (file.end_reached) return false;
  if (file.position == file.fill && !refill(file)) return false;
  byte = static_cast<unsigned char>(file.input[file.position]);
  if (byte == kCtrlZ && !file.device) {
    file.end_reached = true;
    return false;
  }
  return true;
}

// Most lines of a file are ordinary bytes up to a line end that needs no
// more look (plain_line_end_at), all in the buffer. A Ctrl-Z, NUL or other
// LF is marked like the CR and leaves the line to the rules of read_into,
// and so does a line at or over the length limit, one that the buffer ends
// before its line end, and every line of a device.
LineRead FileTable::take_whole_line(FileRecord& file) {
  if (file.device || file.end_reached || file.position >= file.fill) return {};
  const BlockMarks& marks = file.marking->marks();
  if (const std::size_t k = marks.lines.line_at(file.position); k != LineTable::kNone) {
    const LineEntry& entry = marks.lines[k];
    if (entry.whole()) {
      const LineRead line{file.input + file.position,
                          static_cast<std::uint32_t>(entry.end - file.position), true,
                          entry.may_hold_pair()};
      file.position = entry.end + marks.lines.line_end_size();
      marks.lines.taken_up_to(k);
      file.last_line_end = LineEndSeen::certain;
      return line;
    }
  }
  const std::size_t stop = next_marked(marks.special, file.position, file.fill);
  const std::size_t line_end =
      stop < file.fill ? plain_line_end_at(file.input, stop, file.fill, unix_text_) : 0;
  if (line_end == 0 || stop - file.position > kLongestLine) return {};
  const LineRead line{file.input + file.position, static_cast<std::uint32_t>(stop - file.position),
                      true,
                      !file.marking->settings().marks_probe_pairs ||
                          any_marked(marks.probe_pair_places, file.position, stop)};
  file.position = stop + line_end;
  file.last_line_end = LineEndSeen::certain;
  return line;
}

// The next line by the exact rules, into gathered_.
void FileTable::gather_line(FileRecord& file) {
  unsigned char first = 0;
  if (!peek_byte(file, first)) runtime::raise(runtime::kInputPastEnd);
  gathered_.clear();
  try {
    read_into(file, gathered_);
  } catch (const std::bad_alloc&) {
    runtime::raise(runtime::kOutOfStringSpace);
  }
}

void FileTable::read_line(int number, std::string& variable) {
  FileRecord& file = input_file(number);
  if (const LineRead line = take_whole_line(file); line.data != nullptr) {
    // A line that cannot be stored is consumed all the same (it was taken),
    // so the next read goes on after it.
    try {
      variable.assign(line.text());
    } catch (const std::bad_alloc&) {
      runtime::raise(runtime::kOutOfStringSpace);
    }
    return;
  }
  gather_line(file);
  variable.swap(gathered_);
}

void FileTable::look_for_probe_pairs(int number, const ProbePairs& pairs) {
  FileRecord* const record = find(number);
  if (record == nullptr || record->mode != Mode::kInput || record->device) return;
  FileRecord& file = *record;
  file.marking->mark_probe_pairs(pairs, file.input, file.fill);
}

void FileTable::forget_lent_line_holder(const LentLineHolder& holder) {
  for (const std::unique_ptr<FileRecord>& record : records_) {
    if (record && record->lent_holder == &holder) record->lent_holder = nullptr;
  }
}

LineRun FileTable::take_plain_lines(int number, std::size_t most, LentLineHolder& holder) {
  FileRecord* const record = find(number);
  if (record == nullptr || record->mode != Mode::kInput) return {};
  FileRecord& file = *record;
  if (most == 0 || file.device || !file.marking->settings().marks_probe_pairs || file.end_reached ||
      file.position >= file.fill) {
    return {};
  }
  file.lent_holder = &holder;
  const std::size_t start = file.position;
  const BlockMarks& marks = file.marking->marks();
  if (const std::size_t k = marks.lines.line_at(start); k != LineTable::kNone) {
    const std::size_t lines = std::min<std::size_t>(marks.lines[k].plain_run, most);
    if (lines == 0) return {};
    const std::size_t last = k + lines - 1;
    file.position = marks.lines[last].end + marks.lines.line_end_size();
    marks.lines.taken_up_to(last);
    file.last_line_end = LineEndSeen::certain;
    return {file.input + start, static_cast<std::uint32_t>(file.position - start),
            static_cast<std::uint32_t>(lines)};
  }
  const PlainRun run = find_plain_run(marks.special, marks.probe_pair_places, marks.line_ends,
                                      {start, file.fill, most, kLongestLine, unix_text_});
  file.position = run.end;
  if (run.lines > 0) file.last_line_end = LineEndSeen::certain;
  return {file.input + start, static_cast<std::uint32_t>(run.end - start),
          static_cast<std::uint32_t>(run.lines)};
}

LineRead FileTable::read_line_lent(int number, LentLineHolder& holder) {
  FileRecord& file = input_file(number);
  file.lent_holder = &holder;
  if (const LineRead line = take_whole_line(file); line.data != nullptr) return line;
  gather_line(file);
  return {gathered_.data(), static_cast<std::uint32_t>(gathered_.size()), false};
}

// Gathers one line by the rule of line_end_rule.h, a byte at a time but
// for the runs of ordinary bytes between the special ones, which are
// appended whole. When memory runs out the rest of the line is still taken,
// by the same rules, and dropped: the read fails, and the next one begins
// after this line.
void FileTable::read_into(FileRecord& file, std::string& line) {
  const bool ctrl_z_ends_text = !file.device;
  bool out_of_memory = false;
  // A line cut at the length limit ends where it was cut: its rest is read
  // as the next line whatever follows.
  file.last_line_end = LineEndSeen::certain;
  bool line_ended = false;
  auto store = [&](std::size_t length) {
    if (!out_of_memory) {
      const std::size_t taken = std::min(length, kLongestGathering - line.size());
      try {
        line.append(file.input + file.position, taken);
        file.position += taken;
        if (line.size() == kLongestGathering) runtime::raise(runtime::kIllegalFunctionCall);
        return;
      } catch (const std::bad_alloc&) {
        out_of_memory = true;
      }
    }
    file.position += length;
  };
  unsigned char byte = 0;
  while (peek_byte(file, byte)) {
    if (!is_special_byte(byte, ctrl_z_ends_text)) {
      const std::size_t stop =
          file.device ? static_cast<std::size_t>(find_special_byte(file.input + file.position + 1,
                                                                   file.input + file.fill, false) -
                                                 file.input)
                      : next_marked(file.marking->marks().special, file.position + 1, file.fill);
      store(stop - file.position);
      continue;
    }
    if (byte == kCr) {
      ++file.position;
      line_ended = true;
      if (!peek_byte(file, byte)) {
        // The CR is the last byte so far: an LF written after it would
        // still belong to this line end.
        file.last_line_end = LineEndSeen::may_grow;
      } else if (byte == kLf) {
        ++file.position;
      }
      break;
    }
    if (byte == kLf && unix_text_) {
      ++file.position;
      line_ended = true;
      break;
    }
    if (byte == kLf) {
      file.held_lone_line_feed = true;
      store(1);
      while (peek_byte(file, byte) && byte == kLf) store(1);
      if (peek_byte(file, byte) && byte == kCr) store(1);
      continue;
    }
    ++file.position;  // NUL
  }
  if (!line_ended) file.last_line_end = LineEndSeen::none;
  if (out_of_memory) runtime::raise(runtime::kOutOfStringSpace);
  if (line.size() > kLongestLine) runtime::raise(runtime::kIllegalFunctionCall);
}

std::uint64_t FileTable::input_offset(int number) const {
  const FileRecord* file = find(number);
  return file == nullptr ? 0 : file->input_start + file->position;
}

LineEndSeen FileTable::last_line_end(int number) const {
  const FileRecord* file = find(number);
  return file == nullptr ? LineEndSeen::none : file->last_line_end;
}

std::uint64_t FileTable::written_end(int number) const {
  const FileRecord* file = find(number);
  return file == nullptr ? 0 : file->written_end + file->fill;
}

void FileTable::seek_input(int number, std::uint64_t offset) {
  FileRecord& file = input_file(number);
  if (file.device) runtime::raise(runtime::kBadFileMode);
  if (const DiskStatus status = disk_.seek(file.file, offset); status != DiskStatus::kOk) {
    runtime::raise(access_error(status));
  }
  if (file.lent_holder != nullptr) file.lent_holder->keep_lent_lines();
  file.input = file.buffer.data();
  file.fill = 0;
  file.position = 0;
  file.input_start = offset;
  file.end_reached = false;
  file.marking->mark_lent(file.input, 0);
}

int FileTable::end_test(int number) {
  FileRecord* file = find(number);
  if (file == nullptr) runtime::raise(runtime::kBadFileNameOrNumber);
  if (file->mode != Mode::kInput) runtime::raise(runtime::kBadFileMode);
  // A byte in the buffer that is not a file's Ctrl-Z: text is left. A line
  // the table knows as whole starts with no special byte, and its byte need
  // not be looked at.
  if (file->position < file->fill && !file->end_reached) {
    if (file->device) return 0;
    const LineTable& lines = file->marking->marks().lines;
    const std::size_t k = lines.line_at(file->position);
    if ((k != LineTable::kNone && lines[k].whole()) ||
        static_cast<unsigned char>(file->input[file->position]) != kCtrlZ) {
      return 0;
    }
  }
  unsigned char byte = 0;
  return peek_byte(*file, byte) ? 0 : -1;
}

// ---- Writing -----------------------------------------------------------

void FileTable::write_line(int number, std::string_view text) {
  FileRecord& file = output_file(number);
  if (file.screen) {
    screen_.write_line(text);
    return;
  }
  if (file.device) {
    write_to_device(file, number, text);
    return;
  }
  store(file, number, text);
  store(file, number, written_line_end(unix_text_));
}

void FileTable::write_lines(int number, std::string_view lines) {
  FileRecord& file = output_file(number);
  if (!file.screen && !file.device) {
    store(file, number, lines);
    return;
  }
  std::optional<runtime::RunError> failed;
  for_each_line_of_run(lines, [&](std::string_view line) {
    try {
      write_line(number, line);
    } catch (const runtime::RunError& error) {
      failed = error;
    }
  });
  if (failed) throw *failed;
}

void FileTable::begin_group(int number, std::size_t held_elsewhere) {
  FileRecord& file = output_file(number);
  if (file.device) return;
  if (file.lost != 0) runtime::raise(file.lost);
  if (const int error = write_buffer(file)) lose_group(file, number, error);
  file.grouping = true;
  file.group_start = file.written_end;
  file.group_went_out = false;
  file.group_room = held_elsewhere < kPostMemory - kLeastGroupRoom ? kPostMemory - held_elsewhere
                                                                   : kLeastGroupRoom;
}

void FileTable::end_group(int number) {
  FileRecord& file = output_file(number);
  if (file.device) return;
  if (file.lost != 0) runtime::raise(file.lost);
  if (const int error = write_group(file)) lose_group(file, number, error);
  end_grouping(file);
}

void FileTable::drop_group(int number) {
  FileRecord& file = output_file(number);
  if (file.device || file.lost != 0) return;
  // A group that is not whole holds lines that were lost: 14, as for a line
  // that could not be kept.
  lose_group(file, number, runtime::kOutOfStringSpace, false);
}

// A group that cannot be written whole ends what the file takes: the parts
// of it that went out are cut off again (a stream that the console writes
// among is never cut), the rest of it goes, and every later write fails
// with the error.
void FileTable::lose_group(FileRecord& file, int number, int error, bool raise) {
  file.group.clear();
  file.fill = 0;
  end_grouping(file);
  if (file.group_went_out && !file.standard_output &&
      disk_.seek(file.file, file.group_start) == DiskStatus::kOk) {
    disk_.cut(file.file);
  }
  file.group_went_out = false;
  file.lost = error;
  if (raise) raise_write_error(number, error);
}

// A large group's memory goes back once it has ended.
void FileTable::end_grouping(FileRecord& file) {
  file.grouping = false;
  if (file.group.capacity() > kLargestGroupKept) std::string().swap(file.group);
}

bool FileTable::hold_in_group(FileRecord& file, std::string_view bytes) {
  const std::size_t size = file.group.size() + bytes.size();
  if (size > file.group_room) return false;
  try {
    if (size > file.group.capacity()) {
      // A string grown in place may take twice what it is asked for; a new
      // one takes exactly that.
      const std::size_t doubled =
          std::min(std::max(size, 2 * file.group.capacity()), file.group_room);
      std::string grown;
      grown.reserve(doubled <= kLargestGroupKept ? doubled : file.group_room);
      grown.append(file.group);
      file.group.swap(grown);
    }
    file.group.append(bytes);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void FileTable::store(FileRecord& file, int number, std::string_view bytes) {
  if (file.lost != 0) runtime::raise(file.lost);
  if (file.grouping) {
    if (hold_in_group(file, bytes)) return;
    // A group too big to hold goes out in parts, one after the other, each
    // as large as its room: what is held, then these bytes.
    if (const int error = write_group(file)) lose_group(file, number, error);
    file.group_went_out = true;
    if (hold_in_group(file, bytes)) return;
    // More than the room at once, or no memory to hold them: the bytes go
    // out as they are, as the group's next part.
    if (const DiskStatus status = disk_.write_whole(file.file, bytes); status != DiskStatus::kOk) {
      lose_group(file, number, write_error(status));
    }
    file.written_end += bytes.size();
    return;
  }
  while (!bytes.empty()) {
    if (file.fill == file.capacity) {
      if (const int error = write_buffer(file)) raise_write_error(number, error);
    }
    const std::size_t length = std::min(bytes.size(), file.capacity - file.fill);
    std::memcpy(file.buffer.data() + file.fill, bytes.data(), length);
    file.fill += length;
    bytes.remove_prefix(length);
  }
}

// A full disk ends the file: it is closed at once and the number is free.
void FileTable::raise_write_error(int number, int error) {
  stop_if_interrupted();
  if (error == runtime::kDiskFull) discard(number);
  runtime::raise(error);
}

// A file opened for output is emptied before the first bytes reach it.
int FileTable::empty_if_pending(FileRecord& file) {
  if (!file.emptying_pending) return 0;
  DiskStatus status = disk_.seek(file.file, 0);
  if (status == DiskStatus::kOk) status = disk_.cut(file.file);
  if (status != DiskStatus::kOk) return access_error(status);
  file.emptying_pending = false;
  return 0;
}

// The buffered bytes go to the host. They are gone from the buffer whatever
// the host says.
int FileTable::write_buffer(FileRecord& file) {
  if (const int error = empty_if_pending(file)) {
    file.fill = 0;
    return error;
  }
  if (file.fill == 0) return 0;
  if (file.standard_output) screen_.bring_up_to_date();
  const DiskStatus status = disk_.write(file.file, std::span(file.buffer.data(), file.fill));
  if (status == DiskStatus::kOk) file.written_end += file.fill;
  file.fill = 0;
  return status == DiskStatus::kOk ? 0 : write_error(status);
}

// The group's bytes go to the host as one write, which the file keeps whole
// or not at all. They are gone from the group whatever the host says.
int FileTable::write_group(FileRecord& file) {
  // Bytes written before the group come first (begin_group wrote them
  // already, unless that failed).
  int error = write_buffer(file);
  if (error == 0 && !file.group.empty()) {
    const DiskStatus status = disk_.write_whole(file.file, file.group);
    if (status == DiskStatus::kOk) {
      file.written_end += file.group.size();
    } else {
      error = write_error(status);
    }
  }
  // The memory is kept while the group goes on.
  file.group.clear();
  return error;
}

// A character device gets each line whole before write line returns; it
// never gets a Ctrl-Z, and the console never gets a byte 255.
void FileTable::write_to_device(FileRecord& file, int number, std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size() + 2);
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == kCtrlZ || (byte == kByte255 && file.drops_byte_255)) continue;
    bytes += c;
  }
  // A device whose lines end in CR LF gets LF alone in Unix text.
  if (file.line_end_cr_only || !unix_text_) bytes += static_cast<char>(kCr);
  if (!file.line_end_cr_only) bytes += static_cast<char>(kLf);
  if (file.terminal || file.standard_output) screen_.bring_up_to_date();
  const DiskStatus status = disk_.write(file.file, std::span(bytes.data(), bytes.size()));
  if (status != DiskStatus::kOk) raise_write_error(number, write_error(status));
}

// A full disk ends the file: closed at once, the number free.
void FileTable::discard(int number) {
  std::unique_ptr<FileRecord> file = std::move(records_[number]);
  if (file && file->has_host_file) disk_.close(file->file);
}

// ---- Closing -----------------------------------------------------------

void FileTable::keep_on_the_disk(int number) {
  FileRecord& file = output_file(number);
  if (file.device || file.screen) return;
  if (file.lost != 0) runtime::raise(file.lost);
  int error = write_buffer(file);
  if (error == 0) {
    if (const DiskStatus status = disk_.keep_on_the_disk(file.file); status != DiskStatus::kOk) {
      error = write_error(status);
    }
  }
  if (error != 0) {
    file.lost = error;
    raise_write_error(number, error);
  }
}

void FileTable::close(int number) {
  if (number < kLowestFileNumber || number > kHighestFileNumber) return;
  const std::unique_ptr<FileRecord> file = std::move(records_[number]);
  if (!file) return;
  // Lines lent from the file outlive it where their holder keeps them (a
  // block still open as a log gives way to the next).
  if (file->lent_holder != nullptr) file->lent_holder->keep_lent_lines();
  int error = 0;
  if (!file->device && file->mode != Mode::kInput) {
    // A group never ended is not whole: none of it is written.
    if (file->grouping) lose_group(*file, number, runtime::kOutOfStringSpace, false);
    error = write_buffer(*file);
  }
  if (file->has_host_file) {
    const DiskStatus status = disk_.close(file->file);
    if (status != DiskStatus::kOk && error == 0) error = write_error(status);
  }
  if (error != 0) runtime::raise(error);
}

void FileTable::close_all() {
  int first_error = 0;
  for (int number = kLowestFileNumber; number <= kHighestFileNumber; ++number) {
    try {
      close(number);
    } catch (const runtime::RunError& error) {
      if (first_error == 0) first_error = error.number;
    }
  }
  if (first_error != 0) runtime::raise(first_error);
}

}  // namespace kelpix::files
