/*
** item_test.cpp: reading and changing items through their references: attributes in
** their stored formats, secrets, the modification date, deletion, persistent references.
*/
#include "security_fixture.h"

#include <vector>

namespace {

// Each test starts with one generic password, service "mail", account "alice", secret "pw", in a
// fresh keychain, and works on it through item_. The helpers turn a call's outcome into a string:
// stored bytes on success, "status " and the number on failure. One EXPECT_EQ can thus check a
// value or an error, and a test that expects -25300 or -25303 compares against that text.
// Attributes and secrets are read by separate helpers because a locked keychain still gives out
// the first but not the second.
class ItemTest : public SecurityTest {
protected:
    // The base SetUp runs first because create() relies on what it prepares. A failed ASSERT here
    // makes GoogleTest skip the test body, so tests may use item_ without checking it.
    void SetUp() override {
        SecurityTest::SetUp();
        *keychain_.out() = create("i.keychain");
        // Lengths count the characters without the closing zero: 4 for "mail", 5 for "alice", 2
        // for "pw".
        ASSERT_EQ(SecKeychainAddGenericPassword(keychain_.get(), 4, "mail", 5, "alice", 2, "pw", item_.out()),
                  errSecSuccess);
    }
    // GoogleTest destroys the fixture object only after TearDown, so the members would still hold
    // their references while the base class cleans up. They are dropped by hand first, the item
    // before its keychain.
    void TearDown() override {
        item_.reset();
        keychain_.reset();
        SecurityTest::TearDown();
    }

    /* One attribute's stored bytes, "(unset)" when never set, or the status as text. */
    std::string attribute(SecKeychainItemRef item, SecItemAttr tag) {
        // The length and pointer start as junk that the call must overwrite. Starting from null
        // would let an entry the call never touched pass for an unset attribute.
        SecKeychainAttribute attr = {tag, 99, reinterpret_cast<void *>(1)};
        SecKeychainAttributeList list = {1, &attr};
        // No length or data pointer is passed, so the secret is not requested and the read also
        // works on a locked keychain.
        OSStatus status = SecKeychainItemCopyContent(item, nullptr, &list, nullptr, nullptr);
        if (status != errSecSuccess) return "status " + std::to_string(status);
        // A null pointer means the attribute was never set, while a non-null pointer with length 0
        // is a value set to empty and gives "".
        std::string value = attr.data ? std::string(static_cast<char *>(attr.data), attr.length) : "(unset)";
        // The attribute buffer belongs to the library and goes back to it, which is why the bytes
        // are copied into the string first.
        SecKeychainItemFreeContent(&list, nullptr);
        return value;
    }
    // The attribute points straight at the bytes of value, which live until the call returns. An
    // empty string still passes a non-null pointer with length 0, so it sets the attribute to
    // empty. The null data at the end leaves the secret alone.
    OSStatus setAttribute(SecKeychainItemRef item, SecItemAttr tag, const std::string &value) {
        SecKeychainAttribute attr = {tag, static_cast<UInt32>(value.size()), const_cast<char *>(value.data())};
        SecKeychainAttributeList list = {1, &attr};
        return SecKeychainItemModifyAttributesAndData(item, &list, 0, nullptr);
    }
    // Asks for the secret only, so on a locked keychain this gives "status -25308" where
    // attribute() would still succeed.
    std::string secret(SecKeychainItemRef item) {
        UInt32 length = 0;
        void *data = nullptr;
        OSStatus status = SecKeychainItemCopyContent(item, nullptr, nullptr, &length, &data);
        if (status != errSecSuccess) return "status " + std::to_string(status);
        std::string value(static_cast<char *>(data), length);
        SecKeychainItemFreeContent(nullptr, data);
        return value;
    }
    // Number attributes are compared as the 4 raw bytes in the machine's own order: on a
    // little-endian machine Number(80) is 50 00 00 00 in hex. The explicit size keeps the zero
    // bytes, at which a plain C string would end.
    static std::string Number(UInt32 v) { return std::string(reinterpret_cast<char *>(&v), 4); }

