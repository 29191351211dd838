// The disk as the file table sees it: open, create, read, write, seek, cut
// and close host files, the current drive and directory, and the devices.
// Every answer is a DiskStatus that says which row of the failure tables it
// belongs to; how the host's own codes map onto these lives in the
// implementation, in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/disk_status.h"
#include "io/block_preparation.h"

namespace kelpix::host {

enum class Access { kRead, kWrite, kReadWrite };

// The devices that have names of their own (the text before the colon).
enum class Device { kKeyboard, kConsole, kPrinter1, kPrinter2, kPrinter3, kSerial1, kSerial2 };

// A name to find on the disk: the resolved path ("C:\LOGS\ACTIVITY.LOG",
// capitals, 8.3 components, "\" or "/" between them) and the last component
// as the user wrote it, cut by the 8.3 rule, which is the name a created file
// gets. A host path is this system's own path instead, taken as written
// (relative to the working directory, any length, its case kept, no drive
// letters and no device names), and so is its last component.
struct DiskName {
  std::string resolved;
  std::string written_last;
  bool host_path = false;
  // The whole name as the user wrote it, for naming a file that is not
  // there in the user's own spelling.
  std::string written = {};
};

// The host's identity of a file: two names with the same identity are the
// same file, whatever their spelling (links, "/" for "\").
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// An open host file as the disk names it: opaque to its callers, and wide
// enough for any system's own handle.
using HostFile = std::intptr_t;

// Where an unnamed temporary file may be made, in the order a run tries them
// when one is full: the host's folder for temporary files (TMPDIR), the
// folder of a file the run has open, the system's own (/tmp).
enum class TemporaryPlace { kTemporaryFolder, kBesideFile, kSystemFolder };

struct Opened {
  DiskStatus status = DiskStatus::kOther;
  HostFile file = -1;
  bool character_device = false;
  // The device is the user's terminal, or standard output: the console must
  // be brought up to date before bytes are written to it.
  bool terminal = false;
  // The file is the one standard output goes to (CON, CONS, or a name of
  // it): what the console holds back must go out before bytes are written.
  bool standard_output = false;
};

// The most that lend_from_block lends at once: the largest block a disk
// reads a file in.
inline constexpr std::size_t kLargestLentBlock = 512 * 1024;

class Disk {
 public:
  virtual ~Disk() = default;

  // Runs before a read waits for a stream (a FIFO, a pipe, the keyboard) to
  // give bytes, and again when such a wait is woken by a signal that does
  // not end the run: the console brings the screen up to date there. A disk
  // that never waits has no use for it.
  virtual void call_before_waiting(std::function<void()> /*before_waiting*/) {}

  // The current drive letter, a capital.
  virtual char current_drive() = 0;
  // The current directory of a drive: its components in capitals, folded by
  // the 8.3 rule, joined by "\" ("" at the root); nothing when the host
  // cannot give it.
  virtual std::optional<std::string> current_directory(char drive) = 0;

  // The path of this system that a name finds, or that a file of that name
  // would have (as far as its folders are found), for saying which file a
  // failure was about.
  virtual std::string host_path(const DiskName& name) { return name.resolved; }
  // The system's own words for why the last call that failed failed ("No
  // such file or directory"), as the system says them; empty when it said
  // nothing. Only an open, a create or a lookup sets it afresh, and a
  // write, read or close that fails: asked right after the failing call.
  virtual std::string last_failure_reason() { return {}; }

  // Opens an existing file, no sharing restriction; the position is 0.
  virtual Opened open(const DiskName& name, Access access) = 0;
  // Creates an empty file with ordinary attributes and closes it again.
  virtual DiskStatus create(const DiskName& name) = 0;
  virtual Opened open_device(Device device, std::string_view settings, Access access) = 0;
  // The identity of the file that a name finds, when it finds one.
  virtual std::optional<FileIdentity> identify(const DiskName& name) = 0;
  virtual std::optional<FileIdentity> identity(HostFile file) = 0;

