// The files of a resumable job in memory. Paths name files by identity, so
// a rename keeps a file's identity, a file held open stays readable after
// its name is gone, and a copy is a new file. Any call can be made to fail,
// and the files can stop dead at a call, as a crash would stop them: a
// durable replace stopped there leaves its temporary file cut at some
// point and the old file as it was.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "job/job_files.h"

namespace kelpix::fakes {

class FakeJobFiles final : public job::JobFiles {
 public:
  // ---- Arranging the files ------------------------------------------------
  void write(const std::string& path, std::string content) {
    if (const auto found = names_.find(path); found != names_.end()) {
      contents_[found->second] = std::move(content);
      return;
    }
    const std::uint64_t index = next_index_++;
    contents_[index] = std::move(content);
    names_[path] = index;
  }
  void append(const std::string& path, const std::string& bytes) {
    contents_[index(path)] += bytes;
  }
  void rename(const std::string& from, const std::string& to) {
    const std::uint64_t moved = index(from);
    names_.erase(from);
    names_[to] = moved;
  }
  void remove(const std::string& path) { names_.erase(path); }
  // Removes the file and gives its identity to a new one at `to`, as a
  // system does that hands a freed inode to the next file made.
  void remove_and_reuse(const std::string& path, const std::string& to, std::string content) {
    const std::uint64_t freed = index(path);
    names_.erase(path);
    contents_[freed] = std::move(content);
    names_[to] = freed;
  }
  // A new file holding the same bytes.
  void copy(const std::string& from, const std::string& to) { write(to, content(from)); }
  const std::string& content(const std::string& path) const { return contents_.at(index(path)); }
  bool exists(const std::string& path) const { return names_.contains(path); }
  job::FileIdentity identity(const std::string& path) const { return {kVolume, index(path)}; }
  // The file a path names now, held open: it stays that file.
  job::OpenFile hold_open(const std::string& path) const {
    return static_cast<job::OpenFile>(index(path));
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> all;
    for (const auto& [path, index] : names_) all.push_back(path);
    return all;
  }
  // Writes into the folder are refused from now on.
  void refuse_writes_in(const std::string& folder) { read_only_folders_.insert(folder); }

  // ---- Failing calls ------------------------------------------------------
  // Calls are counted from 1, every call of the interface.
  std::uint64_t calls() const { return calls_; }
  // Call n fails with `reason`; the others go on.
  void fail_call(std::uint64_t n, std::string reason = "Input/output error") {
    failing_call_ = n;
    failing_reason_ = std::move(reason);
  }
  // Call n and every call after it fail, as after a crash. A durable
  // replace stopped there leaves the first `cut` bytes of its temporary
  // file (all of them when it is longer).
  void stop_dead_at(std::uint64_t n, std::size_t cut = 0) {
    dead_from_ = n;
    cut_ = cut;
  }
  // The files work again, as after a restart.
  void revive() { dead_from_ = 0; }
  static std::string temporary_of(const std::string& path) { return path + ".new"; }

  // ---- The output's disk -------------------------------------------------
  // Not the interface's: the run's writes to its output, counted among the
  // calls so that a crash can stop one, cut after at most `cut` bytes.
  bool append_counted(job::OpenFile file, std::string_view bytes) {
    const bool dead = dead_from_ != 0 && calls_ + 1 >= dead_from_;
    std::string& content = contents_.at(static_cast<std::uint64_t>(file));
    if (fails()) {
      if (dead) content += bytes.substr(0, cut_);
      return false;
    }
    content += bytes;
    return true;
  }
  const std::string& content_of(job::OpenFile file) const {
    return contents_.at(static_cast<std::uint64_t>(file));
  }

  // ---- The interface ------------------------------------------------------
  job::Answer<job::FileIdentity> identity_of(const std::string& path) override {
    if (fails()) return {};
    if (!exists(path)) return not_found<job::FileIdentity>();
    return {job::Outcome::done, identity(path)};
  }
  job::Answer<job::FileIdentity> identity_of(job::OpenFile file) override {
    if (fails()) return {};
    return {job::Outcome::done, {kVolume, static_cast<std::uint64_t>(file)}};
  }
  job::Answer<std::uint64_t> length_of(const std::string& path) override {
    if (fails()) return {};
    if (!exists(path)) return not_found<std::uint64_t>();
    return {job::Outcome::done, content(path).size()};
  }
  job::Answer<std::uint64_t> length_of(job::OpenFile file) override {
    if (fails()) return {};
    return {job::Outcome::done, contents_.at(static_cast<std::uint64_t>(file)).size()};
  }
  job::Answer<std::size_t> read_at(const std::string& path, std::uint64_t offset,
                                   std::span<char> into) override {
    if (fails()) return {};
    if (!exists(path)) return not_found<std::size_t>();
    return {job::Outcome::done, copy_out(content(path), offset, into)};
  }
  job::Answer<std::size_t> read_at(job::OpenFile file, std::uint64_t offset,
                                   std::span<char> into) override {
    if (fails()) return {};
    return {job::Outcome::done,
            copy_out(contents_.at(static_cast<std::uint64_t>(file)), offset, into)};
  }
  job::Answer<std::vector<job::FolderEntry>> folder_entries(const std::string& folder) override {
    if (fails()) return {};
    std::vector<job::FolderEntry> entries;
    for (const auto& [path, index] : names_) {
      if (folder_of(path) == folder) {
        entries.push_back({path, {kVolume, index}, contents_.at(index).size()});
      }
    }
    return {job::Outcome::done, entries};
  }
  job::Outcome replace_durably(const std::string& path, std::string_view contents) override {
    const bool dead = dead_from_ != 0 && calls_ + 1 >= dead_from_;
    if (fails()) {
      if (dead) write(temporary_of(path), std::string(contents.substr(0, cut_)));
      return job::Outcome::failed;
    }
    if (read_only_folders_.contains(folder_of(path))) {
      reason_ = "Read-only file system";
      return job::Outcome::failed;
    }
    write(path, std::string(contents));
    return job::Outcome::done;
  }
  std::string last_failure_reason() override { return reason_; }

 private:
  static constexpr std::uint64_t kVolume = 7;

  static std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
  }
  std::uint64_t index(const std::string& path) const { return names_.at(path); }
  template <typename Value>
  job::Answer<Value> not_found() {
    reason_ = "No such file or directory";
    return {job::Outcome::not_found, {}};
  }
  static std::size_t copy_out(const std::string& content, std::uint64_t offset,
                              std::span<char> into) {
    if (offset >= content.size()) return 0;
    const std::size_t count = std::min<std::size_t>(into.size(), content.size() - offset);
    std::copy_n(content.data() + offset, count, into.data());
    return count;
  }
  // Counts the call; true when it is to fail.
  bool fails() {
    ++calls_;
    if (dead_from_ != 0 && calls_ >= dead_from_) {
      reason_ = "stopped dead";
      return true;
    }
    if (calls_ != failing_call_) return false;
    reason_ = failing_reason_;
    return true;
  }

  std::map<std::string, std::uint64_t> names_;
  std::map<std::uint64_t, std::string> contents_;
  std::uint64_t next_index_ = 1;
  std::set<std::string> read_only_folders_;
  std::uint64_t calls_ = 0;
  std::uint64_t failing_call_ = 0;
  std::uint64_t dead_from_ = 0;
  std::size_t cut_ = 0;
  std::string failing_reason_;
  std::string reason_;
};

}  // namespace kelpix::fakes
