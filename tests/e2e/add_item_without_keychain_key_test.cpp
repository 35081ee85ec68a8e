// AddItem on a system that has the dictionary item calls but not the key kSecUseKeychain, as
// macOS 10.6 is: an add to a named keychain fails as a missing call does (False, LastError
// -1, nothing converted, nothing added anywhere), and an add without a keychain still works.
// The test runs this same program again with the partial Security build, whose exports lack
// kSecUseKeychain, first on the library path.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CoreFoundation/CFTestControl.h>

#include <cstdlib>
#include <string>

#include "host/Exception.h"
#include "item_queries_fixture.h"

namespace kc_test {
namespace {

const char kPartialMarker[] = "KC_EXPECT_PARTIAL_SECURITY";

class AddItemWithoutTheKeychainKey : public ItemQueryTest {
 protected:
  // Runs this program's tests of this suite again against the partial build; true when it
  // ran and passed.
  static bool passesAgainstThePartialBuild() {
    char self[4096] = {0};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return false;
    const std::string command = std::string("LD_LIBRARY_PATH='") + KC_PARTIAL_SECURITY_DIR + "' " +
                                kPartialMarker + "=1 '" + self +
                                "' --gtest_filter=AddItemWithoutTheKeychainKey.* > /dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
};

TEST_F(AddItemWithoutTheKeychainKey, FailsForANamedKeychainAndAddsWithoutOne) {
  if (std::getenv(kPartialMarker) == nullptr) {
    EXPECT_TRUE(passesAgainstThePartialBuild()) << "failed against the partial Security build";
    return;
  }
  ASSERT_EQ(dlsym(RTLD_DEFAULT, "kSecUseKeychain"), nullptr) << "not the partial Security build";
  ASSERT_NE(dlsym(RTLD_DEFAULT, "SecItemAdd"), nullptr);
  EXPECT_TRUE(constant("kSecUseKeychain").isNil());

  const std::string other = createKeychain("other.keychain");
  for (bool byref : {false, true}) {
    SCOPED_TRACE(byref ? "with a result variable" : "without one");
    host::Value variable = memory("old");
    std::vector<host::Value> args = {keychainObject(other),
                                     genericQuery("svc", {{"kSecAttrAccount", text("acct")},
                                                          {"kSecValueData", memory("pw")}})};
    if (byref) args.push_back(host::Value::reference(variable));
    setLastErrorTo(-25291);

    // Were the attributes converted, the first Core Foundation object made would fail.
    const CFIndex injected = CFTestInjectedFailureCount();
    CFTestFailNextAllocations(1);
    EXPECT_FALSE(call("AddItem", args).asBoolean());
    CFTestResetFailures();

    EXPECT_EQ(CFTestInjectedFailureCount(), injected) << "the attributes were converted";
    EXPECT_FALSE(host::takeRaisedException().has_value());
    EXPECT_EQ(lastError(), -1);
    if (byref) {
      EXPECT_TRUE(variable.isNil());
    }
    EXPECT_TRUE(SecTest::RecordedCalls("SecItemAdd").empty());
  }
  EXPECT_EQ(labelsOf("svc"), "") << "added although the keychain could not be named";

  EXPECT_TRUE(call("AddItem", {nil("KeychainZEK"), genericQuery("svc", {{"kSecAttrAccount", text("acct")},
                                                                        {"kSecAttrLabel", text("added")},
                                                                        {"kSecValueData", memory("pw")}})})
                  .asBoolean());
  EXPECT_EQ(lastError(), 0);
  EXPECT_EQ(labelsOf("svc"), "added");
}

}  // namespace
}  // namespace kc_test
