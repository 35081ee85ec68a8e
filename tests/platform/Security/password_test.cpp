/*
** password_test.cpp: adding and finding generic and internet passwords: round trips,
** primary keys and duplicates, wildcards, and the secret of a locked keychain.
*/
#include "security_fixture.h"

#include <vector>

namespace {

// Runs the add and find calls for generic and internet passwords on a newly created keychain and
// compares secrets and status codes with the expected ones. Set-up makes "p.keychain" before a
// test body runs, and tear-down lets go of it before the base class cleans up. Find results are
// mostly turned into one string, the secret or "status " and a number, so that a table can hold
// both outcomes. Several tables depend on the order of the adds, because a find with more than one
// match is expected to give the oldest item. Locking comes after the adds, as adding needs an
// unlocked keychain too.
class PasswordTest : public SecurityTest {
protected:
    // The base class is set up first and torn down last, so the keychain lives entirely within its
    // set-up.
    void SetUp() override {
        SecurityTest::SetUp();
        keychain_.reset();
        *keychain_.out() = create("p.keychain");
    }
    // The reference has to go here: the member's destructor runs only after TearDown, when the
    // base class has already finished its clean-up.
    void TearDown() override {
        keychain_.reset();
        SecurityTest::TearDown();
    }

    /* An internet password; each text is given (even if empty) unless it is null. */
    struct Internet {
        // A null pointer and an empty string both reach the calls with length 0 but with different
        // pointers, a difference that some cases below probe.
        const char *server, *domain, *account, *path;
        // In a query, port 0 and the two Any constants are no criterion: a query with port 0 finds
        // the item stored with port 21.
        UInt16 port;
        SecProtocolType protocol;
        SecAuthenticationType auth;
    };
    // Null gives 0, where strlen alone would read through the null pointer. The count stops at the
    // first zero byte, so a secret with a zero inside can't go through here; the binary case below
    // uses a std::string and addGeneric.
    static UInt32 L(const char *s) { return s ? static_cast<UInt32>(std::strlen(s)) : 0; }

    // The last argument is null, so no item reference comes back that the caller would have to
    // release.
    OSStatus addInternet(const Internet &i, const char *password) {
        return SecKeychainAddInternetPassword(keychain_.get(), L(i.server), i.server, L(i.domain), i.domain,
                                              L(i.account), i.account, L(i.path), i.path, i.port, i.protocol, i.auth,
                                              L(password), password, nullptr);
    }
    // Success and failure share one return type: a match gives its secret, a miss gives "status
    // -25300". A secret that itself began with "status " would be ambiguous, so the tests use
    // none.
    std::string findInternet(const Internet &i) {
        UInt32 length = 0;
        void *data = nullptr;
        OSStatus status = SecKeychainFindInternetPassword(keychain_.get(), L(i.server), i.server, L(i.domain), i.domain,
                                                          L(i.account), i.account, L(i.path), i.path, i.port,
                                                          i.protocol, i.auth, &length, &data, nullptr);
        // length and data are read only after success.
        if (status != errSecSuccess) return "status " + std::to_string(status);
        // The secret is copied by its count, since it may hold zero bytes and has no terminator to
        // rely on, and before the buffer is freed.
        std::string secret(static_cast<const char *>(data), length);
        SecKeychainItemFreeContent(nullptr, data);
        return secret;
    }