    Keychain keychain_;
    Item item_;
};

TEST_F(ItemTest, AttributesRoundTripInTheirStoredFormats) {
    struct Case { SecItemAttr tag; std::string value; OSStatus expected; };
    // The rows run in order on the same item, so a later row meets what an earlier one stored.
    // "abc" is refused while the creator holds the number set two rows before, and "2020" while a
    // full date is stored, which shows that a refusal leaves the old value in place.
    const Case cases[] = {
        {kSecCommentItemAttr,     "a comment",             errSecSuccess},
        {kSecDescriptionItemAttr, "",                      errSecSuccess},
        {kSecGenericItemAttr,     std::string("\0\1\2", 3), errSecSuccess},
        {kSecCreatorItemAttr,     Number(0x61626364),      errSecSuccess},
        {kSecInvisibleItemAttr,   Number(1),               errSecSuccess},
        {kSecCreatorItemAttr,     "abc",                   errSecParam},      /* a number is 4 bytes */
        {kSecCreationDateItemAttr, "20200102030405Z",       errSecSuccess},   /* a zero is added */
        {kSecCreationDateItemAttr, "2020",                  errSecParam},
        {kSecServerItemAttr,      "host",                  errSecNoSuchAttr}, /* generic items have no server */
        {kSecPortItemAttr,        Number(80),              errSecNoSuchAttr},
    };
    for (const Case &c : cases) {
        // Read before the change, as this is what a refused change must leave. For a tag the class
        // lacks, both reads give "status -25303", so the comparison holds there too.
        std::string before = attribute(item_.get(), c.tag);
        EXPECT_EQ(setAttribute(item_.get(), c.tag, c.value), c.expected) << std::hex << c.tag;
        // A date is given as 15 characters, such as "20200102030405Z", and comes back as 16 bytes
        // with a closing zero. Other accepted values come back byte for byte.
        std::string expected = c.expected != errSecSuccess ? before
                               : c.tag == kSecCreationDateItemAttr ? c.value + std::string(1, '\0') : c.value;
        EXPECT_EQ(attribute(item_.get(), c.tag), expected) << std::hex << c.tag;
    }
}

TEST_F(ItemTest, UnsetAttributesComeBackWithoutData) {
    EXPECT_EQ(attribute(item_.get(), kSecCommentItemAttr), "(unset)");
    ASSERT_EQ(setAttribute(item_.get(), kSecCommentItemAttr, ""), errSecSuccess);
    EXPECT_EQ(attribute(item_.get(), kSecCommentItemAttr), "") << "set to empty is not unset";
}

// Generic items have an account but no path. The account comes first in the list, so a call that
// filled entries until it met the bad tag would leave a buffer in attrs[0] that nobody frees.
TEST_F(ItemTest, CopyContentWithATagTheClassLacksHandsOutNothing) {
    SecKeychainAttribute attrs[] = {{kSecAccountItemAttr, 0, nullptr}, {kSecPathItemAttr, 0, nullptr}};
    SecKeychainAttributeList list = {2, attrs};
    UInt32 length = 7;
    void *data = nullptr;
    EXPECT_EQ(SecKeychainItemCopyContent(item_.get(), nullptr, &list, &length, &data), errSecNoSuchAttr);
    EXPECT_EQ(attrs[0].data, nullptr);
    EXPECT_EQ(data, nullptr);
}

// The port goes in as an argument but is stored as a 4-byte number: 8080 is 0x1F90, so its bytes
// are 90 1F 00 00 on a little-endian machine. The path was passed as null with length 0 and so
// counts as unset, while a service does not exist in this class and gives an error.
TEST_F(ItemTest, InternetItemsKeepPortAndCodesAsNumbers) {
    Item internet;
    ASSERT_EQ(SecKeychainAddInternetPassword(keychain_.get(), 4, "host", 0, nullptr, 2, "me", 0, nullptr, 8080,
                                             kSecProtocolTypeHTTPS, kSecAuthenticationTypeHTTPBasic, 1, "p",
                                             internet.out()),
              errSecSuccess);
    EXPECT_EQ(attribute(internet.get(), kSecPortItemAttr), Number(8080));
    EXPECT_EQ(attribute(internet.get(), kSecProtocolItemAttr), Number(kSecProtocolTypeHTTPS));
    EXPECT_EQ(attribute(internet.get(), kSecAuthenticationTypeItemAttr), Number(kSecAuthenticationTypeHTTPBasic));
    EXPECT_EQ(attribute(internet.get(), kSecPathItemAttr), "(unset)");
    EXPECT_EQ(attribute(internet.get(), kSecServiceItemAttr), "status -25303");
}

// The account is part of what a find matches on, so after the change the item answers to "bob" and
// no longer to "alice".
TEST_F(ItemTest, ModifyChangesSecretAndAttributesTogether) {
    SecKeychainAttribute attr = {kSecAccountItemAttr, 3, const_cast<char *>("bob")};
    SecKeychainAttributeList list = {1, &attr};
    ASSERT_EQ(SecKeychainItemModifyContent(item_.get(), &list, 6, "newpw!"), errSecSuccess);
    EXPECT_EQ(secret(item_.get()), "newpw!");
    EXPECT_EQ(findGeneric(keychain_.get(), "mail", "bob"), "newpw!");
    EXPECT_EQ(findGeneric(keychain_.get(), "mail", "alice"), "status -25300");
    // The pointer, not the length, decides whether the secret changes: null with length 0 keeps
    // "newpw!", and the non-null "" with length 0 further down makes it empty.
    ASSERT_EQ(SecKeychainItemModifyContent(item_.get(), nullptr, 0, nullptr), errSecSuccess);
    EXPECT_EQ(secret(item_.get()), "newpw!") << "no data leaves the secret";
    ASSERT_EQ(SecKeychainItemModifyContent(item_.get(), nullptr, 0, ""), errSecSuccess);
    EXPECT_EQ(secret(item_.get()), "");
}

TEST_F(ItemTest, AChangeThatCollidesWithAnotherItemIsRefusedWhole) {
    ASSERT_EQ(addGeneric(keychain_.get(), "mail", "bob", "other"), errSecSuccess);
    // The harmless comment stands before the colliding account. If attributes were written one by
    // one, the comment would already be changed when the collision is found, and the checks below
    // would show it.
    SecKeychainAttribute attrs[] = {{kSecCommentItemAttr, 1, const_cast<char *>("c")},
                                    {kSecAccountItemAttr, 3, const_cast<char *>("bob")}};
    SecKeychainAttributeList list = {2, attrs};
    EXPECT_EQ(SecKeychainItemModifyContent(item_.get(), &list, 1, "x"), errSecDuplicateItem);
    EXPECT_EQ(attribute(item_.get(), kSecAccountItemAttr), "alice");
    EXPECT_EQ(attribute(item_.get(), kSecCommentItemAttr), "(unset)");
    EXPECT_EQ(secret(item_.get()), "pw");
}

/* Security-57740 (Item.cpp): the modification date is the time of every change, replacing a
** date the caller gives. */
TEST_F(ItemTest, EveryChangeSetsTheModificationDate) {
    const std::string old = std::string("19990101000000Z") + '\0';
    ASSERT_EQ(setAttribute(item_.get(), kSecModDateItemAttr, old), errSecSuccess);
    EXPECT_NE(attribute(item_.get(), kSecModDateItemAttr), old) << "an explicit date is replaced";
    const std::string created = attribute(item_.get(), kSecCreationDateItemAttr);
    ASSERT_EQ(setAttribute(item_.get(), kSecCommentItemAttr, "c"), errSecSuccess);
    EXPECT_NE(attribute(item_.get(), kSecModDateItemAttr), old);
    ASSERT_EQ(setAttribute(item_.get(), kSecModDateItemAttr, old), errSecSuccess);
    ASSERT_EQ(SecKeychainItemModifyContent(item_.get(), nullptr, 3, "new"), errSecSuccess);
    EXPECT_NE(attribute(item_.get(), kSecModDateItemAttr), old);
    EXPECT_EQ(attribute(item_.get(), kSecCreationDateItemAttr), created);
}

TEST_F(ItemTest, AttributesChangeWhileLockedButSecretsDoNot) {
    ASSERT_EQ(SecKeychainLock(keychain_.get()), errSecSuccess);
    EXPECT_EQ(setAttribute(item_.get(), kSecCommentItemAttr, "while locked"), errSecSuccess);
    EXPECT_EQ(attribute(item_.get(), kSecCommentItemAttr), "while locked");
    // Unlike the comment, the secret can be neither written nor read while locked. -25308 is
    // errSecInteractionNotAllowed as text.
    EXPECT_EQ(SecKeychainItemModifyContent(item_.get(), nullptr, 1, "x"), errSecInteractionNotAllowed);
    EXPECT_EQ(secret(item_.get()), "status -25308");
    ASSERT_EQ(SecKeychainUnlock(keychain_.get(), 6, "secret", true), errSecSuccess);
    EXPECT_EQ(secret(item_.get()), "pw");
}

TEST_F(ItemTest, ADeletedItemsReferenceGoesStale) {
    Item copy;
    // A second reference to the same record, fetched by a find. The deletion goes through item_
    // and the checks through copy, so they show that the record is gone for other holders too.
    ASSERT_EQ(SecKeychainFindGenericPassword(keychain_.get(), 4, "mail", 5, "alice", nullptr, nullptr, copy.out()),
              errSecSuccess);
    ASSERT_EQ(SecKeychainItemDelete(item_.get()), errSecSuccess);
    /* The Mac's record lookup finds no record: -25300, not -25304. */
    EXPECT_EQ(SecKeychainItemDelete(copy.get()), errSecItemNotFound);
    EXPECT_EQ(secret(copy.get()), "status -25300");
    EXPECT_EQ(setAttribute(copy.get(), kSecCommentItemAttr, "x"), errSecItemNotFound);
    EXPECT_EQ(findGeneric(keychain_.get(), "mail", "alice"), "status -25300");
    // The new item has the same service and account as the deleted one. A reference that looked
    // its item up by those values would come back to life here, but the old one must stay stale.
    EXPECT_EQ(addGeneric(keychain_.get(), "mail", "alice", "again"), errSecSuccess) << "the key is free again";
    EXPECT_EQ(secret(copy.get()), "status -25300") << "a new item is not the old one";
}

TEST_F(ItemTest, CreateFromContentBuildsAnyStoredClass) {
    SecKeychainAttribute attrs[] = {{kSecAccountItemAttr, 2, const_cast<char *>("me")},
                                    {kSecVolumeItemAttr, 3, const_cast<char *>("vol")}};
    SecKeychainAttributeList list = {2, attrs};
    Item share;
    ASSERT_EQ(SecKeychainItemCreateFromContent(kSecAppleSharePasswordItemClass, &list, 3, "abc", keychain_.get(),
                                               nullptr, share.out()),
              errSecSuccess);
    // No label was given, so it was taken from the volume, "vol".
    EXPECT_EQ(attribute(share.get(), kSecLabelItemAttr), "vol");
    EXPECT_EQ(secret(share.get()), "abc");
    // The same account and volume again, so the item is a duplicate even though no secret is
    // passed. The result pointer may be null when the caller wants no reference.
    EXPECT_EQ(SecKeychainItemCreateFromContent(kSecAppleSharePasswordItemClass, &list, 0, nullptr, keychain_.get(),
                                               nullptr, nullptr),
              errSecDuplicateItem);
    EXPECT_EQ(SecKeychainItemCreateFromContent(kSecCertificateItemClass, nullptr, 0, nullptr, keychain_.get(), nullptr,
                                               nullptr),
              errSecNoSuchClass);
    SecKeychainAttribute wrong = {kSecServiceItemAttr, 1, const_cast<char *>("s")};
    SecKeychainAttributeList wrongList = {1, &wrong};
    EXPECT_EQ(SecKeychainItemCreateFromContent(kSecInternetPasswordItemClass, &wrongList, 0, nullptr, keychain_.get(),
                                               nullptr, nullptr),
              errSecNoSuchAttr);
}

TEST_F(ItemTest, PersistentReferencesFindTheSameItemAcrossSessions) {
    CFOwner<CFDataRef> reference;
    ASSERT_EQ(SecKeychainItemCreatePersistentReference(item_.get(), reference.out()), errSecSuccess);
    // Process state is dropped so that the reference has to be resolved from its own bytes and the
    // file. The keychain is locked afterwards, which does not hinder reading the account.
    SecTest::ResetAll();
    Item again;
    ASSERT_EQ(SecKeychainItemCopyFromPersistentReference(reference.get(), again.out()), errSecSuccess);
    EXPECT_TRUE(CFEqual(again.get(), item_.get()));
    EXPECT_EQ(attribute(again.get(), kSecAccountItemAttr), "alice");
}

TEST_F(ItemTest, AlteredPersistentReferencesAreRefused) {
    CFOwner<CFDataRef> reference;
    ASSERT_EQ(SecKeychainItemCreatePersistentReference(item_.get(), reference.out()), errSecSuccess);
    const std::string good(reinterpret_cast<const char *>(CFDataGetBytePtr(reference.get())),
                           static_cast<size_t>(CFDataGetLength(reference.get())));
    std::vector<std::string> altered;
    // Flipping the lowest bit always gives a different byte, so no altered copy equals the good
    // one. A changed path byte may fail differently from a changed hash byte, so the loop below
    // asks only for some failure and a null item.
    for (size_t i = 0; i < good.size(); i++) {   /* every single byte changed */
        std::string bad = good;
        bad[i] = static_cast<char>(bad[i] ^ 0x01);
        altered.push_back(bad);
    }
    altered.push_back("");
    altered.push_back(good.substr(0, good.size() - 1));
    altered.push_back(good + "x");
    // 200 zero bytes are long enough for the fixed fields, 5 + 16 + 32 = 53, so length alone does
    // not rule them out.
    altered.push_back(std::string(200, '\0'));
    for (const std::string &bytes : altered) {
        CFOwner<CFDataRef> data(CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()),
                                             static_cast<CFIndex>(bytes.size())));
        SecKeychainItemRef item = nullptr;
        EXPECT_NE(SecKeychainItemCopyFromPersistentReference(data.get(), &item), errSecSuccess);
        EXPECT_EQ(item, nullptr);
    }
    // The unaltered reference now fails for two separate reasons in turn: first its item is gone,
    // then the whole keychain. The order matters, since deleting the keychain first would hide the
    // item's own error.
    ASSERT_EQ(SecKeychainItemDelete(item_.get()), errSecSuccess);
    SecKeychainItemRef gone = nullptr;
    EXPECT_EQ(SecKeychainItemCopyFromPersistentReference(reference.get(), &gone), errSecItemNotFound);
    ASSERT_EQ(SecKeychainDelete(keychain_.get()), errSecSuccess);
    EXPECT_EQ(SecKeychainItemCopyFromPersistentReference(reference.get(), &gone), errSecNoSuchKeychain);
}

