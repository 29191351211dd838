// The file table: sequential text files under file numbers 1 to 255. Every
// operation either completes or throws runtime::RunError with its number.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "files/block_mark_pass.h"
#include "files/block_marking.h"
#include "files/device_names.h"
#include "files/lent_lines.h"
#include "files/line_end_rule.h"
#include "files/screen_device.h"
#include "host/disk.h"
#include "host/process.h"

namespace kelpix::files {

// How the last line read from a file ended.
enum class LineEndSeen {
  // By a line end that nothing written later can change.
  certain,
  // By a CR that is the file's last byte so far: an LF written after it
  // would belong to the same line end.
  may_grow,
  // The text ended before the line did.
  none,
};

inline constexpr int kLowestFileNumber = 1;
inline constexpr int kHighestFileNumber = 255;

// What a post may hold in memory while it is written, its caller's copy of
// its lines and the group together. The rest of the run takes about 3.5 MB
// at its peak, the disk may hold a copy of two whole writes of up to 1 MiB
// while they go out, and the memory that the allocator keeps after large
// posts adds a little, so a run stays under 40 MB of resident memory
// whatever the size of its posts (measured: 38.1 MB with 1000 lines of
// 32,766 bytes held, 39.6 MB after a run of long posts of long and short
// lines; bench/post_memory_bench).
inline constexpr std::size_t kPostMemory = 30'000'000;
// A group always has this much room, even when its caller holds more than
// kPostMemory already.
inline constexpr std::size_t kLeastGroupRoom = 256 * 1024;

// Whether the lines of an input file's blocks are tabled as the blocks are
// marked (files/line_table.h); without, every line is found in the marks.
// Either way the lines are the same. Kept as a switch because the tables
// are there for speed alone, and the benchmark that justifies them compares
// the two.
enum class LineTables { made, not_made };

// How the names given to open are read: by the DOS rules (resolved, 8.3
// components, device names), or as this system's own paths, as written.
enum class NameRules { dos, host };
// Whether an output open may empty a file that holds bytes already.
enum class Emptying { allowed, never };

// The program makes one over the host's disk and its screen, and registers
// close_all as an end action before the main routine starts:
//
//   const auto disk = host::open_disk();
//   files::FileTable files(*disk, screen, line_ends, &process->pending_interruption());
//   end_actions.add([&] { files.close_all(); });
//
// An interruption that is pending (non-zero) ends an open, read or write
// that the host gave up for it, and a read that goes on refilling without
// ending a line: runtime::Interrupted is thrown. Closing goes on regardless,
// so the end actions close every file.
class FileTable {
 public:
  // The table keeps references to both; they must outlive it. Without a
  // pending interruption to look at, the table is never interrupted.
  FileTable(host::Disk& disk, ScreenDevice& screen, LineEnds line_ends = LineEnds::dos_text,
            const host::PendingInterruption* pending_interruption = nullptr,
            LineTables line_tables = LineTables::made);
  // Closes what is still open, pending output included; errors are dropped
  // (close_all is the way to see them).
  ~FileTable();
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;

  // The rules for the names of the opens from now on.
  void set_name_rules(NameRules rules) { name_rules_ = rules; }
  // The path of this system that a name as open takes it finds (or that a
  // file of that name would get), for saying which file a failure was
  // about; the name itself when it names a device or no file at all.
  std::string host_path(std::string_view name);
  // Whether a line read from the file held an LF that did not end it (only
  // DOS text has them): a sign that the file is Unix text.
  bool held_lone_line_feed(int number) const;