    // Unlocked once created, so tests can add and read secrets at once; a test that needs it
    // locked calls SecKeychainLock itself.
    Keychain keychain_;
};

TEST_F(PasswordTest, GenericPasswordRoundTrip) {
    // The explicit count of 4 keeps the bytes 'a', 0, 'b' and 0xff; without it the string would
    // end after the "a".
    const std::string binary("a\0b\xff", 4);
    struct Case { std::string service, account, password; };
    // The third case stores an empty secret, which must come back as an empty string and not as a
    // status. The last has characters of two and three bytes in its names and a secret that is not
    // valid UTF-8.
    const Case cases[] = {
        {"", "", "blank key"},   /* first: a find without texts takes the oldest item */
        {"mail", "alice", "s3cret"},
        {"mail", "bob", ""},
        {"caf\xc3\xa9", "\xe2\x82\xac", binary},
    };
    // The four items are in place before the first find, so a lookup has to choose among them.
    // Were "mail"/"alice" added first, the find with two empty texts would give "s3cret" instead
    // of "blank key".
    for (const Case &c : cases) ASSERT_EQ(addGeneric(keychain_.get(), c.service, c.account, c.password), errSecSuccess);
    for (const Case &c : cases) EXPECT_EQ(findGeneric(keychain_.get(), c.service, c.account), c.password);
}

TEST_F(PasswordTest, FindHandsBackTheItemWithItsClassAndKeychain) {
    Item added;
    ASSERT_EQ(SecKeychainAddGenericPassword(keychain_.get(), 4, "mail", 5, "alice", 2, "pw", added.out()), errSecSuccess);
    Item found;
    // Length and data are both null, so the item is looked up without reading its secret.
    ASSERT_EQ(SecKeychainFindGenericPassword(keychain_.get(), 4, "mail", 5, "alice", nullptr, nullptr, found.out()),
              errSecSuccess);
    EXPECT_EQ(CFGetTypeID(found.get()), SecKeychainItemGetTypeID());
    // CFEqual compares what the references stand for; the add and the find need not hand out the
    // same pointer.
    EXPECT_TRUE(CFEqual(added.get(), found.get()));
    // Starts at zero, so a call that succeeded without writing the class would fail the
    // comparison.
    SecItemClass itemClass{};
    // Attribute list, length and data are null: nothing but the class is asked for, and there is
    // no content to free.
    ASSERT_EQ(SecKeychainItemCopyContent(found.get(), &itemClass, nullptr, nullptr, nullptr), errSecSuccess);
    EXPECT_EQ(itemClass, kSecGenericPasswordItemClass);
    Keychain owner;
    ASSERT_EQ(SecKeychainItemCopyKeychain(found.get(), owner.out()), errSecSuccess);
    EXPECT_TRUE(CFEqual(owner.get(), keychain_.get()));
}

TEST_F(PasswordTest, GenericDuplicatesFollowAccountAndService) {
    ASSERT_EQ(addGeneric(keychain_.get(), "svc", "acct", "1"), errSecSuccess);
    struct Case { const char *service; const char *account; OSStatus expected; };
    // "svc"/"acct2" shares the service with the stored item and "svc2"/"acct" the account, which
    // shows that one equal attribute makes no duplicate. "SVC" is accepted beside "svc", so case
    // counts. The three accepted items also differ from one another, so the order of the rows does
    // not matter.
    const Case cases[] = {
        {"svc",  "acct",  errSecDuplicateItem},
        {"svc",  "acct2", errSecSuccess},
        {"svc2", "acct",  errSecSuccess},
        {"SVC",  "acct",  errSecSuccess},
    };
    for (const Case &c : cases)
        EXPECT_EQ(addGeneric(keychain_.get(), c.service, c.account, "x"), c.expected) << c.service << "/" << c.account;
    // The refused add carried "x"; reading "1" shows that it did not replace the stored secret.
    EXPECT_EQ(findGeneric(keychain_.get(), "svc", "acct"), "1");
}

TEST_F(PasswordTest, AnUnsetAttributeCountsAsEmptyForDuplicatesAndMatching) {
    ASSERT_EQ(SecKeychainAddGenericPassword(keychain_.get(), 3, "svc", 0, nullptr, 1, "u", nullptr), errSecSuccess);
    // The first add passed a null account, this one an empty text. Both have length 0 and so make
    // the same primary key.
    EXPECT_EQ(SecKeychainAddGenericPassword(keychain_.get(), 3, "svc", 0, "", 1, "e", nullptr), errSecDuplicateItem);
    // An empty account is no criterion, so the service alone selects the item, and "u" shows that
    // the refused "e" was not stored over it.
    EXPECT_EQ(findGeneric(keychain_.get(), "svc", ""), "u");
}

TEST_F(PasswordTest, GenericWildcards) {
    ASSERT_EQ(addGeneric(keychain_.get(), "svc", "alice", "A"), errSecSuccess);
    ASSERT_EQ(addGeneric(keychain_.get(), "svc", "bob", "B"), errSecSuccess);
    ASSERT_EQ(addGeneric(keychain_.get(), "other", "", "E"), errSecSuccess);
    struct Case { const char *service; const char *account; std::string expected; };
    // The results follow from the order of the adds, A, B, E. The service "svc" alone matches A
    // and B and gives A, while "bob" alone leaves B. If an empty account were compared as a value,
    // "svc" with "" would find nothing, because both "svc" items have an account.
    const Case cases[] = {
        {"svc",   nullptr, "A"},                /* null: any account, oldest first */
        {nullptr, "bob",   "B"},
        {nullptr, nullptr, "A"},
        {"other", "",      "E"},
        {"svc",   "",      "A"},                /* length 0: any account, as null */
        {"none",  nullptr, "status -25300"},
    };
    for (const Case &c : cases) {
        UInt32 length = 0;
        void *data = nullptr;
        // Called directly and not through findGeneric, because these cases have to pass null
        // pointers as well as empty texts.
        OSStatus status = SecKeychainFindGenericPassword(keychain_.get(), L(c.service), c.service, L(c.account),
                                                         c.account, &length, &data, nullptr);
        std::string got = status == errSecSuccess ? std::string(static_cast<char *>(data), length)
                                                  : "status " + std::to_string(status);
        if (data) SecKeychainItemFreeContent(nullptr, data);
        // Null is spelled out, so that a failure message tells a null text from an empty one.
        EXPECT_EQ(got, c.expected) << (c.service ? c.service : "(null)") << "/" << (c.account ? c.account : "(null)");
    }
}

TEST_F(PasswordTest, InternetDuplicatesFollowAllSevenKeyAttributes) {
    const Internet base = {"host", "realm", "me", "/p", 443, kSecProtocolTypeHTTPS, kSecAuthenticationTypeHTMLForm};
    ASSERT_EQ(addInternet(base, "pw"), errSecSuccess);
    // Seven copies of base, each then changed in a single attribute. If an attribute were not part
    // of the primary key, its variant would equal base and be refused as a duplicate.
    std::vector<Internet> variants(7, base);
    variants[0].server = "host2";
    variants[1].domain = "realm2";
    variants[2].account = "you";
    variants[3].path = "/q";
    variants[4].port = 80;
    variants[5].protocol = kSecProtocolTypeHTTP;
    variants[6].auth = kSecAuthenticationTypeDefault;
    // The same seven values with another secret are refused, so the secret is not part of the key.
    EXPECT_EQ(addInternet(base, "again"), errSecDuplicateItem);
    // Two variants differ from each other in two attributes, for example "host2"/"realm" and
    // "host"/"realm2", so none of them collides with an earlier one.
    for (size_t i = 0; i < variants.size(); i++) EXPECT_EQ(addInternet(variants[i], "v"), errSecSuccess) << i;
    // Eight items are stored by now. The query gives a value for all seven attributes, so base
    // alone fits, and "pw" shows that the refused "again" changed nothing.
    EXPECT_EQ(findInternet(base), "pw");
}

TEST_F(PasswordTest, InternetWildcards) {
    // The order of the two adds matters: F is the older item and wins where a query fits both. It
    // has neither domain nor path, while S has the path "/x".
    ASSERT_EQ(addInternet({"host", nullptr, "me", nullptr, 21, kSecProtocolTypeFTP, kSecAuthenticationTypeDefault}, "F"),
              errSecSuccess);
    ASSERT_EQ(addInternet({"host", "", "me", "/x", 22, kSecProtocolTypeSSH, kSecAuthenticationTypeDefault}, "S"),
              errSecSuccess);
    struct Case { Internet query; std::string expected; };
    // The first query fits both items and gives F as the older; port 22, the SSH protocol or the
    // path "/x" singles out S. NTLM finds nothing because both items were stored with the default
    // authentication type, port 23 because the ports are 21 and 22, and "HOST" because case
    // counts.
    const Case cases[] = {
        {{"host", nullptr, "me", nullptr, 0, kSecProtocolTypeAny, kSecAuthenticationTypeAny}, "F"},
        {{"host", nullptr, nullptr, nullptr, 22, kSecProtocolTypeAny, kSecAuthenticationTypeAny}, "S"},
        {{nullptr, nullptr, nullptr, nullptr, 0, kSecProtocolTypeSSH, kSecAuthenticationTypeAny}, "S"},
        {{"host", "", "me", "", 21, kSecProtocolTypeAny, kSecAuthenticationTypeAny}, "F"},        /* texts of length 0 are no criterion */
        {{"host", nullptr, nullptr, "", 22, kSecProtocolTypeAny, kSecAuthenticationTypeAny}, "S"},
        {{"host", nullptr, nullptr, "/x", 0, kSecProtocolTypeAny, kSecAuthenticationTypeAny}, "S"},
        {{"host", nullptr, nullptr, nullptr, 0, kSecProtocolTypeAny, kSecAuthenticationTypeNTLM}, "status -25300"},
        {{"host", nullptr, nullptr, nullptr, 23, kSecProtocolTypeAny, kSecAuthenticationTypeAny}, "status -25300"},
        {{"HOST", nullptr, nullptr, nullptr, 0, kSecProtocolTypeAny, kSecAuthenticationTypeAny}, "status -25300"},
    };
    // The row number goes into the message, as several rows expect the same result.
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) EXPECT_EQ(findInternet(cases[i].query), cases[i].expected) << i;
}

