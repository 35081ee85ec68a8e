/*
** search_test.cpp: attribute searches over a keychain, an array of keychains and the
** search list; what a search sees once made.
*/
#include "security_fixture.h"

#include <set>
#include <vector>

namespace {

// Runs attribute searches over two keychains with known content and checks which items come back
// and in what order. The secrets are numbered in the order of the adds, so a list such as {"1",
// "3"} states both the matches and their order. run() creates a search and passes it to drain(),
// which steps to its end and reads the secrets on the way. Tests about changes during a search
// create it themselves and alter the keychain before stepping on.
class SearchTest : public SecurityTest {
protected:
    // The first keychain is created before the second, an order that the search through the search
    // list relies on.
    void SetUp() override {
        SecurityTest::SetUp();
        *first_.out() = create("first.keychain");
        *second_.out() = create("second.keychain");
        // The texts overlap on purpose: "web" fits 1, 2 and 4, "ann" fits 1 and 3, and it takes
        // both "ann" and "mail" to single out 3.
        ASSERT_EQ(addGeneric(first_.get(), "web", "ann", "1"), errSecSuccess);
        ASSERT_EQ(addGeneric(first_.get(), "web", "ben", "2"), errSecSuccess);
        ASSERT_EQ(addGeneric(first_.get(), "mail", "ann", "3"), errSecSuccess);
        ASSERT_EQ(addGeneric(second_.get(), "web", "cat", "4"), errSecSuccess);
        // Has the account "ann" as well, so it would turn up among the generic passwords if a
        // search mixed the classes.
        ASSERT_EQ(SecKeychainAddInternetPassword(first_.get(), 4, "host", 0, nullptr, 3, "ann", 0, nullptr, 0,
                                                 kSecProtocolTypeAny, kSecAuthenticationTypeAny, 1, "5", nullptr),
                  errSecSuccess);
    }
    // Both references go before the base class cleans up, as the members' own destructors would
    // run too late.
    void TearDown() override {
        first_.reset();
        second_.reset();
        SecurityTest::TearDown();
    }

    /* The secrets of every match, in the search's order, or the creation status. */
    std::vector<std::string> run(CFTypeRef where, SecItemClass itemClass, std::vector<SecKeychainAttribute> attrs) {
        // The list points into attrs, which is a copy owned by this function and so stays in place
        // throughout the creation call.
        SecKeychainAttributeList list = {static_cast<UInt32>(attrs.size()), attrs.data()};
        CFOwner<SecKeychainSearchRef> search;
        OSStatus status = SecKeychainSearchCreateFromAttributes(where, itemClass, attrs.empty() ? nullptr : &list,
                                                                search.out());
        // A refused search becomes a single text, for example "status -25303", and can stand in
        // the same table as lists of secrets.
        if (status != errSecSuccess) return {"status " + std::to_string(status)};
        EXPECT_EQ(CFGetTypeID(search.get()), SecKeychainSearchGetTypeID());
        return drain(search.get());
    }
    // Reads secrets, so it needs the keychains unlocked. It uses the search up: draining the same
    // one again would give an empty list.
    std::vector<std::string> drain(SecKeychainSearchRef search) {
        std::vector<std::string> out;
        SecKeychainItemRef item = nullptr;
        OSStatus status;
        while ((status = SecKeychainSearchCopyNext(search, &item)) == errSecSuccess) {
            UInt32 length = 0;
            void *data = nullptr;
            EXPECT_EQ(SecKeychainItemCopyContent(item, nullptr, nullptr, &length, &data), errSecSuccess);
            out.emplace_back(static_cast<char *>(data), length);
            SecKeychainItemFreeContent(nullptr, data);
            // The caller owns the reference that the search hands out and must release it once per
            // step.
            CFRelease(item);
            // Cleared so that the check after the loop can show that the last, failing step handed
            // out no item.
            item = nullptr;
        }
        // The loop stops at any failure; this tells the regular end from a real error.
        EXPECT_EQ(status, errSecItemNotFound);
        EXPECT_EQ(item, nullptr);
        return out;
    }
    // Keeps the pointer and copies nothing, so value has to outlive the attribute; the callers
    // pass literals. The length leaves out the terminating zero.
    static SecKeychainAttribute A(SecItemAttr tag, const char *value) {
        return {tag, static_cast<UInt32>(std::strlen(value)), const_cast<char *>(value)};
    }
    using V = std::vector<std::string>;

