// The test fixture itself: the temporary HOME, and leak reports by class.

#include <gtest/gtest.h>

#include <filesystem>

#include "host/Entries.h"
#include "host/Object.h"
#include "sample_fixture.h"

namespace {

// The test sets this number by hand to stand for live things. The counter reads it when a snapshot
// is taken, and the name registered with it is the one the leak report prints.
long gCounted = 0;
long countedThings() { return gCounted; }
HOST_LIVE_COUNTER("test things", countedThings);

// The old HOME is copied into a string first, because the pointer from getenv may not survive a
// change to the variable.
TEST(TemporaryHome, IsAFreshFolderRemovedAfterwardsWithHomeRestored) {
  const char *old = getenv("HOME");
  std::string oldHome = old ? old : "";
  std::string path;
  {
    kc_test::TemporaryHome home;
    path = home.path();
    EXPECT_EQ(getenv("HOME"), path);
    EXPECT_TRUE(std::filesystem::is_empty(path));
    // A nested folder is left behind on purpose, so removal has to cope with a folder that is not
    // empty.
    std::filesystem::create_directories(path + "/Library/Keychains");
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(old ? std::string(getenv("HOME")) : "", oldHome);
}

// The three objects stay in local Values so that they are still alive at the second snapshot. The
// report gives growth since before, grouped by class.
TEST_F(SampleTest, LeakReportNamesTheClassesAndCountersThatGrew) {
  kc_test::LiveSnapshot before = kc_test::LiveSnapshot::take();
  EXPECT_EQ(kc_test::describeLeaks(before, kc_test::LiveSnapshot::take()), "");
  host::Value first = widget(1);
  host::Value second = widget(2);
  host::Value gadget = plugin().newInstance("SampleGadget");
  gCounted = 3;
  std::string report = kc_test::describeLeaks(before, kc_test::LiveSnapshot::take());
  EXPECT_NE(report.find("2 host object(s) of class SampleWidget"), std::string::npos) << report;
  EXPECT_NE(report.find("1 host object(s) of class SampleGadget"), std::string::npos) << report;
  EXPECT_NE(report.find("3 live test things"), std::string::npos) << report;
  // Back to zero, so that a later snapshot does not see these things as live.
  gCounted = 0;
}

}  // namespace
