// kelpix.exe's drives, through the real binary under wine: the test prefix
// maps drive K: to a folder (KELPIX_DRIVE_K names it). Elsewhere there is no
// drive but C:, and the test is skipped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/run_fixture.h"

namespace kelpix::testing {
namespace {

const std::vector<std::string> kPostLines = {"10:01 ann ON-LINE", "10:03 ann POSTED hello",
                                             "10:04 ann OFF-LINE"};

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(WindowsDrives, ASecondDriveAndADriveThatIsNotThere) {
  const char* drive_k = std::getenv("KELPIX_DRIVE_K");
  if (drive_k == nullptr || *drive_k == '\0') GTEST_SKIP() << "for kelpix.exe under wine only";
  const std::string folder = "E" + std::to_string(::getpid() % 100000);
  const std::filesystem::path on_k = std::filesystem::path(drive_k) / folder;
  std::filesystem::create_directories(on_k);
  { std::ofstream(on_k / "drv.log", std::ios::binary) << crlf_lines(kPostLines); }
  struct Case {
    std::string config;
    std::string shown;  // between the heading and the closing line, or the whole output
    bool written;
  };
  const Case cases[] = {
      // An absolute name on K:, and one relative to K:'s current directory
      // (its root): the file is found whatever its case and created as written.
      {config_lines("K:\\" + folder + "\\DRV.LOG", "K:" + folder + "\\Posts.Txt"),
       heading_output() + "1found message post # 1 \r\n" + closing_output(), true},
      // A drive that does not exist: the input cannot be opened.
      {config_lines("Q:\\DRV.LOG", "K:" + folder + "\\Posts.Txt"),
       heading_output() + "\r\nerror opening input file\r\n" + closing_output(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    std::filesystem::remove(on_k / "Posts.Txt");
    ScratchDirectory directory;
    directory.write("cfg.txt", c.config);
    const RunResult result = run_kelpix({"cfg.txt"}, in_directory(directory.path()));
    EXPECT_EQ(result.output, c.shown);
    EXPECT_EQ(std::filesystem::exists(on_k / "Posts.Txt"), c.written);
    if (c.written) {
      EXPECT_EQ(read_file(on_k / "Posts.Txt"), crlf_lines(kPostLines) + " \r\n \r\n");
    }
  }
  std::filesystem::remove_all(on_k);
}

}  // namespace
}  // namespace kelpix::testing