    Keychain first_, second_;
};

TEST_F(SearchTest, AttributesNarrowTheMatches) {
    struct Case { std::vector<SecKeychainAttribute> attrs; V expected; };
    // Two attributes must both fit: "ann" alone gives 1 and 3, with "mail" just 3. A value that no
    // item has gives an empty list, whereas a server, which generic passwords do not have, is
    // refused when the search is created.
    const Case cases[] = {
        {{},                                                           V{"1", "2", "3"}},
        {{A(kSecServiceItemAttr, "web")},                              V{"1", "2"}},
        {{A(kSecAccountItemAttr, "ann")},                              V{"1", "3"}},
        {{A(kSecAccountItemAttr, "ann"), A(kSecServiceItemAttr, "mail")}, V{"3"}},
        {{A(kSecServiceItemAttr, "nothing")},                          V{}},
        {{A(kSecCommentItemAttr, "")},                                 V{"1", "2", "3"}},  /* unset counts as empty */
        {{A(kSecServerItemAttr, "host")},                              V{"status -25303"}},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++)
        EXPECT_EQ(run(first_.get(), kSecGenericPasswordItemClass, cases[i].attrs), cases[i].expected) << i;
}

TEST_F(SearchTest, ADateMatchesWithOrWithoutItsTrailingZero) {
    Item item;
    ASSERT_EQ(SecKeychainFindGenericPassword(first_.get(), 3, "web", 3, "ann", nullptr, nullptr, item.out()),
              errSecSuccess);
    const char date[] = "20200102030405Z";   /* 15 characters and the zero */
    SecKeychainAttribute created = {kSecCreationDateItemAttr, 16, const_cast<char *>(date)};
    SecKeychainAttributeList list = {1, &created};
    // Data is null, so the attributes change and the secret stays "1", by which the item is
    // recognised below.
    ASSERT_EQ(SecKeychainItemModifyAttributesAndData(item.get(), &list, 0, nullptr), errSecSuccess);
    // The date is stored with 16 bytes. Length 15 leaves out the zero and 16 includes it, and both
    // have to fit the same item.
    for (UInt32 length : {15u, 16u}) {
        SecKeychainAttribute wanted = {kSecCreationDateItemAttr, length, const_cast<char *>(date)};
        EXPECT_EQ(run(first_.get(), kSecGenericPasswordItemClass, {wanted}), V{"1"}) << length << " bytes";
    }
}

TEST_F(SearchTest, ClassesAreSearchedApart) {
    EXPECT_EQ(run(first_.get(), kSecInternetPasswordItemClass, {}), V{"5"});
    EXPECT_EQ(run(first_.get(), kSecAppleSharePasswordItemClass, {}), V{});
    EXPECT_EQ(run(first_.get(), kSecCertificateItemClass, {}), V{});
    // A class code that names no kind of item gives an empty result, not an error.
    EXPECT_EQ(run(first_.get(), static_cast<SecItemClass>(SEC_FOUR_CHAR_CODE(' ', ' ', ' ', ' ')), {}), V{});
}

TEST_F(SearchTest, ArraysAndTheSearchListCoverSeveralKeychains) {
    // The second keychain goes in first, so the expected order 4, 1, 2 shows that results follow
    // the array and not the creation of the keychains.
    CFOwner<CFMutableArrayRef> both(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    CFArrayAppendValue(both.get(), second_.get());
    CFArrayAppendValue(both.get(), first_.get());
    CFOwner<CFMutableArrayRef> none(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    const std::vector<SecKeychainAttribute> web = {A(kSecServiceItemAttr, "web")};
    EXPECT_EQ(run(both.get(), kSecGenericPasswordItemClass, web), (V{"4", "1", "2"}));
    // An empty array means no keychains at all, unlike null, which stands for the search list.
    EXPECT_EQ(run(none.get(), kSecGenericPasswordItemClass, web), V{});
    EXPECT_EQ(run(nullptr, kSecGenericPasswordItemClass, web), (V{"1", "2", "4"})) << "search list: creation order";
    // The array still holds its reference to the deleted keychain, which is the state the next
    // search needs.
    ASSERT_EQ(SecKeychainDelete(second_.get()), errSecSuccess);
    EXPECT_EQ(run(both.get(), kSecGenericPasswordItemClass, web), (V{"1", "2"})) << "a missing keychain is passed over";
    EXPECT_EQ(run(second_.get(), kSecGenericPasswordItemClass, web), V{}) << "alone too";
}

TEST_F(SearchTest, ASearchSeesTheMatchesOfItsCreation) {
    SecKeychainAttribute web = A(kSecServiceItemAttr, "web");
    SecKeychainAttributeList list = {1, &web};
    CFOwner<SecKeychainSearchRef> search;
    // Created before the add and the delete below, which is what the test turns on; run() would
    // make a new search and see the changed keychain.
    ASSERT_EQ(SecKeychainSearchCreateFromAttributes(first_.get(), kSecGenericPasswordItemClass, &list, search.out()),
              errSecSuccess);
    ASSERT_EQ(addGeneric(first_.get(), "web", "dan", "new"), errSecSuccess);
    Item ben;
    ASSERT_EQ(SecKeychainFindGenericPassword(first_.get(), 3, "web", 3, "ben", nullptr, nullptr, ben.out()),
              errSecSuccess);
    ASSERT_EQ(SecKeychainItemDelete(ben.get()), errSecSuccess);
    EXPECT_EQ(drain(search.get()), V{"1"}) << "added later: not seen; deleted since: skipped";
    SecKeychainItemRef item = nullptr;
    EXPECT_EQ(SecKeychainSearchCopyNext(search.get(), &item), errSecItemNotFound) << "stays at the end";
}

/*
** A listing longer than the batches it reads: an item deleted before its batch is read is
** passed over, one deleted after is still handed out (its reference then names no item), an
** item changed so that it no longer matches before its batch is read is passed over, and one
** added is not handed out; every other item comes once, oldest first.
*/
TEST_F(SearchTest, AListingReadsItsMatchesAsItGoes) {
    // Must be well above the size of a batch: item 3 has to lie in the first one, 90 and 100 in
    // later ones. If batches grew past 90 items, the expected list would no longer hold.
    constexpr int kItems = 120;
    for (int i = 0; i < kItems; i++)
        ASSERT_EQ(addGeneric(first_.get(), "many", "acct" + std::to_string(i), std::to_string(i)), errSecSuccess);
    SecKeychainAttribute many = A(kSecServiceItemAttr, "many");
    SecKeychainAttributeList list = {1, &many};
    CFOwner<SecKeychainSearchRef> search;
    ASSERT_EQ(SecKeychainSearchCreateFromAttributes(first_.get(), kSecGenericPasswordItemClass, &list, search.out()),
              errSecSuccess);
    Item first;
    ASSERT_EQ(SecKeychainSearchCopyNext(search.get(), first.out()), errSecSuccess);   /* reads the first batch */
    SecKeychainAttribute other = A(kSecServiceItemAttr, "other");
    SecKeychainAttributeList change = {1, &other};
    // A fatal assertion inside leaves just this lambda, not the test. The item is looked up under
    // "many", so it must be altered before anything moves it to another service.
    const auto alter = [&](int i, bool remove) {   /* deletes item i, or moves it to another service */
        Item item;
        std::string account = "acct" + std::to_string(i);
        ASSERT_EQ(SecKeychainFindGenericPassword(first_.get(), 4, "many", static_cast<UInt32>(account.size()),
                                                 account.data(), nullptr, nullptr, item.out()),
                  errSecSuccess);
        EXPECT_EQ(remove ? SecKeychainItemDelete(item.get())
                         : SecKeychainItemModifyAttributesAndData(item.get(), &change, 0, nullptr),
                  errSecSuccess);
    };
    alter(3, true);     /* in the batch already read */
    alter(100, true);   /* in a batch not yet read */
    alter(90, false);
    ASSERT_EQ(addGeneric(first_.get(), "many", "late", "late"), errSecSuccess);
    // Item 0 was taken by the first step above, so the loop below starts with item 1.
    V listed = {"0"};
    SecKeychainItemRef item = nullptr;
    while (SecKeychainSearchCopyNext(search.get(), &item) == errSecSuccess) {
        UInt32 length = 0;
        void *data = nullptr;
        OSStatus status = SecKeychainItemCopyContent(item, nullptr, nullptr, &length, &data);
        // A deleted item is still handed out but its content can't be read, so the status takes
        // the place of the secret. drain() would report that as a failure, hence the separate
        // loop.
        listed.push_back(status == errSecSuccess ? std::string(static_cast<char *>(data), length)
                                                 : "status " + std::to_string(status));
        if (status == errSecSuccess) SecKeychainItemFreeContent(nullptr, data);
        CFRelease(item);
    }
    V expected;
    // Gives 0, 1, 2, the not-found status for 3, then 4 to 119 without 90 and 100: 118 entries.
    // "late" is absent because it was added after the search was made.
    for (int i = 0; i < kItems; i++)
        if (i != 90 && i != 100) expected.push_back(i == 3 ? "status " + std::to_string(errSecItemNotFound) : std::to_string(i));
    EXPECT_EQ(listed, expected);
}

TEST_F(SearchTest, SearchesWorkWhileLocked) {
    ASSERT_EQ(SecKeychainLockAll(), errSecSuccess);
    CFOwner<SecKeychainSearchRef> search;
    ASSERT_EQ(SecKeychainSearchCreateFromAttributes(first_.get(), kSecGenericPasswordItemClass, nullptr, search.out()),
              errSecSuccess);
    // Takes an item without its secret; drain() would try to read that and need an unlock.
    Item item;
    EXPECT_EQ(SecKeychainSearchCopyNext(search.get(), item.out()), errSecSuccess);
}

TEST_F(SearchTest, BadArgumentsGiveAStatus) {
    SecKeychainSearchRef search = nullptr;
    // A length without data is refused in an attribute list, while the find calls simply ignore
    // such a text.
    SecKeychainAttribute broken = {kSecAccountItemAttr, 5, nullptr};
    SecKeychainAttributeList list = {1, &broken};
    EXPECT_EQ(SecKeychainSearchCreateFromAttributes(first_.get(), kSecGenericPasswordItemClass, &list, &search),
              errSecParam);
    EXPECT_EQ(SecKeychainSearchCreateFromAttributes(first_.get(), kSecGenericPasswordItemClass, nullptr, nullptr), 4)
        << "Security-57740: a NULL result pointer gives 4";
    EXPECT_EQ(search, nullptr);
    SecKeychainItemRef item = nullptr;
    EXPECT_EQ(SecKeychainSearchCopyNext(nullptr, &item), errSecInvalidSearchRef);
    // A live object of another type, which shows that the call checks the type and not just for
    // null.
    EXPECT_EQ(SecKeychainSearchCopyNext(reinterpret_cast<SecKeychainSearchRef>(first_.get()), &item),
              errSecInvalidSearchRef);
}

}  // namespace
