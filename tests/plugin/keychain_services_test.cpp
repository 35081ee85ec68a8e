// The presence test of the dictionary item calls follows the Security library the process
// runs with: the full library has all four, the older-system build none. The second case
// runs this same test program again with the older build first on the library path.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "frame/keychain_services.h"

namespace {

const char kLegacyMarker[] = "KC_EXPECT_LEGACY_SECURITY";

TEST(SecItemPresence, FollowsTheRunningSecurityLibrary) {
  const bool legacy = std::getenv(kLegacyMarker) != nullptr;
  EXPECT_EQ(SecItemAddPresent(), !legacy);
  EXPECT_EQ(SecItemCopyMatchingPresent(), !legacy);
  EXPECT_EQ(SecItemUpdatePresent(), !legacy);
  EXPECT_EQ(SecItemDeletePresent(), !legacy);
}

TEST(SecItemPresence, IsFalseForEveryCallOnAnOlderSystem) {
  if (std::getenv(kLegacyMarker) != nullptr) GTEST_SKIP() << "already the older-system run";
  char self[4096] = {0};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::string command = std::string("LD_LIBRARY_PATH='") + KC_LEGACY_SECURITY_DIR + "' " + kLegacyMarker +
                              "=1 '" + self + "' --gtest_filter=SecItemPresence.FollowsTheRunningSecurityLibrary" +
                              " > /dev/null 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
