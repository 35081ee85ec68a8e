/*
** testcontrol_test.cpp: the recorder, forced statuses, type identifiers and error texts.
*/
#include "security_fixture.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Checks the controls the tests use on the library, and the texts and type identifiers the library
// gives out. The fixture switches call recording on, so a test makes its calls, fetches them with
// RecordedCalls by function name and looks at their status and named arguments. The test of the
// recorder's initial state uses the plain fixture instead. Forced statuses and lock waits are
// checked on consecutive calls, because each must apply to one call and leave no trace in the
// next. The message tests go through MessageOf, which turns a status into a plain string.
class ControlTest : public SecurityTest {
protected:
    void SetUp() override {
        SecurityTest::SetUp();
        // Comes after the base SetUp because a ResetAll switches recording off again.
        SecTest::SetCallRecording(true);
    }
};

TEST_F(ControlTest, TheRecorderTellsNullFromEmpty) {
    Keychain keychain(create("r.keychain"));
    SecTest::ClearRecordedCalls();
    // The domain is an empty string and the account a null pointer, both with length 0, so the
    // lengths alone cannot tell them apart. The outputs are null too, to see them recorded as
    // absent.
    SecKeychainFindInternetPassword(keychain.get(), 4, "host", 0, "", 0, nullptr, 0, nullptr, 443,
                                    kSecProtocolTypeHTTPS, kSecAuthenticationTypeAny, nullptr, nullptr, nullptr);
    auto calls = SecTest::RecordedCalls("SecKeychainFindInternetPassword");
    ASSERT_EQ(calls.size(), 1u);
    const SecTest::Call &call = calls[0];
    EXPECT_EQ(call.status, errSecItemNotFound);
    // number holds the length for a buffer, the value for a plain number and 1 for the single
    // keychain. A null bytes means that the keychain's path is expected instead of a fixed text.
    struct Case { const char *name; bool present; const char *bytes; int64_t number; };
    const Case cases[] = {
        {"serverName",         true,  "host", 4},
        {"securityDomain",     true,  "",     0},
        {"accountName",        false, "",     0},
        {"path",               false, "",     0},
        {"port",               true,  "",     443},
        {"protocol",           true,  "",     kSecProtocolTypeHTTPS},
        {"authenticationType", true,  "",     0},
        {"passwordData",       false, "",     0},
        {"keychainOrArray",    true,  nullptr, 1},
    };
    for (const Case &c : cases) {
        const SecTest::Argument *arg = call.argument(c.name);
        ASSERT_NE(arg, nullptr) << c.name;
        EXPECT_EQ(arg->present, c.present) << c.name;
        EXPECT_EQ(arg->number, c.number) << c.name;
        EXPECT_EQ(arg->bytes, c.bytes ? std::string(c.bytes) : path("r.keychain")) << c.name;
    }
}

TEST_F(ControlTest, AttributeListsAreRecordedPerAttribute) {
    Keychain keychain(create("r.keychain"));
    // The second attribute has no data, so the recorder must note it as absent while still
    // counting it in the list.
    SecKeychainAttribute attrs[] = {{kSecAccountItemAttr, 3, const_cast<char *>("bob")},
                                    {kSecServiceItemAttr, 0, nullptr}};
    SecKeychainAttributeList list = {2, attrs};
    CFOwner<SecKeychainSearchRef> search;
    SecKeychainSearchCreateFromAttributes(keychain.get(), kSecGenericPasswordItemClass, &list, search.out());
    auto calls = SecTest::RecordedCalls("SecKeychainSearchCreateFromAttributes");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].argument("attrList")->number, 2);
    // Each attribute is recorded as an argument of its own, named "attr." and the four characters
    // of its tag, next to the entry for the list as a whole.
    EXPECT_EQ(calls[0].argument("attr.acct")->bytes, "bob");
    EXPECT_FALSE(calls[0].argument("attr.svce")->present);
    EXPECT_EQ(calls[0].argument("itemClass")->number, kSecGenericPasswordItemClass);
}

TEST_F(ControlTest, AForcedStatusAppliesToTheNextCallOnly) {
    SecTest::ForceNextStatus("SecKeychainGetVersion", errSecNotAvailable);
    // 17 is a value the call would not give, so an output written by the forced call would show.
    UInt32 version = 17;
    EXPECT_EQ(SecKeychainGetVersion(&version), errSecNotAvailable);
    EXPECT_EQ(version, 17u) << "a forced call leaves its outputs alone";
    EXPECT_EQ(SecKeychainGetVersion(&version), errSecSuccess);
    EXPECT_EQ(version, 0x02028000u);
    SecTest::ForceNextStatus("SecKeychainGetPreferenceDomain", errSecParam);
    SecPreferencesDomain domain = DomainNumber(-1);
    EXPECT_EQ(SecKeychainGetPreferenceDomain(&domain), errSecParam);
    EXPECT_EQ(domain, DomainNumber(-1));
    // The forced call is recorded like the other, with the forced status, so two calls are
    // expected and not one.
    auto calls = SecTest::RecordedCalls("SecKeychainGetVersion");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].status, errSecNotAvailable);
}