  // Reads up to into.size() bytes at the file's position; `got` is 0 at the end.
  virtual DiskStatus read(HostFile file, std::span<char> into, std::size_t& got) = 0;
  // The same read, but the bytes may be lent rather than copied: `bytes`
  // views them, in the disk's own block or in `into`, and stays valid until
  // the next call on the same file. A disk without blocks of its own reads
  // into `into`.
  virtual DiskStatus read_lent(HostFile file, std::span<char> into, std::span<const char>& bytes) {
    std::size_t got = 0;
    const DiskStatus status = read(file, into, got);
    bytes = std::span<const char>(into.data(), got);
    return status;
  }
  // For a file that the disk reads in blocks of its own (a regular file): up
  // to `most` bytes at the file's position lent from the block they are in,
  // read first when the position has left the last one, and the position
  // moves past them. `bytes` views them until the next call on the file and
  // is empty at the end. False, with nothing done, for any other file (a
  // stream, or a disk without blocks): read_lent reads those.
  virtual bool lend_from_block(HostFile, std::size_t /*most*/, std::span<const char>& /*bytes*/,
                               DiskStatus& /*status*/) {
    return false;
  }
  // From now on, for a regular file opened only for reading, the disk may
  // read the block after the one it lends from ahead of time, beside the
  // run, and have `preparation` prepare it there (see io/block_preparation.h);
  // blocks lent without that are said to be unprepared. Null stops it. The
  // preparation must stay until it is stopped or the file is closed. A disk
  // that never reads ahead does nothing.
  virtual void read_ahead(HostFile /*file*/, io::BlockPreparation* /*preparation*/) {}
  // Writes every byte at the file's position; kDiskFull when fewer were
  // stored. The bytes may wait in a write-behind buffer until a later call.
  virtual DiskStatus write(HostFile file, std::span<const char> bytes) = 0;
  // Bytes that the file keeps whole or not at all, after anything still
  // waiting: when not all of them can be stored, the file is cut back to
  // where it ended before, so it never keeps a part of them, and the file
  // only ever grows by whole writes. A regular file's whole writes may be
  // held and handed to the system together, as one write of up to 64 KiB (a
  // larger one goes on its own). They are held no longer than about 40 ms
  // while the run uses the disk (each whole write, each block read of any
  // file), and never past anything else done to the file, a wait of the disk
  // or the close. When the system cannot store such a batch, its whole
  // writes go again one by one up to the first that fails, so the file keeps
  // exactly those that one write each would have left. A disk may hand them
  // over on a thread of its own while the run goes on; they are settled
  // before anything else is done to the file. A failure is reported by the
  // call that handed the bytes over when it waited for them, else by a
  // later write, write_whole or close of the file (at the latest the one
  // that hands over the next batch), which takes nothing more then; the
  // whole writes held after a failed batch are not written. A temporary file's whole
  // writes go out at once, so each failure belongs to its own write, and so
  // do those of the file that standard output goes to, as the console's
  // bytes come among them.
  virtual DiskStatus write_whole(HostFile file, std::span<const char> bytes) = 0;
  // Waits until no other writer holds the file, then holds it (an advisory
  // write lock, which a program that only reads the file cannot take) until
  // it is closed; while it waits, one line on standard error says for what.
  // An interruption ends the wait with kSharingViolation. Anything but a
  // regular file is not locked.
  virtual DiskStatus lock(HostFile file) = 0;
  // A new, empty, unnamed temporary file for reading and writing at `place`
  // (`beside`: the open file whose folder kBesideFile means). It has no name,
  // so nothing can find it or be left behind; closing it gives its room back.
  virtual Opened open_temporary(TemporaryPlace place, HostFile beside) = 0;
  virtual DiskStatus size(HostFile file, std::uint64_t& size) = 0;
  virtual DiskStatus seek(HostFile file, std::uint64_t position) = 0;
  // Cuts the file at its position.
  virtual DiskStatus cut(HostFile file) = 0;
  // A character device passes bytes unconverted from now on.
  virtual DiskStatus set_raw(HostFile file) = 0;
  // Everything written to the file so far reaches the disk itself, as a
  // close would take it there, and the file stays open: a resumable run
  // records its work only once the posts it covers are kept. A disk that
  // keeps nothing of its own has nothing to do.
  virtual DiskStatus keep_on_the_disk(HostFile /*file*/) { return DiskStatus::kOk; }
  // From now on a read of the regular file `file` (opened only for reading)
  // that meets its end waits there until the file grows, and then reads on,
  // so the reader never sees an end that is not one. The wait ends with the
  // end of the file when the file's path names another file or the file was
  // cut shorter (what was read of it is all there is), and at an
  // interruption of the run (a followed run is meant to end so); from then
  // on the end is final, and a read there again returns it at once. The
  // screen is brought up to date before the wait sleeps, as before a
  // stream's. False, with nothing done, where the disk cannot follow the
  // file.
  virtual bool follow(HostFile /*file*/) { return false; }
  // Whether this disk can follow a regular file at all (see follow).
  virtual bool follows_files() const { return false; }
  // Whether a followed file's read came to its end because the file's path
  // names another file or the file was cut (not at an interruption).
  virtual bool followed_file_replaced(HostFile /*file*/) { return false; }
  // Closes the file; everything written reaches the disk first (for a file
  // opened by its name and written, the disk itself, not only the system's
  // cache: a failure there is the close's).
  virtual DiskStatus close(HostFile file) = 0;
};

}  // namespace kelpix::host