  // mode is "I", "O" or "A", in either case. An output open empties the
  // file it finds, unless `emptying` is never: a file that holds anything is
  // then left as it is (error 75), and only a missing or empty one is opened.
  void open(std::string_view mode, int number, std::string_view name,
            Emptying emptying = Emptying::allowed);
  // -1 when no byte of text is left, 0 otherwise; consumes nothing.
  int end_test(int number);
  // Assigns `variable` only when the whole line has been read.
  void read_line(int number, std::string& variable);
  // The same read, the line lent where it lies whole among the bytes read
  // (see LineRead); `holder` is told before those bytes are reused.
  LineRead read_line_lent(int number, LentLineHolder& holder);
  // Takes up to `most` lines at once, as many as follow that each lie whole
  // among the bytes read, hold no byte that needs the exact rules, end in
  // the line end a written line ends in (written_line_end_at), and have no
  // marker pair on them: lines that the scan need not look at one by one.
  // No line is taken (the run is empty) while the file is not marked for
  // pairs (look_for_probe_pairs), or when the next line is not such a line.
  // It never raises; `holder` is told before the bytes are reused.
  LineRun take_plain_lines(int number, std::size_t most, LentLineHolder& holder);
  // Where the next byte to read lies in an input file, and how the last
  // line read from it ended: a resumable run ends its work after a line
  // whose end is certain.
  std::uint64_t input_offset(int number) const;
  LineEndSeen last_line_end(int number) const;
  // Where the bytes written to a file so far end in it, while every write
  // has worked (a resumable run records it as the size that its posts
  // leave).
  std::uint64_t written_end(int number) const;
  // An input file (not a device) is read on from `offset`, before any line
  // is read: a resumed run skips what the last run read.
  void seek_input(int number, std::uint64_t offset);
  // From now on the lines of the file lent whole say whether one of these
  // pairs falls on them (LineRead::may_hold_marker). Nothing happens when
  // the number holds no file open for input; it never raises.
  void look_for_probe_pairs(int number, const ProbePairs& pairs);
  // The holder goes away: it is told nothing more.
  void forget_lent_line_holder(const LentLineHolder& holder);
  void write_line(int number, std::string_view text);
  // Whole lines that end as written lines end (a LineRun's bytes): a file
  // takes them as they are; a device gets each line as write_line gives it,
  // every line tried, and the last failure raised.
  void write_lines(int number, std::string_view lines);
  // The lines written to a file between these two reach the host together,
  // handed over as one write by end_group, so the file grows by all of them
  // or, when that write fails, by none; a kill in between leaves it as it
  // was. Lines too many to hold in memory go out as one run of writes, each
  // as large as the room allows. A device still gets every line as it is
  // written. `held_elsewhere` is what the caller holds of the same lines
  // meanwhile: the group holds what it leaves of kPostMemory.
  void begin_group(int number, std::size_t held_elsewhere = 0);
  void end_group(int number);
  // Ends the group without handing it over: nothing of it reaches the file,
  // and the parts of a group too big to hold that went out already are cut
  // off again.
  void drop_group(int number);
  // A group that is dropped, or that fails to go out whole, ends what the
  // file takes: every later write or group fails with its error (14 for a
  // dropped one), so the file holds its old bytes and the whole groups
  // before it, and nothing after a gap.
  // Everything written to a file so far reaches the disk itself, between
  // groups; a failure ends what the file takes, as a failed group does.
  // A device has nothing to keep.
  void keep_on_the_disk(int number);
  // A number that holds no open file: nothing happens.
  void close(int number);
  // Closes every open file; the first error is raised once all are closed.
  void close_all();

  // Whether the number holds an open file, and whether that is a device.
  bool is_open(int number) const;
  bool is_device(int number) const;
  // The host file under the number, -1 when it holds none: the run's
  // temporary files may go beside it.
  host::HostFile host_file(int number) const;
  // Whether a lone LF ends a line and written lines end in LF.
  bool lf_ends_lines() const { return unix_text_; }
  // The disk under the table, for the run's unnamed temporary files.
  host::Disk& disk() const { return disk_; }

 private:
  struct FileRecord;

  FileRecord* find(int number) const;
  FileRecord& input_file(int number);
  FileRecord& output_file(int number);

  void open_device(Mode mode, int number, const Device& device, std::string_view settings);
  void open_file(Mode mode, int number, const host::DiskName& name, Emptying emptying);
  void refuse_if_not_empty(host::HostFile file);
  host::Opened open_on_host(Mode mode, const host::DiskName& name);
  host::Opened open_created(Mode mode, const host::DiskName& name);
  host::Opened judge_open(Mode mode, const host::DiskName& name, const host::Opened& opened);
  [[noreturn]] void raise_append_refusal(const host::DiskName& name);
  // The position found, where writing starts.
  std::uint64_t find_append_position(host::HostFile file);
  void install(int number, std::unique_ptr<FileRecord> record);

  void stop_if_interrupted() const;

  bool peek_byte(FileRecord& file, unsigned char& byte);
  bool refill(FileRecord& file);
  // The next line when it lies whole in the buffer with its line end (CR LF,
  // or an LF in Unix text) and holds no byte that needs the rules of
  // read_into; it is then taken. Otherwise nothing is taken and the line's
  // data is null.
  LineRead take_whole_line(FileRecord& file);
  void gather_line(FileRecord& file);
  void read_into(FileRecord& file, std::string& line);

  void store(FileRecord& file, int number, std::string_view bytes);
  // The error numbers of a failed cut or write, 0 when it is done.
  int empty_if_pending(FileRecord& file);
  int write_buffer(FileRecord& file);
  int write_group(FileRecord& file);
  // Takes the bytes into the group when it has room and memory for them.
  bool hold_in_group(FileRecord& file, std::string_view bytes);
  void end_grouping(FileRecord& file);
  void lose_group(FileRecord& file, int number, int error, bool raise = true);
  void raise_write_error(int number, int error);
  void write_to_device(FileRecord& file, int number, std::string_view text);
  void discard(int number);

  host::Disk& disk_;
  ScreenDevice& screen_;
  const bool unix_text_;
  NameRules name_rules_ = NameRules::dos;
  // How every file's blocks are marked until the pairs are given (with
  // wide vectors where the processor has them).
  const MarkSettings mark_settings_;
  const host::PendingInterruption* pending_interruption_;
  std::array<std::unique_ptr<FileRecord>, kHighestFileNumber + 1> records_;
  // The line being gathered; swapped into the caller's variable on success,
  // so neither string allocates once both have grown.
  std::string gathered_;
};

}  // namespace kelpix::files
