// KeychainItemZEK details beyond the round trip: which call each setter makes, how attribute
// names become tags, empty and nil passwords, the class of a failed query, a deleted item, and
// a fresh wrapper at every Keychain read.

#include "keychain_fixture.h"

namespace kc_test {
namespace {

// Each test starts with one generic password item (svc, acct, pw) in a new keychain file and with
// an emptied call recorder, so the calls it counts are its own. It then works on the item through
// the plug-in and compares the value given back, the item's Lasterror and the arguments recorded
// for the Security function. Lasterror belongs to the latest operation on the item, so it is read
// right after the operation it is meant to judge.
class KeychainItem : public KeychainTest {
 protected:
  void SetUp() override {
    KeychainTest::SetUp();
    keychain_ = keychainObject(createKeychain("Library/Keychains/items.keychain"));
    item_ = call("AddGenericPassword", {keychain_, text("svc"), text("acct"), text("pw")});
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a nil item.
    ASSERT_FALSE(item_.isNil());
    SecTest::ClearRecordedCalls();
  }
  void releaseValues() override {
    // Members of a gtest fixture live until the fixture object is destroyed, which is after
    // TearDown; emptying them here lets go of the item and then the keychain earlier.
    item_ = {};
    keychain_ = {};
  }

  host::Value keychain_;
  host::Value item_;
};

TEST_F(KeychainItem, NamedSettersUseAttributesAndDataAttributeTextUsesContent) {
  struct Case {
    const char *name;
    bool named;
    const char *function;
  };
  const Case cases[] = {
    {"Label",         true,  "SecKeychainItemModifyAttributesAndData"},
    {"AttributeText", false, "SecKeychainItemModifyContent"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SecTest::ClearRecordedCalls();
    // The text differs per case ("via Label", then "via AttributeText"), so the second case cannot
    // pass on the label the first one left behind.
    std::string value = std::string("via ") + c.name;
    if (c.named) setProperty(item_, "Label", text(value));
    else setProperty(item_, "AttributeText", text(value), {text("labl")});
    EXPECT_EQ(objectError(item_), 0);
    std::vector<SecTest::Call> recorded = calls(c.function);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].argument("attrList")->number, 1);
    EXPECT_EQ(recorded[0].argument("attr.labl")->bytes, value);
    EXPECT_FALSE(recorded[0].argument("data")->present) << "no new secret";
    // Counted before the reads below, because reading AttributeText makes a
    // SecKeychainItemCopyContent call of its own.
    EXPECT_EQ(callCount(), 1u);
    EXPECT_EQ(textOf(getProperty(item_, "Label")), value);
    EXPECT_EQ(textOf(getProperty(item_, "AttributeText", {text("labl")})), value);
  }
}

TEST_F(KeychainItem, AttributeNamesBecomeFourCharacterTags) {
  struct Case {
    const char *name;
    const char *recordedTag;
    std::int32_t status;
  };
  const Case cases[] = {
    {"acct",      "attr.acct", 0},
    {"acctextra", "attr.acct", 0},                // only the first four characters count
    {"",          "attr.    ", errSecNoSuchAttr},  // four blanks
    {"zz",        "attr.zz  ", errSecNoSuchAttr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SecTest::ClearRecordedCalls();
    // textOf turns nil into "", so the failing rows accept either a nil or an empty result.
    std::string value = textOf(getProperty(item_, "AttributeText", {text(c.name)}));
    EXPECT_EQ(objectError(item_), c.status);
    EXPECT_EQ(value, c.status == 0 ? "acct" : "");
    std::vector<SecTest::Call> recorded = calls("SecKeychainItemCopyContent");
    ASSERT_EQ(recorded.size(), 1u);
    // The tag is part of the recorded argument's name, so finding "attr.zz  " proves that "zz" was
    // padded with two blanks. The call is recorded even when it ends in errSecNoSuchAttr.
    EXPECT_NE(recorded[0].argument(c.recordedTag), nullptr);
  }
}

TEST_F(KeychainItem, EmptyAndNilPasswords) {
  setProperty(item_, "Password", nil("memoryblock"));
  EXPECT_EQ(objectError(item_), 0);
  std::vector<SecTest::Call> recorded = calls("SecKeychainItemModifyContent");
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_FALSE(recorded[0].argument("attrList")->present);
  EXPECT_FALSE(recorded[0].argument("data")->present) << "nil is length 0 and no pointer";
  EXPECT_EQ(recorded[0].argument("data")->number, 0);

  host::Value empty = call("AddGenericPassword", {keychain_, text("svc"), text("empty"), text("")});
  ASSERT_FALSE(empty.isNil());
  // An empty stored password reads back as nil with status 0, so nil alone does not mean failure;
  // Lasterror has to be looked at as well.
  EXPECT_TRUE(getProperty(empty, "Password").isNil());
  EXPECT_EQ(objectError(empty), 0);
}

TEST_F(KeychainItem, FailedClassQueryGivesFourZeroCharacters) {
  SecTest::ForceNextStatus("SecKeychainItemCopyContent", errSecInvalidItemRef);
  // The count-and-character constructor is needed: a literal of zero characters would end at the
  // first one and compare as an empty string.
  EXPECT_EQ(textOf(getProperty(item_, "ItemClass")), std::string(4, '\0'));
  EXPECT_EQ(objectError(item_), errSecInvalidItemRef);
}

TEST_F(KeychainItem, DeletedItemReportsThroughItsOwnLasterror) {
  callMethod(item_, "Delete");
  ASSERT_EQ(objectError(item_), 0);
  struct Case {
    const char *property;
  };
  const Case cases[] = {{"Label"}, {"Password"}, {"PersistentReference"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.property);
    host::Value value = getProperty(item_, c.property);
    EXPECT_TRUE(value.isNil());
    EXPECT_EQ(objectError(item_), errSecItemNotFound);
  }
  callMethod(item_, "Delete");
  EXPECT_EQ(objectError(item_), errSecItemNotFound);
  // The module's LastError still holds the 0 of the successful add in SetUp, although the item has
  // failed several times since.
  EXPECT_EQ(lastError(), 0);
}

TEST_F(KeychainItem, GenericAttributeAsTextAndData) {
  // The explicit length 3 keeps the leading zero byte, at which a plain C string would end. 0xFE
  // cannot occur in valid UTF-8, so any conversion of the text would change the bytes.
  const std::string raw("\x00\x01\xFE", 3);
  setProperty(item_, "AttributeData", memory(raw), {text("gena")});
  EXPECT_EQ(objectError(item_), 0);
  EXPECT_EQ(bytesOf(getProperty(item_, "AttributeData", {text("gena")})), raw);
  host::Value asText = getProperty(item_, "AttributeText", {text("gena")});
  EXPECT_EQ(textOf(asText), raw) << "bytes unconverted";
  EXPECT_EQ(host::stringEncoding(asText.stringHandle()), host::kEncodingUTF8) << "marked as UTF-8";
}

}  // namespace
}  // namespace kc_test