TEST_F(PasswordTest, AddSetsDatesCreatorAndTheDefaultLabel) {
    Item generic, internet, genericNoService, internetNoServer;
    // With a service or server present, that text becomes the label: "mail" here and "example" for
    // the next item.
    ASSERT_EQ(SecKeychainAddGenericPassword(keychain_.get(), 4, "mail", 1, "a", 1, "p", generic.out()), errSecSuccess);
    ASSERT_EQ(SecKeychainAddInternetPassword(keychain_.get(), 7, "example", 0, nullptr, 1, "a", 0, nullptr, 0,
                                             kSecProtocolTypeHTTP, kSecAuthenticationTypeDefault, 1, "p",
                                             internet.out()),
              errSecSuccess);
    // The service has a pointer but length 0, so it counts as not given and the label falls back
    // to the account, "alice". The internet password below has a null server and falls back to
    // "bob" in the same way.
    ASSERT_EQ(SecKeychainAddGenericPassword(keychain_.get(), 0, "unused", 5, "alice", 1, "p", genericNoService.out()),
              errSecSuccess);
    ASSERT_EQ(SecKeychainAddInternetPassword(keychain_.get(), 0, nullptr, 0, nullptr, 3, "bob", 0, nullptr, 0,
                                             kSecProtocolTypeHTTP, kSecAuthenticationTypeDefault, 1, "p",
                                             internetNoServer.out()),
              errSecSuccess);
    // The creator is a 32-bit number in the machine's own byte order, not four characters of text.
    // Comparing with the text "aapl" would fail on a little-endian machine, where the bytes lie in
    // reverse.
    const UInt32 apple = SEC_FOUR_CHAR_CODE('a', 'a', 'p', 'l');
    struct Case { SecKeychainItemRef item; const char *label; };
    // The cases borrow their references from the four holders above, which outlive the loop.
    for (const Case &c : {Case{generic.get(), "mail"}, Case{internet.get(), "example"},
                          Case{genericNoService.get(), "alice"}, Case{internetNoServer.get(), "bob"}}) {
        SCOPED_TRACE(c.label);
        // The tags say what to fetch, and the call fills in the lengths and pointers. The checks
        // below go by position, so a new entry belongs at the end, with the count in the list
        // raised to match.
        SecKeychainAttribute attrs[] = {{kSecLabelItemAttr, 0, nullptr},
                                        {kSecCreationDateItemAttr, 0, nullptr},
                                        {kSecModDateItemAttr, 0, nullptr},
                                        {kSecCreatorItemAttr, 0, nullptr}};
        SecKeychainAttributeList list = {4, attrs};
        ASSERT_EQ(SecKeychainItemCopyContent(c.item, nullptr, &list, nullptr, nullptr), errSecSuccess);
        EXPECT_EQ(std::string(static_cast<char *>(attrs[0].data), attrs[0].length), c.label);
        // Asserted before the bytes are compared, so that memcmp stays within the returned value;
        // the date below is guarded in the same way.
        ASSERT_EQ(attrs[3].length, 4u);
        EXPECT_EQ(std::memcmp(attrs[3].data, &apple, 4), 0) << "creator 'aapl'";
        // Fourteen digits for year to second, the 'Z' and a terminating zero, which is part of the
        // stored length.
        ASSERT_EQ(attrs[1].length, 16u);
        const char *date = static_cast<const char *>(attrs[1].data);
        EXPECT_EQ(date[14], 'Z');
        EXPECT_EQ(date[15], '\0');
        // Checks the century alone, so the test does not depend on the clock; it holds for the
        // years 2000 to 2099.
        EXPECT_EQ(std::string(date, 2), "20");
        // A newly added item has the same creation and modification date. All 16 bytes are
        // compared, the zero included.
        EXPECT_EQ(std::string(date, 16), std::string(static_cast<char *>(attrs[2].data), attrs[2].length));
        // Frees the four attribute values; the second argument is null because no secret was read.
        SecKeychainItemFreeContent(&list, nullptr);
    }
}

