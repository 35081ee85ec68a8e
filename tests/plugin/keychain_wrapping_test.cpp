// The wrapping functions and the settings record conversions through the static build: who
// takes which reference, what a null reference or a host without instances gives, and the
// field-by-field copies between KeychainSettingsZEK and SecKeychainSettings.
#include <gtest/gtest.h>

#include <Security/Security.h>

#include <filesystem>
#include <string>

#include "fresh_process.h"
#include "handles.h"
#include "host/Class.h"
#include "host/Object.h"
#include "keychain/wrapper.h"
#include "support/StaticPluginFixture.h"

namespace {

using plugin_test::Host;

class Wrapping : public kc_test::StaticPluginTest {
 protected:
  void TearDown() override {
    if (keychain_ != nullptr) CFRelease(keychain_);
    keychain_ = nullptr;
    StaticPluginTest::TearDown();
  }

  // A reference to a keychain path; the file need not exist for wrapping.
  SecKeychainRef keychain() {
    if (keychain_ == nullptr) {
      std::string path = home() + "/Library/Keychains/wrap.keychain";
      EXPECT_EQ(SecKeychainOpen(path.c_str(), &keychain_), errSecSuccess);
    }
    return keychain_;
  }

  SecKeychainRef keychain_ = nullptr;
};

TEST_F(Wrapping, NullReferenceMakesNoObject) {
  const long before = host::liveObjectCount();
  EXPECT_EQ(NewKeychainZEK(nullptr), nullptr);
  EXPECT_EQ(NewKeychainItemZEK(nullptr), nullptr);
  EXPECT_EQ(NewKeychainSearchZEK(nullptr), nullptr);
  EXPECT_EQ(AdoptKeychainItem(nullptr), nullptr);
  EXPECT_EQ(host::liveObjectCount(), before);
}

TEST_F(Wrapping, WrapperTakesOneReferenceAndItsDestructorGivesItBack) {
  const CFIndex start = CFGetRetainCount(keychain());
  REALobject object = NewKeychainZEK(keychain());
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(CFGetRetainCount(keychain()), start + 1);
  EXPECT_EQ(KeychainData(object)->Handle, keychain());
  EXPECT_EQ(KeychainArgument(object), keychain()) << "the argument offset 24 names the same word";
  EXPECT_EQ(KeychainData(object)->Lasterror, 0);
  EXPECT_EQ(host::classOf(Host(object)).name(), "KeychainZEK");

  host::unlockObject(Host(object));  // the last reference: the destructor runs
  EXPECT_EQ(CFGetRetainCount(keychain()), start);
}

TEST_F(Wrapping, NilAndUnboundArgumentsPassNoKeychain) {
  EXPECT_EQ(KeychainArgument(nullptr), nullptr);
  host::Value unbound = newInstance("KeychainZEK");
  EXPECT_EQ(KeychainArgument(reinterpret_cast<REALobject>(unbound.objectHandle())), nullptr);
}

// Needs the plug-in's entry cache empty, so it relies on running in a process of its own.
TEST_F(Wrapping, HostWithoutInstancesGivesNilAndTakesNoReference) {
  if (plugin_test::RanAloneInChild()) return;
  host::HostConfig config;
  config.withheld = {"PluginNewInstance"};
  restart(config);
  const CFIndex start = CFGetRetainCount(keychain());
  EXPECT_EQ(NewKeychainZEK(keychain()), nullptr);
  EXPECT_EQ(CFGetRetainCount(keychain()), start);
  SecKeychainSettings settings = {1, true, true, 60};
  EXPECT_EQ(NewKeychainSettingsZEK(settings), nullptr);
}

TEST_F(Wrapping, SettingsCopiedFieldByField) {
  struct Case {
    SecKeychainSettings record;
  };
  const Case cases[] = {
    {{1, true, false, 300}},
    {{1, false, true, 0xFFFFFFFFu}},
    {{7, true, true, 1}},  // the version travels as it is
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.record.lockInterval);
    REALobject object = NewKeychainSettingsZEK(c.record);
    ASSERT_NE(object, nullptr);
    const KeychainSettingsData *data = KeychainSettingsDataOf(object);
    EXPECT_EQ(data->version, c.record.version);
    EXPECT_EQ(data->lockOnSleep, c.record.lockOnSleep);
    EXPECT_EQ(data->useLockInterval, c.record.useLockInterval);
    EXPECT_EQ(data->lockInterval, c.record.lockInterval);

    SecKeychainSettings back = GetSecKeychainSettingsRef(object);
    EXPECT_EQ(back.version, c.record.version);
    EXPECT_EQ(back.lockOnSleep, c.record.lockOnSleep);
    EXPECT_EQ(back.useLockInterval, c.record.useLockInterval);
    EXPECT_EQ(back.lockInterval, c.record.lockInterval);
    host::unlockObject(Host(object));
  }
  SecKeychainSettings none = GetSecKeychainSettingsRef(nullptr);
  EXPECT_EQ(none.version, 0u);
  EXPECT_EQ(none.lockOnSleep, 0);
  EXPECT_EQ(none.useLockInterval, 0);
  EXPECT_EQ(none.lockInterval, 0u);
}

}  // namespace