/* The lock wait of the latest call counts only waits for a file another connection holds locked. */
TEST_F(ControlTest, TheLockWaitOfACallIsZeroUnlessTheFileWasHeld) {
    Keychain keychain(create("w.keychain"));
    UInt32 length = 0;
    void *data = nullptr;
    EXPECT_EQ(SecKeychainFindGenericPassword(keychain.get(), 3, "svc", 1, "a", &length, &data, nullptr),
              errSecItemNotFound);
    EXPECT_EQ(SecTest::LastCallLockWaitMs(), 0);
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(path("w.keychain").c_str(), &other), SQLITE_OK);
    // An exclusive lock keeps readers out too, so even a lookup has to wait for it.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(SecKeychainFindGenericPassword(keychain.get(), 3, "svc", 1, "a", &length, &data, nullptr), errSecIO)
        << "the whole busy time-out waited";
    EXPECT_GT(SecTest::LastCallLockWaitMs(), 0);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(SecKeychainFindGenericPassword(keychain.get(), 3, "svc", 1, "a", &length, &data, nullptr),
              errSecItemNotFound);
    EXPECT_EQ(SecTest::LastCallLockWaitMs(), 0) << "each call counts its own";
}

using RecorderTest = SecurityTest;

// Uses the plain fixture, since ControlTest's SetUp would already have turned recording on.
TEST_F(RecorderTest, TheRecorderIsOffUntilATestTurnsItOn) {
    UInt32 version = 0;
    SecKeychainGetVersion(&version);
    EXPECT_TRUE(SecTest::RecordedCalls().empty());
    SecTest::SetCallRecording(true);
    SecKeychainGetVersion(&version);
    // Just one: the call made before recording was on is not added afterwards.
    EXPECT_EQ(SecTest::RecordedCalls("SecKeychainGetVersion").size(), 1u);
    SecTest::ResetAll();
    SecKeychainGetVersion(&version);
    EXPECT_TRUE(SecTest::RecordedCalls().empty()) << "a reset turns it off";
}

TEST_F(ControlTest, TheRecorderKeepsTheLatestCallsAndTheFirstBytesOfEachArgument) {
    // 1100 calls are more than the 1024 kept, and each carries its own number from 100 to 1199.
    // The first 76 drop out, so the oldest one left is 176.
    for (int domain = 0; domain < 1100; domain++) {
        CFArrayRef list = nullptr;
        SecKeychainCopyDomainSearchList(DomainNumber(domain + 100), &list);
        if (list != nullptr) CFRelease(list);
    }
    auto calls = SecTest::RecordedCalls();
    ASSERT_EQ(calls.size(), 1024u);
    EXPECT_EQ(calls.front().argument("domain")->number, 100 + 1100 - 1024) << "oldest kept";
    EXPECT_EQ(calls.back().argument("domain")->number, 100 + 1100 - 1) << "latest";

    Keychain keychain(create("r.keychain"));
    const std::string huge(1 << 20, 'p');
    // The result is not looked at: the password is wrong on purpose, and only what is recorded of
    // it matters.
    SecKeychainUnlock(keychain.get(), static_cast<UInt32>(huge.size()), huge.data(), true);
    auto unlock = SecTest::RecordedCalls("SecKeychainUnlock");
    ASSERT_EQ(unlock.size(), 1u);
    const SecTest::Argument *password = unlock[0].argument("password");
    ASSERT_NE(password, nullptr);
    // The number keeps the full length, 1048576, although only the first 4096 bytes are stored, so
    // a cut argument can be told from a short one.
    EXPECT_EQ(password->number, 1 << 20) << "the whole length";
    EXPECT_EQ(password->bytes, huge.substr(0, 4096)) << "the first bytes only";
}

TEST_F(ControlTest, TypeIdentifiersAreDistinctAndRegistered) {
    const CFTypeID ids[] = {SecKeychainGetTypeID(), SecKeychainItemGetTypeID(), SecKeychainSearchGetTypeID()};
    // All three pairs are compared, since two identifiers that each differ from a third can still
    // be equal.
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(ids[1], ids[2]);
    EXPECT_NE(ids[0], ids[2]);
    for (CFTypeID id : ids) EXPECT_NE(id, CFStringGetTypeID());
    // Asking again must give the identifier already registered, not register a new type.
    EXPECT_EQ(SecKeychainGetTypeID(), ids[0]) << "stable";
}

/* The text SecCopyErrorMessageString gives for status; "(null)" when it gives none. */
std::string MessageOf(OSStatus status) {
    CFOwner<CFStringRef> message(SecCopyErrorMessageString(status, nullptr));
    // Filled in beforehand, so that a null message gives this text and no null pointer reaches the
    // string.
    char text[256] = "(null)";
    if (message) CFStringGetCString(message.get(), text, sizeof text, kCFStringEncodingUTF8);
    return text;
}

