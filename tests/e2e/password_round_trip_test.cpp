// Passwords through the loaded plug-in against a real keychain file: add, find with and
// without the secret, read and change the item, delete it. One run per add form (generic or
// internet, text or MemoryBlock password), each ending in the fixture's leak check.

#include "keychain_fixture.h"

namespace kc_test {
namespace {

// Takes a password item through its life in a keychain and checks both the values read back and
// the statuses left behind. The parameterised tests work through add, findItem and findPassword,
// which choose the function by form and share identity, so a find asks for exactly what was added.
// Statuses live in two places: password functions set the module's LastError, while the members of
// an item set that item's own. The last test stands apart and restarts the host with different
// versions to compare text.
constexpr const char *kSecretBytes = "pass\0word";  // a zero byte inside: the bytes travel as they are
// Four letters, the zero byte and four more letters make 9; strlen would stop at 4.
constexpr std::size_t kSecretLength = 9;

class PasswordRoundTrip : public KeychainTest, public ::testing::WithParamInterface<PasswordForm> {
 protected:
  void SetUp() override {
    KeychainTest::SetUp();
    keychain_ = keychainObject(createKeychain("Library/Keychains/round.keychain"));
  }
  void releaseValues() override { keychain_ = {}; }

  // Pointer and length together keep the bytes after the zero, where the constructor from a
  // pointer alone would yield just "pass".
  std::string secret() const { return std::string(kSecretBytes, kSecretLength); }

  host::Value password() {
    return GetParam().memoryPassword ? memory(secret()) : text("plain-text-secret");
  }
  // Has to change together with password(), as it states the bytes expected back for what that
  // method supplies.
  std::string expectedSecret() const {
    return GetParam().memoryPassword ? secret() : "plain-text-secret";
  }

  // The identifying arguments of the form, after the keychain.
  std::vector<host::Value> identity() {
    // A generic item is identified by service and account, an internet item by seven values. The
    // keychain leads both lists, which lets SameFunctionsAsKeychainMethods remove it with one
    // erase.
    if (!GetParam().internet) return {keychain_, text("mail service"), text("alice")};
    return {keychain_, text("example.com"), text("realm"), text("alice"), text("/login"),
            integer(443), text("htps"), text("form")};
  }
  // The list is taken by value, so a caller can extend the same args several times, as
  // SameFunctionsAsKeychainMethods does, without the additions piling up.
  std::vector<host::Value> with(std::vector<host::Value> args, const host::Value &last) {
    args.push_back(last);
    return args;
  }

  host::Value add() {
    return call(GetParam().internet ? "AddInternetPassword" : "AddGenericPassword",
                with(identity(), password()));
  }
  host::Value findItem() {
    return call(GetParam().internet ? "FindInternetItem" : "FindGenericItem", identity());
  }
  // Takes the caller's own variable, not a copy, because the plug-in writes the secret into it.
  host::Value findPassword(host::Value &variable) {
    return call(GetParam().internet ? "FindInternetPassword" : "FindGenericPassword",
                with(identity(), host::Value::reference(variable)));
  }

