// The dictionary item functions on an older system whose Security library lacks the four
// dictionary item calls: every method gives its empty result with LastError -1, raises
// nothing and converts nothing. The test runs this same program again with the older build
// first on the library path.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CoreFoundation/CFTestControl.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/Array.h"
#include "host/Exception.h"
#include "item_queries_fixture.h"

namespace kc_test {
namespace {

const char kLegacyMarker[] = "KC_EXPECT_LEGACY_SECURITY";

class ItemQueriesOnAnOlderSystem : public ItemQueryTest {};

TEST_F(ItemQueriesOnAnOlderSystem, EveryMethodGivesItsEmptyResult) {
  if (std::getenv(kLegacyMarker) == nullptr) {
    char self[4096] = {0};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string command = std::string("LD_LIBRARY_PATH='") + KC_LEGACY_SECURITY_DIR + "' " + kLegacyMarker +
                                "=1 '" + self + "' --gtest_filter=ItemQueriesOnAnOlderSystem.* > /dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed against the older Security build";
    return;
  }
  ASSERT_EQ(dlsym(RTLD_DEFAULT, "SecItemCopyMatching"), nullptr) << "not the older Security build";

  for (const QueryMethod &method : kQueryMethods) {
    SCOPED_TRACE(::testing::PrintToString(method));
    host::Value variable = memory("old");
    std::vector<host::Value> args = argumentsFor(method, variable);
    setLastErrorTo(-25291);

    // Were the query converted, the first Core Foundation object made would fail.
    const CFIndex injected = CFTestInjectedFailureCount();
    CFTestFailNextAllocations(1);
    host::Value result = call(method.member, args);
    CFTestResetFailures();

    EXPECT_EQ(CFTestInjectedFailureCount(), injected) << "the query was converted";
    EXPECT_FALSE(host::takeRaisedException().has_value());
    EXPECT_EQ(lastError(), -1);
    if (method.arrayResult) {
      ASSERT_FALSE(result.isNil());
      EXPECT_EQ(host::arrayUBound(result.objectHandle()), -1);
    } else {
      EXPECT_FALSE(result.asBoolean());
    }
    if (method.byref) {
      EXPECT_TRUE(variable.isNil());
    }
  }
}

}  // namespace
}  // namespace kc_test