TEST_F(ControlTest, EveryStatusTheLibraryReturnsHasAMessage) {
    const OSStatus known[] = {
        errSecSuccess, errSecUnimplemented, errSecDskFull, errSecIO, errSecOpWr, errSecParam, errSecWrPerm,
        errSecAllocate, errSecUserCanceled, errSecBadReq, errSecNotAvailable, errSecReadOnly, errSecAuthFailed,
        errSecNoSuchKeychain, errSecInvalidKeychain, errSecDuplicateKeychain, errSecDuplicateCallback,
        errSecInvalidCallback, errSecDuplicateItem, errSecItemNotFound, errSecBufferTooSmall, errSecDataTooLarge,
        errSecNoSuchAttr, errSecInvalidItemRef, errSecInvalidSearchRef, errSecNoSuchClass, errSecNoDefaultKeychain,
        errSecInteractionNotAllowed, errSecReadOnlyAttr, errSecWrongSecVersion, errSecKeySizeNotAllowed,
        errSecNoStorageModule, errSecNoCertificateModule, errSecNoPolicyModule, errSecInteractionRequired,
        errSecDataNotAvailable, errSecDataNotModifiable, errSecCreateChainFailed, errSecInvalidPrefsDomain,
        errSecInDarkWake, errSecDecode, errSecMissingEntitlement};
    for (OSStatus status : known) {
        std::string message = MessageOf(status);
        EXPECT_GT(message.size(), 10u) << status;
        // rfind from position 0 can match only at the start, so this is a prefix test: 0 would
        // mean the numbered form that statuses without a text get.
        EXPECT_NE(message.rfind("OSStatus ", 0), 0u) << status << ": a sentence of its own";
    }
}

TEST_F(ControlTest, AnyOtherStatusIsNamedByItsNumber) {
    // INT32_MIN is among the cases because it has no positive counterpart in 32 bits, so code that
    // printed a minus sign and the negated value would go wrong there.
    struct Case { OSStatus status; const char *message; };
    const Case cases[] = {
        {1,          "OSStatus 1"},
        {-1,         "OSStatus -1"},
        {-25290,     "OSStatus -25290"},
        {123456789,  "OSStatus 123456789"},
        {INT32_MIN,  "OSStatus -2147483648"},
    };
    for (const Case &c : cases) EXPECT_EQ(MessageOf(c.status), c.message);
}

/* Security-57740 (SecBase.cpp): the Mac OS file codes Security carries have texts of their own,
** and a code of the errno range (100000 + errno) gives strerror's text as "UNIX[...]". The
** texts are 8-bit ASCII strings, so CFStringGetCStringPtr hands them out (CF-855). */
TEST_F(ControlTest, FileCodesAndTheErrnoRangeHaveTexts) {
    for (OSStatus status : {-43, -33, -48, -120}) {
        std::string message = MessageOf(status);
        EXPECT_GT(message.size(), 10u) << status;
        EXPECT_NE(message.rfind("OSStatus ", 0), 0u) << status;
    }
    // The expected text is built from strerror at run time, so the test does not depend on the
    // platform's wording.
    EXPECT_EQ(MessageOf(100000 + ENOENT), "UNIX[" + std::string(std::strerror(ENOENT)) + "]");
    EXPECT_EQ(MessageOf(100000 + EACCES), "UNIX[" + std::string(std::strerror(EACCES)) + "]");
    // 100256 is 256 above the base, the first value tested that must fall back to the numbered
    // form.
    EXPECT_EQ(MessageOf(100256), "OSStatus 100256") << "beyond the errno range";
    CFOwner<CFStringRef> message(SecCopyErrorMessageString(errSecItemNotFound, nullptr));
    const char *direct = CFStringGetCStringPtr(message.get(), kCFStringEncodingUTF8);
    // Must stop the test when null, because the comparison below reads the characters behind the
    // pointer.
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(direct, MessageOf(errSecItemNotFound));
}

/* CF-855 and Security's SecCFObject: a keychain's debug form is "<SecKeychain 0x… [0x…]>". */
TEST_F(ControlTest, AKeychainDescribesItselfAsTheMacDoes) {
    Keychain keychain;
    // Opening makes only a reference, so no file of this name has to exist.
    ASSERT_EQ(SecKeychainOpen("any.keychain", keychain.out()), errSecSuccess);
    CFOwner<CFStringRef> description(CFCopyDescription(keychain.get()));
    char text[128], expected[128];
    ASSERT_TRUE(CFStringGetCString(description.get(), text, sizeof text, kCFStringEncodingUTF8));
    // The addresses change from run to run, so the expected text is printed from the object and
    // the default allocator themselves.
    std::snprintf(expected, sizeof expected, "<SecKeychain %p [%p]>", (const void *)keychain.get(),
                  (const void *)kCFAllocatorSystemDefault);
    EXPECT_STREQ(text, expected);
}

}  // namespace
