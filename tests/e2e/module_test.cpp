// The module KeychainManagerZEK's own members through the loaded plug-in: its constants, the
// read-only "LastError", and "Version as integer" reporting through it.
#include <gtest/gtest.h>

#include <Security/SecurityTestControl.h>

#include <string>
#include <vector>

#include "host/Plugin.h"
#include "support/PluginFixture.h"

namespace {

class ModuleTest : public kc_test::PluginTest {};

TEST_F(ModuleTest, LastErrorIsZeroAfterLoading) {
  EXPECT_EQ(get("LastError").asInteger(), 0);
}

TEST_F(ModuleTest, LastErrorCannotBeAssigned) {
  EXPECT_ANY_THROW(set("LastError", kc_test::integer(5)));
  EXPECT_EQ(get("LastError").asInteger(), 0);
}

TEST_F(ModuleTest, VersionReportsTheKeychainServicesVersionWithLastErrorZero) {
  EXPECT_EQ(get("Version").asInteger(), 0x02028000);
  EXPECT_EQ(get("LastError").asInteger(), 0);
}

TEST_F(ModuleTest, FailedVersionGivesZeroAndLeavesTheStatusInLastError) {
  for (OSStatus status : {-25291, -50, -4}) {
    SCOPED_TRACE(status);
    // The forced status serves one call only, so every round sets it anew and the read after the
    // loop succeeds again.
    SecTest::ForceNextStatus("SecKeychainGetVersion", status);
    EXPECT_EQ(get("Version").asInteger(), 0);
    EXPECT_EQ(get("LastError").asInteger(), status);
  }
  // A success has to put LastError back to 0; the loop left it at -4.
  EXPECT_EQ(get("Version").asInteger(), 0x02028000);
  EXPECT_EQ(get("LastError").asInteger(), 0);
}

TEST_F(ModuleTest, ConstantsAreDeclaredInTableOrder) {
  const std::vector<std::string> expected = {
    "ErrorNone = 0",
    "ErrorInvalidParameter = -50",
    "ErrorFailedToAllocated = -108",
    "ErrorNotAvailable = -25291",
    "ErrorAuthorizationFailed = -25293",
    "ErrorDuplicatedItem = -25299",
    "ErrorNotFound = -25300",
    "ErrorInteractionNotAllowed = -25308",
    "ErrorFailedToDecode = -26275",
    "kSecPreferencesDomainUser = 0",
    "kSecPreferencesDomainSystem = 1",
    "kSecPreferencesDomainCommon = 2",
    "kSecPreferencesDomainDynamic = 3",
    "kSecInternetPasswordItemClass = \"inet\"",
    "kSecGenericPasswordItemClass = \"genp\"",
    "kSecAppleSharePasswordItemClass = \"ashp\"",
  };
  const host::Module *module = plugin().findModule(kModule);
  ASSERT_NE(module, nullptr);
  std::vector<std::string> declared;
  for (const host::ConstantInfo &constant : module->constants()) declared.push_back(constant.declarationText);
  // Comparing whole vectors makes order and count part of the check, so a constant that is added,
  // moved or respelled fails here until the list is changed with it.
  EXPECT_EQ(declared, expected);
}

TEST_F(ModuleTest, ConstantsReadAsTheirValues) {
  EXPECT_EQ(get("ErrorNotFound").asInteger(), -25300);
  EXPECT_EQ(get("kSecPreferencesDomainDynamic").asInteger(), 3);
}

}  // namespace
