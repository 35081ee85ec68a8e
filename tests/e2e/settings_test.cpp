// KeychainSettingsZEK and the Settings property of KeychainZEK: the constructor's values, each
// field copied by name between the host object (offsets 0, 4, 8, 12) and the keychain's own
// record, nil assigned, and a failed query.

#include "keychain_fixture.h"

namespace kc_test {
namespace {

// Each test works on one keychain file through two references: keychain_ goes through the plug-in,
// direct_ goes straight to the Security calls. A test writes on one side and checks on the other,
// so a field mixed up in the plug-in's copying can't cancel itself out.
class KeychainSettings : public KeychainTest {
 protected:
  void SetUp() override {
    KeychainTest::SetUp();
    path_ = createKeychain("Library/Keychains/settings.keychain");
    keychain_ = keychainObject(path_);
    // A second reference, owned by the fixture; the one inside keychain_ belongs to that object
    // and is released by its destructor.
    ASSERT_EQ(SecKeychainOpen(path_.c_str(), &direct_), errSecSuccess);
  }
  // Emptying keychain_ gives up the host object, while direct_ has to be released by hand. The
  // null check covers a SetUp that failed before opening it, and the reset keeps a repeated call
  // from releasing twice.
  void releaseValues() override {
    keychain_ = {};
    if (direct_ != nullptr) CFRelease(direct_);
    direct_ = nullptr;
  }

  // Reads the settings past the plug-in. The version is filled in before the call because it tells
  // Keychain Services which record layout it was given. The check is an EXPECT since a function
  // that returns a value can't use ASSERT.
  SecKeychainSettings stored() {
    SecKeychainSettings settings = {};
    settings.version = SEC_KEYCHAIN_SETTINGS_VERS1;
    EXPECT_EQ(SecKeychainCopySettings(direct_, &settings), errSecSuccess);
    return settings;
  }

  std::string path_;
  host::Value keychain_;
  SecKeychainRef direct_ = nullptr;
};

// lockInterval is signed here, as the host's integers are, and is cast to UInt32 wherever it meets
// the Security record.
struct SettingsCase {
  bool lockOnSleep;
  bool useLockInterval;
  std::int32_t lockInterval;
};

// Each Boolean set alone, so that a swapped field shows.
const SettingsCase kSettingsCases[] = {
  {true,  false, 300},
  {false, true,  7200},
  {true,  true,  1},
  {false, false, 0},
};

TEST_F(KeychainSettings, ConstructorGivesVersionOne) {
  host::Value settings = newInstance("KeychainSettingsZEK");
  ASSERT_FALSE(settings.isNil());
  EXPECT_EQ(getProperty(settings, "version").asInteger(), 1);
  EXPECT_EQ(getProperty(settings, "lockInterval").asInteger(), 0);
  EXPECT_FALSE(getProperty(settings, "lockOnSleep").asBoolean());
  EXPECT_FALSE(getProperty(settings, "useLockInterval").asBoolean());
}

TEST_F(KeychainSettings, ReadFieldByField) {
  for (const SettingsCase &c : kSettingsCases) {
    // The interval differs in each row, so it is enough to name the failing case.
    SCOPED_TRACE(c.lockInterval);
    SecKeychainSettings record = {SEC_KEYCHAIN_SETTINGS_VERS1, c.lockOnSleep, c.useLockInterval,
                                  static_cast<UInt32>(c.lockInterval)};
    ASSERT_EQ(SecKeychainSetSettings(direct_, &record), errSecSuccess);

    host::Value settings = getProperty(keychain_, "Settings");
    ASSERT_FALSE(settings.isNil());
    EXPECT_EQ(objectError(keychain_), 0);
    EXPECT_EQ(getProperty(settings, "version").asInteger(), 1);
    EXPECT_EQ(getProperty(settings, "lockOnSleep").asBoolean(), c.lockOnSleep);
    // Keychain Services stores useLockInterval and writes it back neither (Security-57740):
    // the record the plug-in hands over starts at false and stays so.
    EXPECT_FALSE(getProperty(settings, "useLockInterval").asBoolean());
    EXPECT_EQ(getProperty(settings, "lockInterval").asInteger(), c.lockInterval);
  }
}

TEST_F(KeychainSettings, WriteFieldByField) {
  for (const SettingsCase &c : kSettingsCases) {
    SCOPED_TRACE(c.lockInterval);
    // The version is left at the constructor's 1; a record of version 0 would change nothing.
    host::Value settings = newInstance("KeychainSettingsZEK");
    setProperty(settings, "lockOnSleep", boolean(c.lockOnSleep));
    setProperty(settings, "useLockInterval", boolean(c.useLockInterval));
    setProperty(settings, "lockInterval", integer(c.lockInterval));
    // Without this the second pass would find two SecKeychainSetSettings calls and fail the count
    // of one below.
    SecTest::ClearRecordedCalls();
    setProperty(keychain_, "Settings", settings);
    EXPECT_EQ(objectError(keychain_), 0);

    SecKeychainSettings record = stored();
    EXPECT_EQ(record.lockOnSleep != 0, c.lockOnSleep);
    EXPECT_EQ(record.lockInterval, static_cast<UInt32>(c.lockInterval));
    // Not stored (Security-57740), so the record handed over shows it.
    std::vector<SecTest::Call> recorded = calls("SecKeychainSetSettings");
    ASSERT_EQ(recorded.size(), 1u);
    ASSERT_NE(recorded[0].argument("useLockInterval"), nullptr);
    EXPECT_EQ(recorded[0].argument("useLockInterval")->number != 0, c.useLockInterval);
  }
}

TEST_F(KeychainSettings, NilAssignedPassesAnAllZeroRecord) {
  // The starting values are nonzero, so zeros written by mistake would show: 77 would read back as
  // 0.
  SecKeychainSettings before = {SEC_KEYCHAIN_SETTINGS_VERS1, true, true, 77};
  ASSERT_EQ(SecKeychainSetSettings(direct_, &before), errSecSuccess);
  // The direct call above is recorded too and must not be counted with the plug-in's.
  SecTest::ClearRecordedCalls();
  setProperty(keychain_, "Settings", nil("KeychainSettingsZEK"));
  std::vector<SecTest::Call> recorded = calls("SecKeychainSetSettings");
  ASSERT_EQ(recorded.size(), 1u);
  for (const char *field : {"version", "lockOnSleep", "useLockInterval", "lockInterval"}) {
    SCOPED_TRACE(field);
    ASSERT_NE(recorded[0].argument(field), nullptr);
    EXPECT_EQ(recorded[0].argument(field)->number, 0);
  }
  EXPECT_EQ(objectError(keychain_), 0) << "a record of version 0 is passed over";
  SecKeychainSettings after = stored();
  EXPECT_TRUE(after.lockOnSleep) << "and changes nothing";
  EXPECT_EQ(after.lockInterval, 77u);
}

TEST_F(KeychainSettings, FailedQueryGivesNil) {
  SecTest::ForceNextStatus("SecKeychainCopySettings", errSecNoSuchKeychain);
  EXPECT_TRUE(getProperty(keychain_, "Settings").isNil());
  EXPECT_EQ(objectError(keychain_), errSecNoSuchKeychain);
  // The failure is reported on the object alone; the module's own error stays 0.
  EXPECT_EQ(lastError(), 0);
}

}  // namespace
}  // namespace kc_test
