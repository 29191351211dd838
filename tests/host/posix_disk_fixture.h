// The file table over the real disk, in a temporary directory of its own.
#pragma once

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "host/posix/posix_disk.h"
#include "support/file_table_fixture.h"

namespace kelpix::files {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void spit(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

class PosixDiskTest : public FileTableOver<host::PosixDisk> {
 protected:
  void SetUp() override {
    // A short name of 8 characters folds to itself.
    std::string pattern = "/tmp/kfXXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    directory = pattern;
    saved_directory = fs::current_path();
  }
  void TearDown() override {
    fs::current_path(saved_directory);
    fs::remove_all(directory);
  }
  // The name of a file in the directory as the user would give it.
  std::string name(std::string_view file) const {
    return "C:" + directory.string() + "/" + std::string(file);
  }

  fs::path directory;
  fs::path saved_directory;
};

}  // namespace kelpix::files
