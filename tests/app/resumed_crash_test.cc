// Resumed runs on the in-memory disk, each stopped dead at its n-th host
// call (the disk's and the job files' calls counted together; a write in
// flight there stores only a part of its bytes, a replace of the state file
// only a part of its temporary file), for n = 1, 2, ... until a run makes
// fewer calls than n; then the job runs on, undisturbed, on what the crash
// left. For every n the output file holds what undisturbed runs leave:
// every post of every block ended so far, once, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "app/console_screen.h"
#include "app/main_routine.h"
#include "console/redirected_console.h"
#include "files/file_table.h"
#include "job/job_files.h"
#include "runtime/end_actions.h"
#include "runtime/program_frame.h"
#include "support/fake_disk.h"
#include "support/fake_process.h"
#include "support/posts_log.h"
#include "support/terminal_fake.h"

namespace kelpix::app {
namespace {

using host::DiskStatus;

// Where the run stops: every call from `stop_at` on does nothing and fails,
// as though the process had died there.
struct Crash {
  int stop_at = 0;
  int calls = 0;
  std::mt19937 random{7};

  // Counts a call: whether it is the one the run dies in, or after it.
  bool dead_at_call() { return stop_at != 0 && ++calls >= stop_at; }
  bool dying_now() const { return calls == stop_at; }
  // How much of a write in flight reaches the disk.
  std::size_t part_of(std::size_t size) {
    return size == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, size - 1)(random);
  }
};

// The run's disk, stopped dead at the crash's call.
class StoppingDisk final : public host::Disk {
 public:
  StoppingDisk(fakes::FakeDisk& disk, Crash& crash) : disk_(disk), crash_(crash) {}

  char current_drive() override { return disk_.current_drive(); }
  std::optional<std::string> current_directory(char drive) override {
    return disk_.current_directory(drive);
  }
  host::Opened open(const host::DiskName& name, host::Access access) override {
    if (crash_.dead_at_call()) return {kDead};
    return disk_.open(name, access);
  }
  DiskStatus create(const host::DiskName& name) override {
    return crash_.dead_at_call() ? kDead : disk_.create(name);
  }
  host::Opened open_device(host::Device device, std::string_view settings,
                           host::Access access) override {
    if (crash_.dead_at_call()) return {kDead};
    return disk_.open_device(device, settings, access);
  }
  std::optional<host::FileIdentity> identify(const host::DiskName& name) override {
    return disk_.identify(name);
  }
  std::optional<host::FileIdentity> identity(host::HostFile file) override {
    return disk_.identity(file);
  }
  DiskStatus read(host::HostFile file, std::span<char> into, std::size_t& got) override {
    got = 0;
    return crash_.dead_at_call() ? kDead : disk_.read(file, into, got);
  }
  DiskStatus write(host::HostFile file, std::span<const char> bytes) override {
    if (!crash_.dead_at_call()) return disk_.write(file, bytes);
    if (crash_.dying_now()) disk_.write(file, bytes.first(crash_.part_of(bytes.size())));
    return kDead;
  }
  DiskStatus write_whole(host::HostFile file, std::span<const char> bytes) override {
    if (!crash_.dead_at_call()) return disk_.write_whole(file, bytes);
    // The system had taken a part of it when the process died.
    if (crash_.dying_now()) disk_.write(file, bytes.first(crash_.part_of(bytes.size())));
    return kDead;
  }
  DiskStatus lock(host::HostFile file) override {
    return crash_.dead_at_call() ? kDead : disk_.lock(file);
  }
  host::Opened open_temporary(host::TemporaryPlace place, host::HostFile beside) override {
    if (crash_.dead_at_call()) return {kDead};
    return disk_.open_temporary(place, beside);
  }
  DiskStatus size(host::HostFile file, std::uint64_t& size) override {
    return crash_.dead_at_call() ? kDead : disk_.size(file, size);
  }
  DiskStatus seek(host::HostFile file, std::uint64_t position) override {
    return crash_.dead_at_call() ? kDead : disk_.seek(file, position);
  }
  DiskStatus cut(host::HostFile file) override {
    return crash_.dead_at_call() ? kDead : disk_.cut(file);
  }
  DiskStatus set_raw(host::HostFile file) override {
    return crash_.dead_at_call() ? kDead : disk_.set_raw(file);
  }
  DiskStatus close(host::HostFile file) override {
    if (crash_.dead_at_call()) {
      // The handle goes with the process; nothing more reaches the file.
      return kDead;
    }
    return disk_.close(file);
  }

