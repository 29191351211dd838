/*
 * Checks how name components are folded to 8.3 form and how device names are recognised.
 */
#include "host/disk_names.h"

#include <gtest/gtest.h>

namespace kelpix::host {
namespace {

// Without a dot, the first eight characters become the name and the next three the extension, so
// "activitylogbook" loses "book". A second dot, a plus sign or a tab gives no result, but an empty
// component folds to itself.
TEST(DiskNames, FoldsAComponentByThe83Rule) {
  const struct {
    std::string_view component;
    bool upper_case;
    std::optional<std::string> folded;
  } cases[] = {
      {"readme.txt", true, "README.TXT"},
      {"readme.txt", false, "readme.txt"},
      {"README.TEXT", true, "README.TEX"},
      {"activitylog", true, "ACTIVITY.LOG"},
      {"activitylogbook", false, "activity.log"},
      {"a.b.c", true, std::nullopt},
      {"bad+name", true, std::nullopt},
      {std::string_view("tab\there"), true, std::nullopt},
      {"", true, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fold_component(c.component, c.upper_case), c.folded) << c.component;
  }
}

// An empty answer means an ordinary name.
TEST(DiskNames, ReservedDeviceNamesWithOrWithoutAnExtension) {
  EXPECT_EQ(reserved_device_name("NUL"), "NUL");
  EXPECT_EQ(reserved_device_name("COM4.TXT"), "COM4");
  EXPECT_EQ(reserved_device_name("LPT3"), "LPT3");
  EXPECT_EQ(reserved_device_name("COM5"), "");
  EXPECT_EQ(reserved_device_name("NULL.TXT"), "");
}

}  // namespace
}  // namespace kelpix::host