/* Whether the item has no value for tag. */
bool Unset(SecKeychainItemRef item, SecItemAttr tag) {
    SecKeychainAttribute attr = {tag, 0, nullptr};
    SecKeychainAttributeList list = {1, &attr};
    // EXPECT and not ASSERT, since a fatal assertion returns without a value and can't stand in a
    // function that returns bool.
    EXPECT_EQ(SecKeychainItemCopyContent(item, nullptr, &list, nullptr, nullptr), errSecSuccess);
    // Taken before the content is freed, because the pointer is not to be relied on afterwards.
    bool unset = attr.data == nullptr;
    SecKeychainItemFreeContent(&list, nullptr);
    return unset;
}

TEST_F(PasswordTest, ATextCountsOnlyWithBothAPointerAndALength) {
    struct Add { const char *service; UInt32 serviceLength; const char *account; UInt32 accountLength;
                 const char *password; SecItemAttr unset; };
    // The first row gives the account a pointer but length 0, the second gives the service a
    // length but no pointer. The last column names the attribute that must therefore have no value
    // in the stored item.
    const Add adds[] = {
        {"svc",   3, "unused", 0, "1", kSecAccountItemAttr},
        {nullptr, 5, "bob",    3, "2", kSecServiceItemAttr},
    };
    for (const Add &a : adds) {
        Item item;
        ASSERT_EQ(SecKeychainAddGenericPassword(keychain_.get(), a.serviceLength, a.service, a.accountLength,
                                                a.account, 1, a.password, item.out()),
                  errSecSuccess);
        EXPECT_TRUE(Unset(item.get(), a.unset)) << a.password;
    }
    struct Find { const char *service; UInt32 serviceLength; const char *account; UInt32 accountLength;
                  std::string expected; };
    // In the first three rows one text lacks its pointer or its length and drops out, so "zzz"
    // does no harm and the other text decides. In the last row both count: item "1" has the
    // service but no account, item "2" the account but no service, so neither fits.
    const Find finds[] = {
        {"svc",   3, "zzz", 0, "1"},
        {"zzz",   0, "bob", 3, "2"},
        {nullptr, 9, "bob", 3, "2"},
        {"svc",   3, "bob", 3, "status -25300"},
    };
    for (const Find &f : finds) {
        UInt32 length = 0;
        void *data = nullptr;
        OSStatus status = SecKeychainFindGenericPassword(keychain_.get(), f.serviceLength, f.service,
                                                         f.accountLength, f.account, &length, &data, nullptr);
        std::string got = status == errSecSuccess ? std::string(static_cast<char *>(data), length)
                                                  : "status " + std::to_string(status);
        if (data) SecKeychainItemFreeContent(nullptr, data);
        EXPECT_EQ(got, f.expected) << f.expected;
    }
}