 private:
  static constexpr DiskStatus kDead = DiskStatus::kHardwareFault;
  fakes::FakeDisk& disk_;
  Crash& crash_;
};

// The job's own files on the same in-memory disk, stopped by the same crash.
// A durable replace is a write of the temporary file beside the state (cut
// when the crash comes in it), then a rename, then the folder's flush.
class DiskJobFiles final : public job::JobFiles {
 public:
  DiskJobFiles(fakes::FakeDisk& disk, Crash& crash) : disk_(disk), crash_(crash) {}

  job::Answer<job::FileIdentity> identity_of(const std::string& path) override {
    if (crash_.dead_at_call()) return {};
    const auto found = disk_.files.find(key(path));
    if (found == disk_.files.end()) return {job::Outcome::not_found, {}};
    return {job::Outcome::done, identity(found->first)};
  }
  job::Answer<job::FileIdentity> identity_of(job::OpenFile file) override {
    return identity_of(opened_.at(static_cast<std::size_t>(file)));
  }
  job::Answer<std::uint64_t> length_of(const std::string& path) override {
    if (crash_.dead_at_call()) return {};
    const auto found = disk_.files.find(key(path));
    if (found == disk_.files.end()) return {job::Outcome::not_found, 0};
    return {job::Outcome::done, found->second.content.size()};
  }
  job::Answer<std::uint64_t> length_of(job::OpenFile file) override {
    return length_of(opened_.at(static_cast<std::size_t>(file)));
  }
  job::Answer<std::size_t> read_at(const std::string& path, std::uint64_t offset,
                                   std::span<char> into) override {
    if (crash_.dead_at_call()) return {};
    const auto found = disk_.files.find(key(path));
    if (found == disk_.files.end()) return {job::Outcome::not_found, 0};
    const std::string& content = found->second.content;
    if (offset >= content.size()) return {job::Outcome::done, 0};
    const std::size_t got = std::min<std::size_t>(into.size(), content.size() - offset);
    std::copy_n(content.data() + offset, got, into.data());
    return {job::Outcome::done, got};
  }
  job::Answer<std::size_t> read_at(job::OpenFile file, std::uint64_t offset,
                                   std::span<char> into) override {
    return read_at(opened_.at(static_cast<std::size_t>(file)), offset, into);
  }
  job::Answer<std::vector<job::FolderEntry>> folder_entries(const std::string& folder) override {
    if (crash_.dead_at_call()) return {};
    std::vector<job::FolderEntry> entries;
    for (const auto& [path, file] : disk_.files) {
      if (path.starts_with(key(folder) + "\\")) {
        entries.push_back({path, identity(path), file.content.size()});
      }
    }
    return {job::Outcome::done, std::move(entries)};
  }
  job::Outcome replace_durably(const std::string& path, std::string_view contents) override {
    const std::string temporary = key(path) + ".new";
    if (crash_.dead_at_call()) {
      if (crash_.dying_now()) {
        disk_.add(temporary, std::string(contents.substr(0, crash_.part_of(contents.size()))));
      }
      return job::Outcome::failed;
    }
    disk_.add(temporary, std::string(contents));
    if (crash_.dead_at_call()) return job::Outcome::failed;
    disk_.files[key(path)] = disk_.files[temporary];
    disk_.files.erase(temporary);
    if (crash_.dead_at_call()) return job::Outcome::failed;  // the folder's flush
    return job::Outcome::done;
  }
  job::Answer<job::OpenFile> open_to_read(const std::string& path) override {
    if (crash_.dead_at_call()) return {};
    if (!disk_.exists(key(path))) return {job::Outcome::not_found, 0};
    opened_.push_back(key(path));
    return {job::Outcome::done, static_cast<job::OpenFile>(opened_.size() - 1)};
  }
  std::string last_failure_reason() override { return "the disk stopped"; }

 private:
  static std::string key(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  }
  static job::FileIdentity identity(const std::string& path) {
    return {1, std::hash<std::string>{}(path)};
  }