TEST_F(ItemTest, ForgedPersistentReferencesOpenNothingAndLeaveNoState) {
    CFOwner<CFDataRef> reference;
    ASSERT_EQ(SecKeychainItemCreatePersistentReference(item_.get(), reference.out()), errSecSuccess);
    const std::string good(reinterpret_cast<const char *>(CFDataGetBytePtr(reference.get())),
                           static_cast<size_t>(CFDataGetLength(reference.get())));
    const size_t head = 5 + 16, hash = 32;   /* "kcpr" and version, uid | path | keyed hash */
    // Returns the status and checks that an item comes back exactly when the call succeeds. The
    // item is released on return, so it cannot hold anything open when the keychains are counted.
    auto resolve = [](const std::string &bytes) {
        CFOwner<CFDataRef> data(CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()),
                                             static_cast<CFIndex>(bytes.size())));
        Item item;
        OSStatus status = SecKeychainItemCopyFromPersistentReference(data.get(), item.out());
        EXPECT_EQ(item.get() == nullptr, status != errSecSuccess);
        return status;
    };
    // SetUp left its keychain open, so the reset is needed for the count to start from 0.
    SecTest::ResetAll();
    ASSERT_EQ(SecTest::KeptKeychainCount(), 0u);
    std::string forged = good;
    // The last byte lies in the hash, so the path still names the real keychain and only the hash
    // comparison can fail.
    forged.back() = static_cast<char>(forged.back() ^ 0x01);
    EXPECT_EQ(resolve(forged), errSecDecode);
    EXPECT_EQ(SecTest::KeptKeychainCount(), 0u) << "the named keychain was read, not kept open";
    for (int i = 0; i < 1000; i++) {
        // A genuine 21-byte head, a path with no file behind it and 32 filler bytes as the hash.
        // The missing keychain is what gets reported, although the hash is wrong as well.
        std::string elsewhere = good.substr(0, head) + path("forged-" + std::to_string(i)) + std::string(hash, 'h');
        EXPECT_EQ(resolve(elsewhere), errSecNoSuchKeychain) << i;
    }
    EXPECT_EQ(SecTest::KeptKeychainCount(), 0u) << "paths that never opened leave nothing behind";
    // The good reference still resolves, so the refusals above came from the changed bytes and not
    // from the reset. It also shows that the count does rise once a keychain is really opened.
    EXPECT_EQ(resolve(good), errSecSuccess);
    EXPECT_EQ(SecTest::KeptKeychainCount(), 1u);
}

TEST_F(ItemTest, FreeContentTakesOnlyWhatTheLibraryHandedOut) {
    char mine[4] = "abc";
    // A buffer on the stack was not handed out by the library, so it must be refused and not
    // freed. Null for both arguments is simply nothing to do.
    EXPECT_EQ(SecKeychainItemFreeContent(nullptr, mine), errSecParam);
    EXPECT_EQ(SecKeychainItemFreeContent(nullptr, nullptr), errSecSuccess);
}

}  // namespace
