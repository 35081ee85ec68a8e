// KeychainZEK through the loaded plug-in against real keychain files: status and lock state,
// unlock with right and wrong passwords, path and name, default, delete, the object's own
// Lasterror, and two wrappers of one keychain.

#include <unistd.h>

#include "keychain_fixture.h"

namespace kc_test {
namespace {

// Most tests here bind a KeychainZEK to a newly created, unlocked work.keychain, act on it and
// check the result together with the object's Lasterror. Each further operation replaces
// Lasterror, so the order of reads within a test matters. Where the effect lies outside the
// object, it is checked by other means: the file system, the Security functions, the recorded
// calls or a second wrapper. The last two tests need no keychain file, because they look only at
// how a path is reported and cut down to a name.
class KeychainObject : public KeychainTest {
 protected:
  void SetUp() override {
    KeychainTest::SetUp();
    path_ = createKeychain("Library/Keychains/work.keychain");
    keychain_ = keychainObject(path_);
  }
  void releaseValues() override { keychain_ = {}; }

  std::string path_;
  host::Value keychain_;
};

TEST_F(KeychainObject, StatusFollowsLockState) {
  const std::int32_t locked = kSecReadPermStatus;  // a locked keychain is readable only
  const std::int32_t unlocked = kSecUnlockStateStatus | kSecReadPermStatus | kSecWritePermStatus;
  struct Step {
    const char *method;
    std::vector<host::Value> args;
    std::int32_t methodStatus;
    std::int32_t status;
  };
  // The steps form a sequence, each starting from the state the one before left. Both failing
  // Unlocks must leave the keychain locked, and the one without a password fails at once because
  // the fixture disallows user interaction.
  const Step steps[] = {
    {"Lock",   {},                   0,               locked},
    {"Unlock", {text("wrong")},      errSecAuthFailed, locked},
    {"Unlock", {},                   errSecInteractionNotAllowed, locked},
    {"Unlock", {text(kPassword)},    0,               unlocked},
    {"Lock",   {},                   0,               locked},
  };
  // A newly created keychain is unlocked, so the first Lock below is a real change of state.
  EXPECT_EQ(getProperty(keychain_, "Status").asInteger(), unlocked);
  EXPECT_TRUE(getProperty(keychain_, "IsUnlocked").asBoolean());
  for (const Step &step : steps) {
    SCOPED_TRACE(std::string(step.method) + " with " + std::to_string(step.args.size()) + " argument(s)");
    callMethod(keychain_, step.method, step.args);
    // This must come before the Status read, which sets Lasterror anew: after the wrong password
    // it is errSecAuthFailed here and 0 two lines further on.
    EXPECT_EQ(objectError(keychain_), step.methodStatus);
    EXPECT_EQ(getProperty(keychain_, "Status").asInteger(), step.status);
    EXPECT_EQ(objectError(keychain_), 0);
    // Only the unlock bit counts: the locked word holds just the read bit, so the mask gives 0 and
    // false, while the unlocked word holds all three bits and gives true.
    EXPECT_EQ(getProperty(keychain_, "IsUnlocked").asBoolean(), (step.status & kSecUnlockStateStatus) != 0);
  }
  EXPECT_EQ(lastError(), 0) << "keychain methods leave the module's LastError alone";
}

TEST_F(KeychainObject, LockedKeychainRefusesTheSecretButNotAttributes) {
  host::Value item = call("AddGenericPassword", {keychain_, text("svc"), text("acct"), text("pw")});
  ASSERT_FALSE(item.isNil());
  callMethod(keychain_, "Lock");
  ASSERT_EQ(objectError(keychain_), 0);

  EXPECT_TRUE(getProperty(item, "Password").isNil());
  EXPECT_EQ(objectError(item), errSecInteractionNotAllowed);
  EXPECT_EQ(textOf(getProperty(item, "Account")), "acct");
  EXPECT_EQ(objectError(item), 0);

  // The variable starts with a value, so finding it nil afterwards shows that the failed search
  // cleared the by-reference argument and did not merely leave it alone.
  host::Value secret = memory("old");
  call("FindGenericPassword", {keychain_, text("svc"), text("acct"), host::Value::reference(secret)});
  EXPECT_EQ(lastError(), errSecInteractionNotAllowed);
  EXPECT_TRUE(secret.isNil());
  // The same search without a password output succeeds on the locked keychain, and resets the
  // module's LastError to 0.
  EXPECT_FALSE(call("FindGenericItem", {keychain_, text("svc"), text("acct")}).isNil());
  EXPECT_EQ(lastError(), 0);
}

TEST_F(KeychainObject, PathNameAndDefault) {
  EXPECT_EQ(textOf(getProperty(keychain_, "Path")), path_);
  EXPECT_EQ(objectError(keychain_), 0);
  EXPECT_EQ(textOf(getProperty(keychain_, "Name")), "work");

  callMethod(keychain_, "SetDefault");
  EXPECT_EQ(objectError(keychain_), 0);
  // The default is read back through Keychain Services itself, not through the plug-in's Default.
  // The copy function hands over a reference that the caller owns, hence the CFRelease below.
  SecKeychainRef current = nullptr;
  ASSERT_EQ(SecKeychainCopyDefault(&current), errSecSuccess);
  char buffer[1024] = {};
  // Capacity on the way in, length of the path on the way out.
  UInt32 length = sizeof buffer;
  EXPECT_EQ(SecKeychainGetPath(current, &length, buffer), errSecSuccess);
  CFRelease(current);
  EXPECT_EQ(std::string(buffer), path_);
}

TEST_F(KeychainObject, DeleteRemovesTheFileAndKeepsTheObject) {
  callMethod(keychain_, "Delete");
  EXPECT_EQ(objectError(keychain_), 0);
  EXPECT_NE(access(path_.c_str(), F_OK), 0);
  // The object still holds its reference, so the query does reach Keychain Services and fails
  // there with errSecNoSuchKeychain; an object without a reference would report -1 instead.
  EXPECT_EQ(getProperty(keychain_, "Status").asInteger(), 0);
  EXPECT_EQ(objectError(keychain_), errSecNoSuchKeychain);
  EXPECT_FALSE(getProperty(keychain_, "IsUnlocked").asBoolean());
  EXPECT_EQ(objectError(keychain_), errSecNoSuchKeychain);
}

TEST_F(KeychainObject, ForcedStatusWordDecidesIsUnlocked) {
  // The stand-in reports the status word of the file; a failed call leaves the word at 0.
  SecTest::ForceNextStatus("SecKeychainGetStatus", errSecNoSuchKeychain);
  EXPECT_EQ(getProperty(keychain_, "Status").asInteger(), 0);
  EXPECT_EQ(objectError(keychain_), errSecNoSuchKeychain);
  // A different error from the one above, so a Lasterror left over from the Status read cannot
  // satisfy the check.
  SecTest::ForceNextStatus("SecKeychainGetStatus", errSecInvalidKeychain);
  EXPECT_FALSE(getProperty(keychain_, "IsUnlocked").asBoolean());
  EXPECT_EQ(objectError(keychain_), errSecInvalidKeychain);
}

TEST_F(KeychainObject, TwoWrappersHoldTheirOwnReference) {
  host::Value item = call("AddGenericPassword", {keychain_, text("svc"), text("acct"), text("pw")});
  ASSERT_FALSE(item.isNil());
  host::Value first = getProperty(item, "Keychain");
  host::Value second = getProperty(item, "Keychain");
  ASSERT_FALSE(first.isNil());
  ASSERT_FALSE(second.isNil());
  EXPECT_NE(first.objectHandle(), second.objectHandle()) << "every read makes a new wrapper";
  // Equal handles on two distinct objects mean that both point to the same keychain reference, so
  // each wrapper needs its own hold on it. Were there only one between them, destroying the first
  // would leave the second with a released reference.
  EXPECT_EQ(getProperty(first, "Handle").asInteger(), getProperty(second, "Handle").asInteger());

  first = {};  // destroys the first wrapper
  EXPECT_EQ(textOf(getProperty(second, "Path")), path_);
  EXPECT_EQ(objectError(second), 0);
  callMethod(second, "Lock");
  EXPECT_EQ(objectError(second), 0);
  EXPECT_FALSE(getProperty(keychain_, "IsUnlocked").asBoolean()) << "lock state belongs to the file";
}

// How Unlock hands over the password: without one, so that the user is asked; with one, its
// UTF-8 bytes (an empty password still as a text, never left out).
TEST_F(KeychainObject, UnlockPassesThePasswordAsUTF8Bytes) {
  struct Case {
    const char *name;
    std::vector<host::Value> args;
    bool present;
    std::string bytes;
    std::int64_t usePassword;
  };
  const Case cases[] = {
    {"no argument",    {},                      false, "",                0},
    {"empty password", {text("")},              true,  "",                1},
    {"UTF-8 password", {text("p\xC3\xA4ss")},   true,  "p\xC3\xA4ss",     1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so that exactly one SecKeychainUnlock is on record and index 0 is the
    // call of this case.
    SecTest::ClearRecordedCalls();
    callMethod(keychain_, "Unlock", c.args);
    std::vector<SecTest::Call> recorded = calls("SecKeychainUnlock");
    ASSERT_EQ(recorded.size(), 1u);
    const SecTest::Argument *password = recorded[0].argument("password");
    ASSERT_NE(password, nullptr);
    // This flag and usePassword tell a missing password from an empty one; the bytes and the
    // length are "" and 0 in both cases.
    EXPECT_EQ(password->present, c.present);
    EXPECT_EQ(password->bytes, c.bytes);
    // The length counts bytes, not characters: the UTF-8 password has four characters but is
    // passed with length 5, as its second character takes two bytes.
    EXPECT_EQ(password->number, static_cast<std::int64_t>(c.bytes.size()));
    EXPECT_EQ(recorded[0].argument("usePassword")->number, c.usePassword);
    // None of these passwords is the keychain's own, so no fixed outcome is expected, only that
    // the object reports the very status the call returned.
    EXPECT_EQ(objectError(keychain_), recorded[0].status);
  }
}

// A path that does not fit the 1024-byte buffer is refused by Keychain Services; Path and
// Name then read nothing from beyond the buffer and give the empty string.
TEST_F(KeychainTest, PathLongerThanTheBufferGivesEmptyPathAndName) {
  // The loop adds 17 characters a round until there are at least 1100, and the file name adds 14
  // more, so the path is well past 1024.
  std::string path = home();
  while (path.size() < 1100) path += "/folder.with.dots";
  path += "/long.keychain";
  host::Value keychain = keychainObject(path);
  for (const char *property : {"Path", "Name"}) {
    SCOPED_TRACE(property);
    EXPECT_EQ(textOf(getProperty(keychain, property)), "");
    EXPECT_EQ(objectError(keychain), errSecBufferTooSmall);
  }
}

// Name is the last path component without its extension.
class KeychainName : public KeychainTest {};

TEST_F(KeychainName, LastComponentWithoutExtension) {
  struct Case {
    const char *relative;
    const char *name;
  };
  // The cut is made at the last dot of the last component: "my.secure.keychain" gives "my.secure".
  // A dot in a folder name does not count ("x.y/data" gives "data"), nor does one that begins the
  // component (".hidden" stays whole). After a trailing slash nothing is left, so the name is
  // empty.
  const Case cases[] = {
    {"Library/Keychains/login.keychain", "login"},
    {"x/my.secure.keychain",             "my.secure"},
    {"x/.hidden",                        ".hidden"},
    {"x.y/data",                         "data"},
    {"x.y/",                             ""},
    {"plain",                            "plain"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.relative);
    // No file is created at these paths; opening a reference and asking for its path work without
    // one.
    std::string path = home() + "/" + c.relative;
    host::Value keychain = keychainObject(path);
    EXPECT_EQ(textOf(getProperty(keychain, "Path")), path);
    EXPECT_EQ(textOf(getProperty(keychain, "Name")), c.name);
    // An empty name is a proper result for "x.y/", with status 0, unlike the empty name of a path
    // that is too long.
    EXPECT_EQ(objectError(keychain), 0);
  }
}

}  // namespace
}  // namespace kc_test
