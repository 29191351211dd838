/*
 * Checks how a name as written becomes a full path, or fails with a run error, against drives
 * whose current directories are made up here, so no disk is needed. A table of names runs through
 * one parameterized test, which accepts either a path or an error number. Separate tests cover the
 * length limit and the comparing of names by their resolved text. They all go through one helper,
 * which takes C: as the drive when the name gives none.
 */
#include "files/name_resolution.h"

#include <gtest/gtest.h>

#include <map>

#include "runtime/run_error.h"

namespace kelpix::files {
namespace {

struct ResolutionCase {
  const char* name;
  const char* resolved;  // or nullptr when it fails with `error`
  int error = 0;
  // Last component after the 8.3 cut but with its letters as written, where the resolved path has
  // them in capitals; nullptr leaves it unchecked.
  const char* written_last = nullptr;
};

// Drive C: is in LOGS\2024, D: at its root, E: has no current directory.
host::DiskName resolve(std::string_view name) {
  const std::map<char, std::string> directories = {{'C', "LOGS\\2024"}, {'D', ""}};
  // An empty string means the drive is at its root, while nullopt means it has no current
  // directory. The lambda names its return type because its two returns differ in type.
  return resolve_name(name, 'C', [&](char drive) -> std::optional<std::string> {
    auto found = directories.find(drive);
    if (found == directories.end()) return std::nullopt;
    return found->second;
  });
}

class Resolution : public ::testing::TestWithParam<ResolutionCase> {};

TEST_P(Resolution, GivesThePathOrTheError) {
  const ResolutionCase& test_case = GetParam();
  try {
    const host::DiskName resolved = resolve(test_case.name);
    // Catches a name that should have failed but resolved, since such a row has a nonzero error.
    EXPECT_EQ(test_case.error, 0) << test_case.name << " resolved to " << resolved.resolved;
    // A row with neither a path nor an error, such as "Readme.Text", checks only the last
    // component.
    if (test_case.resolved) {
      EXPECT_EQ(resolved.resolved, test_case.resolved) << test_case.name;
    }
    if (test_case.written_last) {
      EXPECT_EQ(resolved.written_last, test_case.written_last);
    }
  } catch (const runtime::RunError& error) {
    // A row that should resolve has error 0, so an unexpected run error shows up here as a
    // mismatch.
    EXPECT_EQ(error.number, test_case.error) << test_case.name;
  }
}

constexpr int k64 = runtime::kBadFileName;
constexpr int k68 = runtime::kDeviceUnavailable;

// Without a dot, a long component is split after 8 characters and cut after 3 more:
// "activitylogbook" gives ACTIVITY.LOG and drops "book". With a dot, more than 8 characters before
// it is an error, but a long extension is just cut. From LOGS\2024 two ".." reach the root and a
// third fails. Slashes stay as written, so "C:/LOG.TXT" keeps its own. "e:log" needs a current
// directory and fails, while "e:\log" does not need one.
const ResolutionCase kCases[] = {
    // Drive and current directory.
    {"log.txt", "C:\\LOGS\\2024\\LOG.TXT", 0, "log.txt"},
    {".\\LOG.TXT", "C:\\LOGS\\2024\\LOG.TXT"},
    {"c:log.txt", "C:\\LOGS\\2024\\LOG.TXT"},
    {"\\log.txt", "C:\\LOG.TXT"},
    {"C:\\LOG.TXT", "C:\\LOG.TXT"},
    {"C:/LOG.TXT", "C:/LOG.TXT"},
    {"C:/logs\\x", "C:/LOGS\\X"},
    {"d:log", "D:\\LOG"},
    {"D:\\a\\b", "D:\\A\\B"},
    {"e:log", nullptr, k68},
    {"e:\\log", "E:\\LOG"},
    {"e:", nullptr, k68},
    {"C:", "C:\\LOGS\\2024\\"},
    {"d:", "D:\\"},
    // Dots.
    {"..\\x", "C:\\LOGS\\X"},
    {"..\\..\\x", "C:\\X"},
    {"..\\..\\..\\x", nullptr, k64},
    {"\\..", nullptr, k64},
    {"d:..", nullptr, k64},
    {"a\\.\\b", "C:\\LOGS\\2024\\A\\B"},
    {"a\\..", "C:\\LOGS\\2024\\"},
    {"a/./b/../c", "C:\\LOGS\\2024\\A/C"},
    {".", "C:\\LOGS\\2024\\"},
    {".x", nullptr, k64},
    {"...", nullptr, k64},
    {"a\\.b", nullptr, k64},
    {"a\\\\b", "C:\\LOGS\\2024\\A\\\\B"},
    {"C:\\a\\", "C:\\A\\"},
    // The 8.3 rule.
    {"ACTIVITYLOG", "C:\\LOGS\\2024\\ACTIVITY.LOG", 0, "ACTIVITY.LOG"},
    {"activitylogbook", "C:\\LOGS\\2024\\ACTIVITY.LOG", 0, "activity.log"},
    {"ACTIVITYLOG.TXT", nullptr, k64},
    {"README.TEXT", "C:\\LOGS\\2024\\README.TEX", 0, "README.TEX"},
    {"Readme.Text", nullptr, 0, "Readme.Tex"},
    {"ABCDEFGH.TXT", "C:\\LOGS\\2024\\ABCDEFGH.TXT"},
    {"ABCDEFGHI.TXT", nullptr, k64},
    {"a.b.c", nullptr, k64},
    {"verylongdirectory\\file", "C:\\LOGS\\2024\\VERYLONG.DIR\\FILE"},
    {"x.", "C:\\LOGS\\2024\\X."},
    {"my file.txt", "C:\\LOGS\\2024\\MY FILE.TXT"},
    {"\xe4\xf6.txt", "C:\\LOGS\\2024\\\xe4\xf6.TXT"},
    // Refused bytes, wherever they stand (the dropped part of an extension too).
    {"a\"b", nullptr, k64},
    {"a+b", nullptr, k64},
    {"a,b", nullptr, k64},
    {"ab:c", nullptr, k64},
    {"a:b", nullptr, k68},  // a drive A: without a current directory
    {"a;b", nullptr, k64},
    {"a<b", nullptr, k64},
    {"a=b", nullptr, k64},
    {"a>b", nullptr, k64},
    {"a[b", nullptr, k64},
    {"a]b", nullptr, k64},
    {"a|b", nullptr, k64},
    {"a\tb", nullptr, k64},
    {"a.txt\x01", nullptr, k64},
    {"a.txtx|", nullptr, k64},
    {"e:a|b", nullptr, k68},  // the directory is asked for first
    // Wildcards in the resolved path, but not in a dropped part.
    {"*.txt", nullptr, k64},
    {"log?.txt", nullptr, k64},
    {"a.txt*", "C:\\LOGS\\2024\\A.TXT"},
    {"*:\\x", nullptr, k64},
};

INSTANTIATE_TEST_SUITE_P(Table, Resolution, ::testing::ValuesIn(kCases));

// The name leaves out the drive, so the 118 characters built here resolve to 120 with "C:" in
// front. "ABCDEFGH." adds 9 and just fits, its closing dot being kept and counted.
TEST(ResolutionLength, At129CharactersAndNotOneMore) {
  // "C:\" and components of 8: each "XXXXXXXX\" adds 9.
  std::string name = "\\";
  for (int i = 0; i < 13; ++i) name += "ABCDEFGH\\";  // 3 + 117 = 120
  EXPECT_EQ(resolve(name + "ABCDEFGH.").resolved.size(), 129u);
  try {
    resolve(name + "ABCDEFGH.T");
    ADD_FAILURE() << "130 characters resolved";
  } catch (const runtime::RunError& error) {
    EXPECT_EQ(error.number, runtime::kBadFileName);
  }
  // What ".." removes again still counted when it was written.
  try {
    // The finished path would have only 120 + 1 = 121 characters, so a length check made on the
    // result alone would let this name through.
    resolve(name + "ABCDEFGH\\..\\X");
    ADD_FAILURE() << "the written path passed 129";
  } catch (const runtime::RunError& error) {
    EXPECT_EQ(error.number, runtime::kBadFileName);
  }
}

// Equality here is plain text equality of the resolved paths. Case and "." no longer matter by
// then, but "/" and "\" still tell two names apart.
TEST(ResolutionSameFile, NamesThatResolveAlikeAreEqual) {
  EXPECT_EQ(resolve("log.txt").resolved, resolve(".\\LOG.TXT").resolved);
  EXPECT_EQ(resolve("log.txt").resolved, resolve("C:\\LOGS\\2024\\log.txt").resolved);
  EXPECT_NE(resolve("C:/LOG.TXT").resolved, resolve("C:\\LOG.TXT").resolved);
}

}  // namespace
}  // namespace kelpix::files