TEST_F(PasswordTest, AskingForTheLengthAloneStillReadsTheSecret) {
    ASSERT_EQ(addGeneric(keychain_.get(), "svc", "acct", "12345"), errSecSuccess);
    // 99 can't be mistaken for the real length of 5, so the check shows that the call wrote it.
    UInt32 length = 99;
    EXPECT_EQ(SecKeychainFindGenericPassword(keychain_.get(), 3, "svc", 4, "acct", &length, nullptr, nullptr),
              errSecSuccess);
    EXPECT_EQ(length, 5u);
    ASSERT_EQ(SecKeychainLock(keychain_.get()), errSecSuccess);
    // With questions forbidden, an attempt to read the secret ends in a status instead of asking
    // for the password.
    ASSERT_EQ(SecKeychainSetUserInteractionAllowed(false), errSecSuccess);
    length = 99;
    // The keychain holds no internet password, so the search ends without a match before any
    // secret is needed, and the lock does not show in the status.
    EXPECT_EQ(SecKeychainFindInternetPassword(keychain_.get(), 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0,
                                              kSecProtocolTypeAny, kSecAuthenticationTypeAny, &length, nullptr,
                                              nullptr),
              errSecItemNotFound);
    EXPECT_EQ(SecKeychainFindGenericPassword(keychain_.get(), 3, "svc", 4, "acct", &length, nullptr, nullptr),
              errSecInteractionNotAllowed)
        << "the secret of a locked keychain is read";
    EXPECT_EQ(SecKeychainFindGenericPassword(keychain_.get(), 3, "svc", 4, "acct", nullptr, nullptr, nullptr),
              errSecSuccess)
        << "no secret asked for: no unlock needed";
}

