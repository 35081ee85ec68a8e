// Tests that need the plug-in's caches of host entries empty.
//
// The plug-in caches every host entry it has found for the life of the process, as it does
// inside a host, so a test that withholds entries the plug-in may already have cached needs a
// process of its own. Such a test starts with
//
//   if (plugin_test::RanAloneInChild()) return;
//
// which runs the current test again, alone, in a child process of this test program and takes
// the child's result as this test's. In the child (marked by an environment variable) it
// returns false and the test runs. So the test passes whether the program runs it alone, as
// ctest does, or after other tests in one process.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace plugin_test {

inline bool RanAloneInChild() {
  static const char kChildMarker[] = "KC_PLUGIN_TEST_ALONE";
  if (std::getenv(kChildMarker) != nullptr) return false;
  const ::testing::TestInfo &test = *::testing::UnitTest::GetInstance()->current_test_info();
  char self[4096] = {0};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
    ADD_FAILURE() << "cannot find this test program to run the test alone";
    return true;
  }
  const std::string command = std::string(kChildMarker) + "=1 '" + self + "' --gtest_filter='" +
                              test.test_suite_name() + "." + test.name() + "' > /dev/null 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << test.test_suite_name() << "." << test.name() << " failed when run alone";
  return true;
}

}  // namespace plugin_test