  host::Value keychain_;
};

TEST_P(PasswordRoundTrip, AddFindChangeDelete) {
  host::Value item = add();
  ASSERT_FALSE(item.isNil());
  EXPECT_EQ(lastError(), 0);
  EXPECT_EQ(textOf(getProperty(item, "ItemClass")), GetParam().internet ? "inet" : "genp");
  EXPECT_EQ(objectError(item), 0);

  host::Value secret;
  host::Value found = findPassword(secret);
  ASSERT_FALSE(found.isNil());
  EXPECT_EQ(lastError(), 0);
  EXPECT_EQ(bytesOf(secret), expectedSecret());

  host::Value located = findItem();
  ASSERT_FALSE(located.isNil());
  EXPECT_EQ(lastError(), 0);
  // This item came from a find that delivers no secret, so the property has to obtain it through
  // the item itself.
  EXPECT_EQ(bytesOf(getProperty(located, "Password")), expectedSecret());
  EXPECT_EQ(objectError(located), 0);
}

TEST_P(PasswordRoundTrip, NamedAttributesReadAndChange) {
  host::Value item = add();
  ASSERT_FALSE(item.isNil());
  EXPECT_EQ(textOf(getProperty(item, "Account")), "alice");
  // No label was ever set: it starts as the service of a generic item or the server of an internet
  // item.
  EXPECT_EQ(textOf(getProperty(item, "Label")), GetParam().internet ? "example.com" : "mail service");

  struct Case {
    const char *property;
    const char *tag;
  };
  // Each property is written by name and then read by name and by tag, so a property tied to
  // another attribute than its tag fails.
  const Case cases[] = {
    {"Label",       "labl"},
    {"Description", "desc"},
    {"Comment",     "icmt"},
    {"Account",     "acct"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.property);
    std::string value = std::string("new ") + c.property + " \xC3\xA9";  // UTF-8 survives unconverted
    setProperty(item, c.property, text(value));
    EXPECT_EQ(objectError(item), 0);
    EXPECT_EQ(textOf(getProperty(item, c.property)), value);
    EXPECT_EQ(textOf(getProperty(item, "AttributeText", {text(c.tag)})), value);
    EXPECT_EQ(bytesOf(getProperty(item, "AttributeData", {text(c.tag)})), value);
    EXPECT_EQ(objectError(item), 0);
  }

  // Service exists only on generic items; an internet item reports the missing attribute.
  setProperty(item, "Service", text("other service"));
  if (GetParam().internet) {
    EXPECT_EQ(objectError(item), errSecNoSuchAttr);
    // A missing attribute reads as empty text, so only the item's status tells it from one that is
    // present but empty.
    EXPECT_EQ(textOf(getProperty(item, "Service")), "");
    EXPECT_EQ(objectError(item), errSecNoSuchAttr);
  } else {
    EXPECT_EQ(objectError(item), 0);
    EXPECT_EQ(textOf(getProperty(item, "Service")), "other service");
  }
  EXPECT_EQ(lastError(), 0) << "item methods leave the module's LastError alone";
}

TEST_P(PasswordRoundTrip, AttributesAndPasswordByTag) {
  host::Value item = add();
  ASSERT_FALSE(item.isNil());

  setProperty(item, "AttributeText", text("written as text"), {text("icmt")});
  EXPECT_EQ(objectError(item), 0);
  EXPECT_EQ(textOf(getProperty(item, "Comment")), "written as text");

  // A zero byte and 0xFF, which is not valid UTF-8, show that AttributeData carries raw bytes and
  // does not treat them as text.
  const std::string raw("\x01\x00\xFF", 3);
  setProperty(item, "AttributeData", memory(raw), {text("desc")});
  EXPECT_EQ(objectError(item), 0);
  EXPECT_EQ(bytesOf(getProperty(item, "AttributeData", {text("desc")})), raw);

  setProperty(item, "Password", memory("changed"));
  EXPECT_EQ(objectError(item), 0);
  EXPECT_EQ(bytesOf(getProperty(item, "Password")), "changed");
  // A fresh search must see the new password too, which shows that the change reached the stored
  // item.
  host::Value secret;
  EXPECT_FALSE(findPassword(secret).isNil());
  EXPECT_EQ(bytesOf(secret), "changed");
}

TEST_P(PasswordRoundTrip, KeychainPersistentReferenceAndDelete) {
  host::Value item = add();
  ASSERT_FALSE(item.isNil());

  host::Value owner = getProperty(item, "Keychain");
  ASSERT_FALSE(owner.isNil());
  EXPECT_EQ(objectError(item), 0);
  // The owner is recognised by its path; the test does not require it to be the same object as
  // keychain_.
  EXPECT_EQ(textOf(getProperty(owner, "Path")), textOf(getProperty(keychain_, "Path")));
  // The name is the file name without folder and extension, so Library/Keychains/round.keychain
  // gives "round".
  EXPECT_EQ(textOf(getProperty(owner, "Name")), "round");

  std::optional<std::string> reference = bytesOf(getProperty(item, "PersistentReference"));
  EXPECT_EQ(objectError(item), 0);
  ASSERT_TRUE(reference.has_value());
  EXPECT_FALSE(reference->empty());

  // Only the stored entry goes away. The object item stays usable enough for its status to be
  // read.
  callMethod(item, "Delete");
  EXPECT_EQ(objectError(item), 0);
  EXPECT_TRUE(findItem().isNil());
  EXPECT_EQ(lastError(), errSecItemNotFound);
  host::Value secret = memory("stale");
  EXPECT_TRUE(findPassword(secret).isNil());
  EXPECT_EQ(lastError(), errSecItemNotFound);
  EXPECT_TRUE(secret.isNil()) << "the variable is cleared before the search";
}

TEST_P(PasswordRoundTrip, DuplicateAddGivesNil) {
  ASSERT_FALSE(add().isNil());
  // The identifying values are the same, so the second add is refused and does not replace the
  // first item.
  EXPECT_TRUE(add().isNil());
  EXPECT_EQ(lastError(), errSecDuplicateItem);
}

TEST_P(PasswordRoundTrip, SameFunctionsAsKeychainMethods) {
  std::vector<host::Value> args = identity();
  args.erase(args.begin());  // the instance stands for the keychain
  const char *addName = GetParam().internet ? "AddInternetPassword" : "AddGenericPassword";
  host::Value item = callMethod(keychain_, addName, with(args, password()));
  ASSERT_FALSE(item.isNil());
  EXPECT_EQ(lastError(), 0);

  host::Value secret;
  const char *findName = GetParam().internet ? "FindInternetPassword" : "FindGenericPassword";
  EXPECT_FALSE(callMethod(keychain_, findName, with(args, host::Value::reference(secret))).isNil());
  EXPECT_EQ(bytesOf(secret), expectedSecret());

  // Repeating the add makes a call on this very instance fail, which gives the last check its
  // point: the failure shows in LastError while the keychain object's own status stays 0.
  EXPECT_TRUE(callMethod(keychain_, addName, with(args, password())).isNil());
  EXPECT_EQ(lastError(), errSecDuplicateItem);
  EXPECT_EQ(objectError(keychain_), 0) << "password functions report only through LastError";
}

// The text views take different paths on older and newer hosts; the values arrive the same.
TEST_F(KeychainTest, TextTravelsTheSameOnEveryHostVersion) {
  const std::optional<double> versions[] = {std::nullopt, 2012.0, 2013.0};
  int round = 0;
  for (const std::optional<double> &version : versions) {
    SCOPED_TRACE(version ? std::to_string(*version) : "no version");
    host::HostConfig config;
    config.version = version;
    restart(config);  // checks that the round before left nothing behind
    // Keeps the Keychain from asking the user, so a call that would need a dialog fails with a
    // status and does not wait. It stands inside the loop because every round begins with a
    // restart.
    SecKeychainSetUserInteractionAllowed(false);
    // A keychain of its own for each round, host0 to host2, so that adding the same item again is
    // not a duplicate.
    std::string name = "host" + std::to_string(round++);
    // This object, the item and the secret are local to the loop body, so they are gone before the
    // next restart checks for leftovers. Declared outside the loop, they would still be held at
    // that point.
    host::Value keychain = keychainObject(createKeychain("Library/Keychains/" + name + ".keychain"));
    // The password literal is split after \xA9 because a hex escape takes in every hex digit that
    // follows, and the c of "cret" is one.
    host::Value item = call("AddInternetPassword", {keychain, text("caf\xC3\xA9.example"), text(""),
                                                    text("\xC3\xBCser"), text("/p"), integer(8080),
                                                    text("http"), text(""), text("s\xC3\xA9" "cret")});
    ASSERT_FALSE(item.isNil());
    EXPECT_EQ(textOf(getProperty(item, "Label")), "caf\xC3\xA9.example");
    EXPECT_EQ(textOf(getProperty(item, "Account")), "\xC3\xBCser");
    EXPECT_EQ(textOf(getProperty(keychain, "Name")), name);
    host::Value secret;
    EXPECT_FALSE(call("FindInternetPassword", {keychain, text("caf\xC3\xA9.example"), text(""),
                                              text("\xC3\xBCser"), text("/p"), integer(8080),
                                              text("http"), text(""), host::Value::reference(secret)})
                     .isNil());
    EXPECT_EQ(lastError(), 0);
    EXPECT_EQ(bytesOf(secret), "s\xC3\xA9" "cret");
  }
}

// The flags are internet and then memoryPassword; the rows cover all four combinations.
const PasswordForm kForms[] = {
  {"GenericText",    false, false},
  {"GenericMemory",  false, true},
  {"InternetText",   true,  false},
  {"InternetMemory", true,  true},
};

// The form's name becomes part of the test name, so names in kForms must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Forms, PasswordRoundTrip, ::testing::ValuesIn(kForms),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kc_test