TEST_F(PasswordTest, AMissingKeychainIsPassedOverByFindsAndAddsGoToTheDefault) {
    Keychain missing;
    // Opening gives a reference even though no keychain exists at that path; its absence shows in
    // later calls, such as SecKeychainGetStatus below.
    ASSERT_EQ(SecKeychainOpen(path("gone.keychain").c_str(), missing.out()), errSecSuccess);
    ASSERT_EQ(addGeneric(keychain_.get(), "svc", "here", "pw"), errSecSuccess);
    EXPECT_EQ(findGeneric(missing.get(), "svc", "here"), "status -25300");
    SecKeychainStatus status = 0;
    EXPECT_EQ(SecKeychainGetStatus(missing.get(), &status), errSecNoSuchKeychain);

    EXPECT_EQ(addGeneric(missing.get(), "svc", "moved", "to default"), errSecSuccess);
    EXPECT_EQ(findGeneric(keychain_.get(), "svc", "moved"), "to default") << "the first keychain is the default";
    Item created;
    // The attribute's data pointer is not const, hence the cast.
    SecKeychainAttribute account = {kSecAccountItemAttr, 3, const_cast<char *>("new")};
    SecKeychainAttributeList list = {1, &account};
    // A third way of adding, to show that it falls back to the default keychain as well.
    ASSERT_EQ(SecKeychainItemCreateFromContent(kSecGenericPasswordItemClass, &list, 1, "x", missing.get(), nullptr,
                                               created.out()),
              errSecSuccess);
    Keychain owner;
    ASSERT_EQ(SecKeychainItemCopyKeychain(created.get(), owner.out()), errSecSuccess);
    EXPECT_TRUE(CFEqual(owner.get(), keychain_.get()));

    ASSERT_EQ(SecKeychainSetDefault(missing.get()), errSecSuccess);   /* a default that is not there */
    struct Case { bool interaction; SecKeychainRef target; OSStatus expected; };
    // Now the fallback has nowhere to go. A missing target and a null one end alike, and the
    // interaction setting alone decides the status: errSecNoDefaultKeychain while questions are
    // allowed, errSecInteractionNotAllowed while they are not.
    const Case cases[] = {
        {true,  missing.get(), errSecNoDefaultKeychain},
        {false, missing.get(), errSecInteractionNotAllowed},
        {true,  nullptr,       errSecNoDefaultKeychain},
        {false, nullptr,       errSecInteractionNotAllowed},
    };
    for (const Case &c : cases) {
        SecKeychainSetUserInteractionAllowed(c.interaction);
        EXPECT_EQ(addGeneric(c.target, "svc", "nowhere", "pw"), c.expected) << c.interaction;
        EXPECT_EQ(SecKeychainAddInternetPassword(c.target, 4, "host", 0, nullptr, 1, "a", 0, nullptr, 0,
                                                 kSecProtocolTypeAny, kSecAuthenticationTypeAny, 1, "p", nullptr),
                  c.expected)
            << c.interaction;
    }
    // The last case left interaction forbidden. That does not disturb this find, which matches
    // nothing and so reads no secret.
    EXPECT_EQ(findGeneric(keychain_.get(), "svc", "nowhere"), "status -25300") << "nothing was added";
}

TEST_F(PasswordTest, TheSecretOfALockedKeychainNeedsTheUser) {
    ASSERT_EQ(addGeneric(keychain_.get(), "svc", "acct", "pw"), errSecSuccess);
    ASSERT_EQ(SecKeychainLock(keychain_.get()), errSecSuccess);

    Item found;
    // Asks for the item but not for its secret, which needs no unlock.
    EXPECT_EQ(SecKeychainFindGenericPassword(keychain_.get(), 3, "svc", 4, "acct", nullptr, nullptr, found.out()),
              errSecSuccess)
        << "attributes stay searchable while locked";
    // -25308 is errSecInteractionNotAllowed: this test has not yet supplied an answer to the
    // password question.
    EXPECT_EQ(findGeneric(keychain_.get(), "svc", "acct"), "status -25308");
    EXPECT_EQ(addGeneric(keychain_.get(), "svc", "new", "pw"), errSecInteractionNotAllowed);

    // Stands in for the user at the password question. The answer has to be the password that
    // create() gave the keychain, or the next find would not succeed.
    SecTest::SetPasswordAnswerer([](const std::string &, std::string &answer) {
        answer = "secret";
        return OSStatus(errSecSuccess);
    });
    EXPECT_EQ(findGeneric(keychain_.get(), "svc", "acct"), "pw") << "unlocked through the question";
    // The find above left the keychain unlocked, so it is locked again; otherwise the last find
    // would read the secret without any question.
    SecKeychainLock(keychain_.get());
    // The answerer is still in place, but with interaction forbidden it does not come into play.
    SecKeychainSetUserInteractionAllowed(false);
    EXPECT_EQ(findGeneric(keychain_.get(), "svc", "acct"), "status -25308");
}