  fakes::FakeDisk& disk_;
  Crash& crash_;
  std::vector<std::string> opened_;
};

constexpr std::string_view kOutput = "C:\\OUT.TXT";
constexpr std::string_view kLog = "C:\\IN.TXT";

// One resumed run on the disk; a crash of stop_at 0 never comes. The calls
// it made.
struct Recording {
  BlockRule block_rule = BlockRule::blocks;
  RecordingPace pace = {};
};

int resumed_run(fakes::FakeDisk& disk, int stop_at, const Recording& recording) {
  Crash crash{.stop_at = stop_at};
  crash.random.seed(static_cast<unsigned>(stop_at));
  StoppingDisk stopping(disk, crash);
  DiskJobFiles job_files(disk, crash);
  testing::FakeTerminal terminal;
  terminal.is_terminal = false;
  console::RedirectedConsole console(terminal, false);
  ConsoleScreen screen(console);
  {
    files::FileTable files(stopping, screen);
    runtime::EndActions end_actions;
    end_actions.add([&] { files.close_all(); });
    fakes::FakeProcess process;
    runtime::run_main_routine(process, process.standard_output, end_actions, {},
                              [&](runtime::ErrorTrap& trap) {
                                return MainRoutine(trap, files, console,
                                                   {.block_rule = recording.block_rule,
                                                    .resume = true,
                                                    .state_file = {},
                                                    .recording_pace = recording.pace},
                                                   &job_files)
                                    .run("CFG.TXT");
                              });
  }
  // Counted only when the run was to stop.
  return crash.calls;
}

std::string line(const std::string& text) { return text + "\r\n"; }

// The log's growth before each run: sessions cut anywhere, between CR and
// LF too, and a post long enough to take many reads and writes.
struct Growth {
  std::vector<std::string> appends;
};

Growth growth() {
  const testing::PostsLog posts =
      testing::posts_log({{"ann", 4}, {"bob", 300}, {"cid", 5}, {"dee", 3}, {"eve", 6}}, line);
  const std::string& log = posts.log;
  // Cut inside bob's post, between a CR and its LF in cid's, and at the end.
  const std::size_t in_bob = log.find("bob 150");
  const std::size_t in_cid = log.find("cid OFF-LINE\r") + std::string("cid OFF-LINE\r").size();
  const std::size_t in_eve = log.find("eve 3");
  return {{log.substr(0, in_bob), log.substr(in_bob, in_cid - in_bob),
           log.substr(in_cid, in_eve - in_cid), log.substr(in_eve)}};
}

fakes::FakeDisk fresh_disk(const std::string& before) {
  fakes::FakeDisk disk;
  disk.add("C:\\CFG.TXT", "IN.TXT\r\nOUT.TXT\r\n");
  disk.add(std::string(kOutput), before);
  disk.add(std::string(kLog), "");
  return disk;
}

class ResumedCrash : public ::testing::TestWithParam<std::tuple<BlockRule, bool>> {
 protected:
  // At the end of each run, or (with no pace at all) at every place of rest
  // the scan reaches.
  Recording recording() const {
    Recording chosen{.block_rule = std::get<0>(GetParam())};
    if (std::get<1>(GetParam())) chosen.pace = {.most_time = {}, .most_log = 0};
    return chosen;
  }
};

TEST_P(ResumedCrash, EveryPostOnceInOrderWhereverARunDies) {
  const std::string before = "an old post\r\n \r\n \r\n";
  const Growth grown = growth();
  // What undisturbed runs leave after each growth.
  std::vector<std::string> expected;
  {
    fakes::FakeDisk disk = fresh_disk(before);
    for (const std::string& bytes : grown.appends) {
      disk.file(std::string(kLog)).content += bytes;
      resumed_run(disk, 0, recording());
      expected.push_back(disk.file(std::string(kOutput)).content);
    }
    const testing::PostsLog posts =
        testing::posts_log({{"ann", 4}, {"bob", 300}, {"cid", 5}, {"dee", 3}, {"eve", 6}}, line);
    std::string all = before;
    for (const std::string& post : posts.posts) all += post;
    ASSERT_EQ(expected.back(), all) << "undisturbed runs write every post once";
  }
  // The run after each growth dies in turn; the runs after it do not.
  for (std::size_t dying = 0; dying < grown.appends.size(); ++dying) {
    for (int stop_at = 1;; ++stop_at) {
      SCOPED_TRACE("run " + std::to_string(dying + 1) + " dies at call " + std::to_string(stop_at));
      fakes::FakeDisk disk = fresh_disk(before);
      int calls = 0;
      for (std::size_t run = 0; run < grown.appends.size(); ++run) {
        disk.file(std::string(kLog)).content += grown.appends[run];
        if (run == dying) {
          calls = resumed_run(disk, stop_at, recording());
          // The next run finds what the crash left.
          resumed_run(disk, 0, recording());
        } else {
          resumed_run(disk, 0, recording());
        }
        ASSERT_EQ(disk.file(std::string(kOutput)).content, expected[run]);
      }
      if (calls < stop_at) break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ResumedCrash,
    ::testing::Combine(::testing::Values(BlockRule::blocks, BlockRule::sessions),
                       ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param) == BlockRule::blocks ? "Blocks" : "Sessions") +
             (std::get<1>(info.param) ? "RecordedAtEveryRest" : "RecordedAtTheEnd");
    });

}  // namespace
}  // namespace kelpix::app