TEST_F(PasswordTest, NullKeychainMeansDefaultForAddsAndSearchListForFinds) {
    // Made the default and then deleted, so that the null add below has no keychain to go to
    // although keychain_ still exists.
    Keychain gone(create("gone.keychain"));
    ASSERT_EQ(SecKeychainSetDefault(gone.get()), errSecSuccess);
    ASSERT_EQ(SecKeychainDelete(gone.get()), errSecSuccess) << "deleting the default leaves none";
    EXPECT_EQ(addGeneric(nullptr, "svc", "acct", "pw"), errSecNoDefaultKeychain);
    Keychain second(create("second.keychain"));
    ASSERT_EQ(SecKeychainSetDefault(second.get()), errSecSuccess);
    ASSERT_EQ(addGeneric(nullptr, "svc", "acct", "in second"), errSecSuccess);
    ASSERT_EQ(addGeneric(keychain_.get(), "only", "first", "in first"), errSecSuccess);
    // The add named no keychain; finding the item in second by name shows where it went.
    EXPECT_EQ(findGeneric(second.get(), "svc", "acct"), "in second");
    EXPECT_EQ(findGeneric(nullptr, "only", "first"), "in first") << "created keychains join the search list";
    EXPECT_EQ(findGeneric(nullptr, "svc", "acct"), "in second");

    // An array limits a find to its members: the item in second is no longer found, though the
    // null search above reached it.
    CFOwner<CFMutableArrayRef> justFirst(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    CFArrayAppendValue(justFirst.get(), keychain_.get());
    EXPECT_EQ(findGeneric(justFirst.get(), "svc", "acct"), "status -25300");
    EXPECT_EQ(findGeneric(justFirst.get(), "only", "first"), "in first");
}

TEST_F(PasswordTest, BadArgumentsAreRefusedAndChangeNothing) {
    ASSERT_EQ(addGeneric(keychain_.get(), "svc", "acct", "pw"), errSecSuccess);
    // Stores an item with the account "a" and no service, next to the one added above.
    EXPECT_EQ(SecKeychainAddGenericPassword(keychain_.get(), 5, nullptr, 1, "a", 1, "p", nullptr), errSecSuccess)
        << "a null text is no attribute, whatever its length";
    // Without criteria any generic password fits, so success is expected even though no text was
    // given.
    EXPECT_EQ(SecKeychainFindGenericPassword(keychain_.get(), 3, nullptr, 0, nullptr, nullptr, nullptr, nullptr),
              errSecSuccess)
        << "nor a criterion";
    // A valid Core Foundation object of the wrong type, neither a keychain nor an array.
    CFOwner<CFStringRef> notAKeychain(CFStringCreateWithCString(nullptr, "x", kCFStringEncodingUTF8));
    EXPECT_EQ(SecKeychainFindGenericPassword(notAKeychain.get(), 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr),
              errSecParam);
    EXPECT_EQ(findGeneric(keychain_.get(), "svc", "acct"), "pw");
}

/* Security-57740: the three adds check a length without data themselves (-50), store nothing. */
TEST_F(PasswordTest, ALengthWithoutDataIsRefusedByTheThreeAdds) {
    // The three calls run while the table is being built, in the order written; the loop below
    // only compares the statuses they left.
    struct Case { const char *call; OSStatus status; };
    const Case cases[] = {
        {"SecKeychainAddGenericPassword",
         SecKeychainAddGenericPassword(keychain_.get(), 1, "s", 1, "a", 9, nullptr, nullptr)},
        {"SecKeychainAddInternetPassword",
         SecKeychainAddInternetPassword(keychain_.get(), 1, "s", 0, nullptr, 1, "a", 0, nullptr, 0, kSecProtocolTypeAny,
                                        kSecAuthenticationTypeAny, 9, nullptr, nullptr)},
        {"SecKeychainItemCreateFromContent",
         SecKeychainItemCreateFromContent(kSecGenericPasswordItemClass, nullptr, 4, nullptr, keychain_.get(), nullptr,
                                          nullptr)},
    };
    for (const Case &c : cases) EXPECT_EQ(c.status, errSecParam) << c.call;
    // Without attributes the search fits any generic password, so reaching its end at the first
    // step means that the keychain holds none.
    CFOwner<SecKeychainSearchRef> search;
    ASSERT_EQ(SecKeychainSearchCreateFromAttributes(keychain_.get(), kSecGenericPasswordItemClass, nullptr, search.out()), errSecSuccess);
    Item none;
    EXPECT_EQ(SecKeychainSearchCopyNext(search.get(), none.out()), errSecItemNotFound) << "nothing was stored";
}

/* Security-57740 (SecKeychainAddGenericPassword): the service "iTools" labels with the account. */
TEST_F(PasswordTest, AnIToolsPasswordIsLabelledWithItsAccount) {
    Item item;
    // An ordinary service would itself become the label, as "mail" does in the test of the default
    // label.
    ASSERT_EQ(SecKeychainAddGenericPassword(keychain_.get(), 6, "iTools", 5, "alice", 1, "p", item.out()), errSecSuccess);
    SecKeychainAttribute label = {kSecLabelItemAttr, 0, nullptr};
    SecKeychainAttributeList list = {1, &label};
    ASSERT_EQ(SecKeychainItemCopyContent(item.get(), nullptr, &list, nullptr, nullptr), errSecSuccess);
    EXPECT_EQ(std::string(static_cast<char *>(label.data), label.length), "alice");
    SecKeychainItemFreeContent(&list, nullptr);
}

/* Security-57740 (SecKeychainFindInternetPassword): the path criterion is the zero-terminated
** text; its length only has to be non-zero. */
TEST_F(PasswordTest, TheInternetPathCriterionIsTheZeroTerminatedText) {
    ASSERT_EQ(addInternet({"example.com", nullptr, "bob", "/login", 0, kSecProtocolTypeHTTPS, kSecAuthenticationTypeAny}, "pw"), errSecSuccess);
    struct Case { UInt32 pathLength; const char *path; std::string expected; };
    // Compared by count, length 1 would take just "/" and miss, and 99 would run past the text;
    // both find the item because the zero ends the comparison. "/other" with length 6 is a real
    // criterion and fails, but with length 0 it drops out and the item is found.
    const Case cases[] = {
        {1,  "/login", "pw"},
        {99, "/login", "pw"},
        {6,  "/other", "status -25300"},
        {0,  "/other", "pw"},
    };
    for (const Case &c : cases) {
        UInt32 length = 0;
        void *data = nullptr;
        OSStatus status = SecKeychainFindInternetPassword(keychain_.get(), 11, "example.com", 0, nullptr, 3, "bob",
                                                          c.pathLength, c.path, 0, kSecProtocolTypeAny,
                                                          kSecAuthenticationTypeAny, &length, &data, nullptr);
        std::string got = status == errSecSuccess ? std::string(static_cast<char *>(data), length)
                                                  : "status " + std::to_string(status);
        if (data) SecKeychainItemFreeContent(nullptr, data);
        EXPECT_EQ(got, c.expected) << c.pathLength << " " << c.path;
    }
}

/* Security-57740 (SecKeychainItemCopyContent): the length is written only with the data. */
TEST_F(PasswordTest, CopyContentWritesTheLengthOnlyWithTheData) {
    Item item;
    ASSERT_EQ(SecKeychainAddGenericPassword(keychain_.get(), 3, "svc", 1, "a", 5, "12345", item.out()), errSecSuccess);
    // A marker that must survive the first call, which passes no data pointer.
    // SecKeychainFindGenericPassword differs here: it writes the length even when data is null.
    UInt32 length = 99;
    EXPECT_EQ(SecKeychainItemCopyContent(item.get(), nullptr, nullptr, &length, nullptr), errSecSuccess);
    EXPECT_EQ(length, 99u);
    void *data = nullptr;
    EXPECT_EQ(SecKeychainItemCopyContent(item.get(), nullptr, nullptr, &length, &data), errSecSuccess);
    EXPECT_EQ(length, 5u);
    SecKeychainItemFreeContent(nullptr, data);
}

}  // namespace
