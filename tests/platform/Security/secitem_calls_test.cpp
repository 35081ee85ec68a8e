/*
** secitem_calls_test.cpp: the dictionary calls against real keychain files in a temporary
** HOME. Every test ends with the Core Foundation live-object count back at its baseline.
*/
#include "security_fixture.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

/* ------------------------------------------------------------------ helpers ---- */

/* Owns one CF reference; the tests' counterpart of the library's holder. */
class Ref {
public:
    // An empty holder stands for "no object": it serves as the slot for a call's result, and in
    // DuplicatesFollowThePrimaryKey for an account that is not given.
    Ref() = default;
    // Takes over a reference the caller already owns, as a Create or Copy call hands out, and does
    // not retain it. A borrowed object or a constant needs CFRetain first, as kValueMatchCases
    // does with kSecAttrProtocolHTTPS; otherwise the destructor would give back a reference that
    // was not taken and upset the live-object count.
    explicit Ref(CFTypeRef ref) : ref_(ref) {}
    // Two holders of one reference would release it twice, so copying and assigning are ruled out;
    // to refill a holder, go through out().
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;
    // The source is set to null so that one destructor releases the object, not two. This is what
    // lets helpers such as ServiceQuery return a local Ref by value.
    Ref(Ref &&other) noexcept : ref_(other.ref_) { other.ref_ = nullptr; }
    // CFRelease must not be given null, and an empty or moved-from holder has null here.
    ~Ref() { if (ref_) CFRelease(ref_); }
    // The pointer is borrowed and lasts as long as this holder. In an expression such as
    // Str("classic").get() inside a Dict call, the temporary lives to the end of the full
    // expression, by which time the dictionary has retained the string.
    CFTypeRef get() const { return ref_; }
    // Gives the address a Copy or Add call writes to. The old object is released and the slot set
    // to null first, so one Ref can be reused over several calls without a leak, and a call that
    // writes nothing leaves null. Pointers taken earlier with get() may be dead after this.
    CFTypeRef *out() { if (ref_) CFRelease(ref_); ref_ = nullptr; return &ref_; }
    // Only casts: CFTypeRef is a pointer to const void, so the const has to go before a cast to a
    // mutable type such as CFMutableDictionaryRef. The type is not checked, so the caller must
    // know it or test it with IsA.
    template <typename T> T as() const { return static_cast<T>(const_cast<void *>(ref_)); }
private:
    CFTypeRef ref_ = nullptr;
};

// The text is read as UTF-8 up to its first zero byte. A string with a zero inside must be built
// from bytes and a length instead, as TextAttributesKeepEveryCharacter does.
Ref Str(const char *text) { return Ref(CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8)); }
Ref Num(long long value) { return Ref(CFNumberCreate(nullptr, kCFNumberLongLongType, &value)); }
// The length comes from the std::string and not from a terminator, so zero bytes inside the data
// survive, as in the three-byte generic attribute "\0\1\2".
Ref Bytes(const std::string &bytes) {
    return Ref(CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()), static_cast<CFIndex>(bytes.size())));
}

using Pair = std::pair<CFStringRef, CFTypeRef>;

/* A new mutable dictionary of the pairs (each value retained by the dictionary). */
Ref Dict(std::initializer_list<Pair> pairs) {
    // The CFType callbacks make the dictionary retain its keys and values and compare keys by
    // CFEqual. Callers can therefore let their own Refs go once the dictionary is built. It is
    // mutable so that Set can add optional keys later.
    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                            &kCFTypeDictionaryValueCallBacks);
    // Setting replaces an earlier value of the same key, so a pair later in the list wins over an
    // earlier one.
    for (const Pair &pair : pairs) CFDictionarySetValue(dict, pair.first, pair.second);
    // The reference from the create call passes to the holder, so there is no release here.
    return Ref(dict);
}

// The const applies to the holder and not to the dictionary behind it, which does change. The Ref
// must hold a mutable dictionary, such as one from Dict or ServiceQuery; a value already under the
// key is replaced.
void Set(const Ref &dict, CFStringRef key, CFTypeRef value) {
    CFDictionarySetValue(dict.as<CFMutableDictionaryRef>(), key, value);
}

// A missing or wrongly typed value becomes a marker text instead of a crash, so a comparison with
// the expected text fails and shows what went wrong.
std::string Text(CFTypeRef value) {
    if (!value || CFGetTypeID(value) != CFStringGetTypeID()) return "<not a string>";
    // Room for 255 bytes of UTF-8 and a terminator, enough for the short texts used here. The
    // result is read as a C string, so it would end at a zero inside the text.
    char buffer[256] = {};
    CFStringGetCString(static_cast<CFStringRef>(value), buffer, sizeof buffer, kCFStringEncodingUTF8);
    return buffer;
}

// Data of length zero gives an empty string, while a missing or wrongly typed value gives the
// marker. TextsOfLengthZeroAreLeftOutOfReturnedAttributes depends on that difference.
std::string DataText(CFTypeRef value) {
    if (!value || CFGetTypeID(value) != CFDataGetTypeID()) return "<not data>";
    CFDataRef data = static_cast<CFDataRef>(value);
    return std::string(reinterpret_cast<const char *>(CFDataGetBytePtr(data)), static_cast<size_t>(CFDataGetLength(data)));
}

long long NumberValue(CFTypeRef value) {
    // Stays as the answer for a missing value or one that is no CFNumber, a CFBoolean included. No
    // expectation in these tests uses -999, so it cannot pass for a stored number.
    long long number = -999;
    if (value && CFGetTypeID(value) == CFNumberGetTypeID())
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberLongLongType, &number);
    return number;
}

// Null can mean that dict is null, that it is no dictionary, or that the key is absent. A test
// that expects null should therefore also check a key that must be there, as
// AReturnKeySetToFalseIsNotAsked does with the account. The value is borrowed from the dictionary.
CFTypeRef Get(CFTypeRef dict, CFStringRef key) {
    if (!dict || CFGetTypeID(dict) != CFDictionaryGetTypeID()) return nullptr;
    return CFDictionaryGetValue(static_cast<CFDictionaryRef>(dict), key);
}

// Answers -1 for something that is no array, which keeps a bare value or null apart from an empty
// array, whose count is 0. A loop up to Count then runs zero times.
CFIndex Count(CFTypeRef array) {
    if (!array || CFGetTypeID(array) != CFArrayGetTypeID()) return -1;
    return CFArrayGetCount(static_cast<CFArrayRef>(array));
}

// Neither the type nor the index is checked here, so callers establish the count first, mostly
// with an ASSERT that ends the test. The element is borrowed; to keep it in a Ref it must be
// retained.
CFTypeRef At(CFTypeRef array, CFIndex i) { return CFArrayGetValueAtIndex(static_cast<CFArrayRef>(array), i); }

// The null test comes first because CFGetTypeID needs a real object. Null thus counts as "not of
// this type", which lets one expectation cover both an absent and a wrongly typed value.
bool IsA(CFTypeRef value, CFTypeID type) { return value && CFGetTypeID(value) == type; }

/* ------------------------------------------------------------------ fixture ---- */

const char kPassword[] = "correct horse";

/*
** A fresh HOME (from SecurityTest, which also checks for leaked CF objects) with one
** keychain "a": the default, in the search list, unlocked. Other keychains come from
** MakeKeychain; the fixture releases them all before the leak check.
*/
class SecItemCalls : public SecurityTest {
protected:
    // The base class runs first because the keychain file has to land in the HOME it prepares. A
    // failed ASSERT in here keeps the test body from running, so tests can use keychain_ without
    // checking it.
    void SetUp() override {
        SecurityTest::SetUp();
        keychain_ = MakeKeychain("a");
        ASSERT_NE(keychain_, nullptr);
        // Adds that name no keychain go to the default one, and AddGeneric relies on that when its
        // keychain argument is null.
        ASSERT_EQ(SecKeychainSetDefault(keychain_), errSecSuccess);
    }

    // The references go back before the base class counts live objects; released after that call,
    // they would show up as leaks.
    void TearDown() override {
        for (SecKeychainRef keychain : keychains_) CFRelease(keychain);
        keychains_.clear();
        SecurityTest::TearDown();
    }

    /* A new keychain in HOME, unlocked, owned by the fixture. */
    SecKeychainRef MakeKeychain(const char *name) {
        // The name becomes a file name, so two keychains in one test need different names.
        // DuplicatesFollowThePrimaryKey uses its row names for this.
        SecKeychainRef keychain = create(std::string(name) + ".keychain", kPassword);
        // A failed creation is not recorded, since TearDown passes each entry to CFRelease; the
        // null goes back to the caller to assert on.
        if (keychain) keychains_.push_back(keychain);
        return keychain;
    }

    /* Adds a generic password with the given account and service (and secret) to keychain. */
    void AddGeneric(const char *account, const char *service, const char *secret = "s3cret",
                    SecKeychainRef keychain = nullptr) {
        // These three holders end with the function; the dictionary has retained their objects,
        // and the dictionary itself ends here too, so nothing is left for the test to release.
        Ref acct = Str(account), svce = Str(service), data = Bytes(secret);
        Ref attrs = Dict({ { kSecClass, kSecClassGenericPassword }, { kSecAttrAccount, acct.get() },
                           { kSecAttrService, svce.get() }, { kSecValueData, data.get() } });
        // Without this key the add goes to the default keychain, which is "a".
        if (keychain) Set(attrs, kSecUseKeychain, keychain);
        // A failed ASSERT returns from this helper and marks the test as failed, but the calling
        // test goes on with its next line.
        ASSERT_EQ(SecItemAdd(attrs.as<CFDictionaryRef>(), nullptr), errSecSuccess);
    }

    /* A generic-password query for service with the extra pairs. */
    Ref ServiceQuery(const char *service, std::initializer_list<Pair> extra = {}) {
        Ref svce = Str(service);
        // The service string outlives this function through the dictionary's retain. With no
        // return key and no limit, the query asks for one bare item reference.
        Ref query = Dict({ { kSecClass, kSecClassGenericPassword }, { kSecAttrService, svce.get() } });
        // The extra pairs are set last, so they add criteria, return keys or a limit and would
        // replace a pair above with the same key. Their values need to live only until this call
        // returns.
        for (const Pair &pair : extra) Set(query, pair.first, pair.second);
        return query;
    }

    // Emptying result through out() before the call means that a null seen after a failure comes
    // from this query and is not left over from an earlier one.
    OSStatus Match(const Ref &query, Ref *result) {
        return SecItemCopyMatching(query.as<CFDictionaryRef>(), result->out());
    }

    /* How many items match the service query in the search list. */
    CFIndex CountService(const char *service) {
        // The limit makes even a single match come back as an array. Without it one match would be
        // a bare reference, and Count would say -1.
        Ref query = ServiceQuery(service, { { kSecMatchLimit, kSecMatchLimitAll } });
        Ref result;
        OSStatus status = Match(query, &result);
        // Not found counts as 0. Another failure leaves result null and so gives -1, which no
        // caller expects, so an unexpected error cannot be taken for "no items".
        return status == errSecItemNotFound ? 0 : Count(result.get());
    }

    // The same pointer as the first entry of keychains_, without a reference of its own. Releasing
    // it separately would release keychain "a" twice.
    SecKeychainRef keychain_ = nullptr;
    // Owns one reference for each keychain made by MakeKeychain; TearDown gives them back.
    std::vector<SecKeychainRef> keychains_;
};

/* ------------------------------------------------------- SecItemCopyMatching ---- */

enum Shape { kItemRef, kSecretData, kAttributeDict, kPersistentData, kValueDict };

// One combination of the four return keys and the form of result it must give. The flags also tell
// ExpectShape which entries a combined dictionary must have and which it must lack.
struct ReturnCase {
    const char *name;
    bool        data, attributes, ref, persistent;
    Shape       shape;
};

// With no return key or one of them the result is the bare value; two or more give a dictionary
// with one part for each request. AddHandsBackWhatTheReturnKeysAsk picks rows by index (0, 1, 2, 4
// and 7), so a row put in between changes which ones it runs.
const ReturnCase kReturnCases[] = {
    { "no return key",        false, false, false, false, kItemRef        },
    { "data",                 true,  false, false, false, kSecretData     },
    { "attributes",           false, true,  false, false, kAttributeDict  },
    { "ref",                  false, false, true,  false, kItemRef        },
    { "persistent ref",       false, false, false, true,  kPersistentData },
    { "data and attributes",  true,  true,  false, false, kValueDict      },
    { "ref and persistent",   false, false, true,  true,  kValueDict      },
    { "all four",             true,  true,  true,  true,  kValueDict      },
};

/* Checks one result of the account "alice", service "mail", secret "s3cret". */
void ExpectShape(const ReturnCase &c, CFTypeRef result) {
    // Shared by the find and add tests, which both store exactly this account, service and secret.
    // It returns void because ASSERT macros need that.
    switch (c.shape) {
    case kItemRef:        EXPECT_TRUE(IsA(result, SecKeychainItemGetTypeID())); return;
    case kSecretData:     EXPECT_EQ(DataText(result), "s3cret"); return;
    case kPersistentData: EXPECT_TRUE(IsA(result, CFDataGetTypeID())); return;
    case kAttributeDict:
        EXPECT_EQ(Text(Get(result, kSecAttrAccount)), "alice");
        EXPECT_EQ(Text(Get(result, kSecAttrService)), "mail");
        EXPECT_TRUE(CFEqual(Get(result, kSecClass), kSecClassGenericPassword));
        // Asking for attributes alone must not bring the secret along.
        EXPECT_EQ(Get(result, kSecValueData), nullptr);
        return;
    case kValueDict:
        // Ends the check here when the result is no dictionary, since the comparisons below would
        // say little about a bare value.
        ASSERT_TRUE(IsA(result, CFDictionaryGetTypeID()));
        // Presence is compared with the flag, so both directions are tested. For "ref and
        // persistent" the data flag is false, and a secret in the dictionary would fail just as a
        // missing one does for "all four".
        EXPECT_EQ(Get(result, kSecValueData) != nullptr, c.data);
        if (c.data) {
            EXPECT_EQ(DataText(Get(result, kSecValueData)), "s3cret");
        }
        EXPECT_EQ(Get(result, kSecAttrAccount) != nullptr, c.attributes);
        // IsA is false for null, so this one line wants a real item reference when it was asked
        // for and none when it was not.
        EXPECT_EQ(IsA(Get(result, kSecValueRef), SecKeychainItemGetTypeID()), c.ref);
        EXPECT_EQ(IsA(Get(result, kSecValuePersistentRef), CFDataGetTypeID()), c.persistent);
        return;
    }
}

TEST_F(SecItemCalls, EachReturnFormForOneMatch) {
    AddGeneric("alice", "mail");
    for (const ReturnCase &c : kReturnCases) {
        SCOPED_TRACE(c.name);
        Ref query = ServiceQuery("mail");
        // A key whose flag is false is left out and not set to kCFBooleanFalse; the false value
        // has a test of its own below.
        if (c.data) Set(query, kSecReturnData, kCFBooleanTrue);
        if (c.attributes) Set(query, kSecReturnAttributes, kCFBooleanTrue);
        if (c.ref) Set(query, kSecReturnRef, kCFBooleanTrue);
        if (c.persistent) Set(query, kSecReturnPersistentRef, kCFBooleanTrue);
        Ref result;
        ASSERT_EQ(Match(query, &result), errSecSuccess);
        ExpectShape(c, result.get());
    }
}

TEST_F(SecItemCalls, AReturnKeySetToFalseIsNotAsked) {
    AddGeneric("alice", "mail");
    // If the false key counted as a request, two requests would be in force and the dictionary
    // would carry kSecValueData. The attribute request is there so that a dictionary comes back in
    // which the lack of data can be seen.
    Ref query = ServiceQuery("mail", { { kSecReturnData, kCFBooleanFalse },
                                       { kSecReturnAttributes, kCFBooleanTrue } });
    Ref result;
    ASSERT_EQ(Match(query, &result), errSecSuccess);
    EXPECT_EQ(Text(Get(result.get(), kSecAttrAccount)), "alice");
    EXPECT_EQ(Get(result.get(), kSecValueData), nullptr);
}

/*
** A return key asks when CFEqual(kCFBooleanTrue, value) (Security-57740 SecItem.cpp): in a
** 32-bit process (the i386 build) only kCFBooleanTrue; in a 64-bit one (the native build) a
** small CFNumber 1 too, as it is a tagged number equal to kCFBooleanTrue there (CF-855). A
** text never asks.
*/
TEST_F(SecItemCalls, AReturnKeyAsksWhenItsValueEqualsTrue) {
    AddGeneric("alice", "mail");
    constexpr bool lp64 = sizeof(void *) == 8;
    // A 32-bit number on purpose, where Num would make a 64-bit one. The holder must last through
    // the loop, which recognises this case by comparing pointers with it.
    int32_t oneValue = 1;
    Ref one(CFNumberCreate(nullptr, kCFNumberSInt32Type, &oneValue)), yes = Str("yes");
    Ref asData = ServiceQuery("mail", { { kSecReturnData, one.get() } });
    Ref data;
    ASSERT_EQ(Match(asData, &data), errSecSuccess);
    // If the number does not ask, the query holds no request and the bare item reference comes
    // back, which is what the 32-bit branch below expects.
    EXPECT_EQ(IsA(data.get(), CFDataGetTypeID()), lp64) << "a CFNumber 1 asks for the data in 64-bit processes";
    if (lp64) EXPECT_EQ(DataText(data.get()), "s3cret");
    else EXPECT_TRUE(IsA(data.get(), SecKeychainItemGetTypeID()));
    for (CFTypeRef value : { one.get(), yes.get(), static_cast<CFTypeRef>(kCFBooleanFalse) }) {
        SCOPED_TRACE(CFGetTypeID(value));
        // Of the three values only the number can ask, and only in a 64-bit process; the text and
        // the false value must leave the result a plain reference.
        const bool asks = lp64 && value == one.get();
        // Both keys carry the same value, so they ask together or not at all: a dictionary in the
        // first case, the item reference in the second.
        Ref query = ServiceQuery("mail", { { kSecReturnAttributes, value }, { kSecReturnData, value } });
        Ref result;
        ASSERT_EQ(Match(query, &result), errSecSuccess);
        EXPECT_EQ(IsA(result.get(), SecKeychainItemGetTypeID()), !asks) << "no request: the reference";
        // The part below expects an add to hand back a reference. A value that asks would make it
        // hand back attributes instead, so that value stops here.
        if (asks) continue;
        Ref add = Dict({ { kSecClass, kSecClassGenericPassword }, { kSecReturnAttributes, value } });
        ASSERT_EQ(SecItemAdd(add.as<CFDictionaryRef>(), result.out()), errSecSuccess);
        EXPECT_TRUE(IsA(result.get(), SecKeychainItemGetTypeID()));
        // The item added above has neither account nor service. It must go before the next value
        // adds the same one, or that add would be a duplicate.
        ASSERT_EQ(SecItemDelete(Dict({ { kSecValueRef, result.get() } }).as<CFDictionaryRef>()), errSecSuccess);
    }
}

/* Security-57740: kSecUseKeychain must be a keychain reference and kSecMatchSearchList an
** array of them; anything else (kCFNull too) gives -50. */
TEST_F(SecItemCalls, UseKeychainAndSearchListAreTypeChecked) {
    AddGeneric("alice", "mail");
    Ref text = Str("a.keychain");
    // CFArrayCreate takes a plain C array of pointers and, with the CFType callbacks, retains the
    // members, so this local array is needed only for the call.
    const void *texts[] = { text.get() };
    Ref strings(CFArrayCreate(nullptr, texts, 1, &kCFTypeArrayCallBacks));
    // The three values fail in different ways: a text is neither a keychain nor a list, kCFNull is
    // an object of no use to either key, and the array is a proper list with a member of the wrong
    // type.
    for (CFTypeRef value : { text.get(), static_cast<CFTypeRef>(kCFNull), strings.get() }) {
        SCOPED_TRACE(CFGetTypeID(value));
        Ref add = Dict({ { kSecClass, kSecClassGenericPassword }, { kSecUseKeychain, value } });
        EXPECT_EQ(SecItemAdd(add.as<CFDictionaryRef>(), nullptr), errSecParam);
        Ref result;
        EXPECT_EQ(Match(ServiceQuery("mail", { { kSecMatchSearchList, value } }), &result), errSecParam);
    }
    // The same object is accepted under kSecUseKeychain, so this shows that the list key wants an
    // array even for one keychain.
    Ref result;
    EXPECT_EQ(Match(ServiceQuery("mail", { { kSecMatchSearchList, keychain_ } }), &result), errSecParam)
        << "a keychain alone is no list";
}

TEST_F(SecItemCalls, PersistentReferenceLeadsBackToTheItem) {
    AddGeneric("alice", "mail");
    Ref query = ServiceQuery("mail", { { kSecReturnPersistentRef, kCFBooleanTrue } });
    Ref persistent, byRef;
    ASSERT_EQ(Match(query, &persistent), errSecSuccess);
    // The copy call hands out an owned reference, which is released at once because its success is
    // the point. The dictionary query below then follows the same persistent reference a second
    // way.
    SecKeychainItemRef item = nullptr;
    ASSERT_EQ(SecKeychainItemCopyFromPersistentReference(persistent.as<CFDataRef>(), &item), errSecSuccess);
    CFRelease(item);
    Ref byPersistent = Dict({ { kSecClass, kSecClassGenericPassword }, { kSecValuePersistentRef, persistent.get() },
                              { kSecReturnData, kCFBooleanTrue } });
    ASSERT_EQ(Match(byPersistent, &byRef), errSecSuccess);
    EXPECT_EQ(DataText(byRef.get()), "s3cret");
}

// Each row sets the limit from the constant or from the number, or not at all. Because 0 means
// "none" here, a real limit of zero cannot be a row; it is tested with the data limits and the bad
// queries.
struct LimitCase {
    const char        *name;
    const CFStringRef *limit;       // kSecMatchLimitOne or All; null: `number` or no limit
    long long          number;      // 0: none
    CFIndex            arrayCount;  // -1: a single value
};

// Three items are stored. A limit of 1 behaves like kSecMatchLimitOne and gives a bare value, 2
// gives an array of two, and 10 gives an array of the three there are, with no padding and no
// error.
const LimitCase kLimitCases[] = {
    { "default",   nullptr,            0, -1 },
    { "limit one", &kSecMatchLimitOne, 0, -1 },
    { "limit all", &kSecMatchLimitAll, 0,  3 },
    { "number 1",  nullptr,            1, -1 },
    { "number 2",  nullptr,            2,  2 },
    { "number 10", nullptr,           10,  3 },
};

TEST_F(SecItemCalls, MatchLimitChoosesASingleValueOrAnArray) {
    // Different accounts give the three items different primary keys; the same account and service
    // twice would be refused as a duplicate.
    for (const char *account : { "a1", "a2", "a3" }) AddGeneric(account, "mail");
    for (const LimitCase &c : kLimitCases) {
        SCOPED_TRACE(c.name);
        Ref query = ServiceQuery("mail", { { kSecReturnAttributes, kCFBooleanTrue } });
        Ref number = Num(c.number);
        if (c.limit) Set(query, kSecMatchLimit, *c.limit);
        if (c.number) Set(query, kSecMatchLimit, number.get());
        Ref result;
        ASSERT_EQ(Match(query, &result), errSecSuccess);
        if (c.arrayCount < 0) {
            EXPECT_TRUE(IsA(result.get(), CFDictionaryGetTypeID()));
        } else {
            // The assertion comes before the loop because At does not check its index.
            ASSERT_EQ(Count(result.get()), c.arrayCount);
            for (CFIndex i = 0; i < c.arrayCount; ++i)
                EXPECT_EQ(Text(Get(At(result.get(), i), kSecAttrService)), "mail");
        }
    }
}

/* Items listed together whose attributes repeat or differ only slightly each keep their own. */
TEST_F(SecItemCalls, ListedItemsEachKeepTheirOwnAttributes) {
    // Several accounts begin alike and their lengths differ, so an attribute that took the bytes
    // or the length of a neighbouring item would show: "abc" listed as "ab", for example, would
    // leave "ab" twice and "abc" missing.
    const std::vector<std::string> accounts = { "ab", "abc", "abd", "b", "ab-longer-than-the-rest" };
    for (const std::string &account : accounts) AddGeneric(account.c_str(), "mail");
    Ref query = ServiceQuery("mail", { { kSecReturnAttributes, kCFBooleanTrue }, { kSecMatchLimit, kSecMatchLimitAll } });
    Ref result;
    ASSERT_EQ(Match(query, &result), errSecSuccess);
    ASSERT_EQ(Count(result.get()), static_cast<CFIndex>(accounts.size()));
    std::vector<std::string> listed;
    for (CFIndex i = 0; i < Count(result.get()); ++i) {
        listed.push_back(Text(Get(At(result.get(), i), kSecAttrAccount)));
        EXPECT_EQ(Text(Get(At(result.get(), i), kSecAttrService)), "mail");
        // No label was given, so it takes the text of the service.
        EXPECT_EQ(Text(Get(At(result.get(), i), kSecAttrLabel)), "mail");
    }
    // Both lists are sorted, so the order of the matches does not matter here, while a missing or
    // repeated account still makes them differ.
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> expected = accounts;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
}

TEST_F(SecItemCalls, ALimitTextItDoesNotKnowMeansOne) {
    // Two items are needed: with a single one, a text wrongly taken as "all" or as a number could
    // not be told from a limit of one by the number of matches.
    for (const char *account : { "a1", "a2" }) AddGeneric(account, "mail");
    // A text that looks like a number is not read as one: "2" gives one bare reference, not an
    // array of two.
    for (const char *text : { "many", "2", "" }) {
        SCOPED_TRACE(text);
        Ref limit = Str(text);
        Ref result;
        ASSERT_EQ(Match(ServiceQuery("mail", { { kSecMatchLimit, limit.get() } }), &result), errSecSuccess);
        EXPECT_TRUE(IsA(result.get(), SecKeychainItemGetTypeID())) << "one bare value, not an array";
    }
}

/* Data comes with a numeric limit (an array of secrets); only kSecMatchLimitAll refuses it. */
TEST_F(SecItemCalls, DataComesWithANumericLimitButNotWithLimitAll) {
    for (const char *account : { "a1", "a2", "a3" }) AddGeneric(account, "mail");
    // The table below holds borrowed pointers, so these holders must live as long as it does.
    Ref two = Num(2), five = Num(5), one = Num(1), zero = Num(0);
    // In the last column -1 means one bare secret, 0 means no result, and another number is the
    // length of the array. A limit of 5 over three items gives 3.
    const struct { const char *name; CFTypeRef limit; OSStatus status; CFIndex secrets; } cases[] = {
        { "limit one",  kSecMatchLimitOne, errSecSuccess,      -1 },
        { "number 1",   one.get(),         errSecSuccess,      -1 },
        { "number 2",   two.get(),         errSecSuccess,       2 },
        { "number 5",   five.get(),        errSecSuccess,       3 },
        { "limit all",  kSecMatchLimitAll, errSecParam,         0 },
        { "number 0",   zero.get(),        errSecItemNotFound,  0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The data key stays the same in each row, so the differing statuses come from the limit.
        // Two or more secrets may be asked for by number, but not through kSecMatchLimitAll.
        Ref query = ServiceQuery("mail", { { kSecMatchLimit, c.limit }, { kSecReturnData, kCFBooleanTrue } });
        Ref result;
        EXPECT_EQ(Match(query, &result), c.status);
        if (c.secrets < 0) {
            EXPECT_EQ(DataText(result.get()), "s3cret");
        } else if (c.secrets == 0) {
            EXPECT_EQ(result.get(), nullptr);
        } else {
            ASSERT_EQ(Count(result.get()), c.secrets);
            for (CFIndex i = 0; i < c.secrets; ++i) EXPECT_EQ(DataText(At(result.get(), i)), "s3cret");
        }
    }
}

TEST_F(SecItemCalls, APersistentReferenceNeedsNoClass) {
    AddGeneric("alice", "mail");
    Ref persistent;
    ASSERT_EQ(Match(ServiceQuery("mail", { { kSecReturnPersistentRef, kCFBooleanTrue } }), &persistent), errSecSuccess);
    // The persistent reference names the item, so kSecClass can be left out; the attributes that
    // come back still tell the class.
    Ref query = Dict({ { kSecValuePersistentRef, persistent.get() }, { kSecReturnAttributes, kCFBooleanTrue } });
    Ref found;
    ASSERT_EQ(Match(query, &found), errSecSuccess);
    EXPECT_EQ(Text(Get(found.get(), kSecAttrAccount)), "alice");
    EXPECT_TRUE(CFEqual(Get(found.get(), kSecClass), kSecClassGenericPassword));

    Ref stray = Bytes("not a reference"), text = Str("not data");
    Ref result;
    // Data of the right type that leads to no item is "not found", while the next line's value of
    // the wrong type is a parameter error. Callers can thus tell a stale reference from a misuse.
    EXPECT_EQ(Match(Dict({ { kSecValuePersistentRef, stray.get() } }), &result), errSecItemNotFound);
    EXPECT_EQ(Match(Dict({ { kSecValuePersistentRef, text.get() } }), &result), errSecParam);
    ASSERT_EQ(SecItemDelete(Dict({ { kSecValuePersistentRef, persistent.get() } }).as<CFDictionaryRef>()),
              errSecSuccess);
    EXPECT_EQ(CountService("mail"), 0);
}

TEST_F(SecItemCalls, ArrayOfReferencesWithoutReturnKeys) {
    AddGeneric("a1", "mail");
    AddGeneric("a2", "mail");
    // The limit decides between one value and an array, and the return keys decide what the
    // elements are; with none of those keys they are item references.
    Ref query = ServiceQuery("mail", { { kSecMatchLimit, kSecMatchLimitAll } });
    Ref result;
    ASSERT_EQ(Match(query, &result), errSecSuccess);
    ASSERT_EQ(Count(result.get()), 2);
    EXPECT_TRUE(IsA(At(result.get(), 0), SecKeychainItemGetTypeID()));
    EXPECT_TRUE(IsA(At(result.get(), 1), SecKeychainItemGetTypeID()));
}

// The query is made by a function and not stored ready in the table, so its CF objects are created
// and released while the test runs. Objects held by a static table would outlive it.
struct BadQueryCase {
    const char *name;
    OSStatus    status;
    Ref (*make)();
};

// A malformed query gives errSecParam, and a well-formed one with nothing to find gives
// errSecItemNotFound. A limit of zero is of the second kind, a negative number or a Boolean of the
// first. The certificate, key and identity classes are accepted in a search and find nothing here.
const BadQueryCase kBadQueryCases[] = {
    { "no class",           errSecParam,         [] { Ref s = Str("mail"); return Dict({ { kSecAttrService, s.get() } }); } },
    { "unknown class",      errSecParam,         [] { Ref c = Str("zzzz"); return Dict({ { kSecClass, c.get() } }); } },
    { "certificate class",  errSecItemNotFound,  [] { return Dict({ { kSecClass, kSecClassCertificate } }); } },
    { "key class",          errSecItemNotFound,  [] { return Dict({ { kSecClass, kSecClassKey } }); } },
    { "identity class",     errSecItemNotFound,  [] { return Dict({ { kSecClass, kSecClassIdentity } }); } },
    { "limit zero",         errSecItemNotFound,  [] { Ref n = Num(0); return Dict({ { kSecClass, kSecClassGenericPassword }, { kSecMatchLimit, n.get() } }); } },
    { "limit negative",     errSecParam,         [] { Ref n = Num(-3); return Dict({ { kSecClass, kSecClassGenericPassword }, { kSecMatchLimit, n.get() } }); } },
    { "limit a Boolean",    errSecParam,         [] { return Dict({ { kSecClass, kSecClassGenericPassword }, { kSecMatchLimit, kCFBooleanTrue } }); } },
    { "account a number",   errSecParam,         [] { Ref n = Num(7); return Dict({ { kSecClass, kSecClassGenericPassword }, { kSecAttrAccount, n.get() } }); } },
    { "service as data",    errSecParam,         [] { Ref d = Bytes("mail"); return Dict({ { kSecClass, kSecClassGenericPassword }, { kSecAttrService, d.get() } }); } },
    { "access not SecAccess", errSecParam,       [] { Ref t = Str("acl"); return Dict({ { kSecClass, kSecClassGenericPassword }, { kSecAttrAccess, t.get() } }); } },
    { "item list one item", errSecParam,         [] { Ref d = Bytes("ref"); return Dict({ { kSecClass, kSecClassGenericPassword }, { kSecMatchItemList, d.get() } }); } },
    { "value ref a text",   errSecParam,         [] { Ref t = Str("item"); return Dict({ { kSecValueRef, t.get() } }); } },
    { "search list a text", errSecParam,         [] { Ref t = Str("login"); return Dict({ { kSecClass, kSecClassGenericPassword }, { kSecMatchSearchList, t.get() } }); } },
    { "no match",           errSecItemNotFound,  [] { Ref s = Str("nothing here"); return Dict({ { kSecClass, kSecClassGenericPassword }, { kSecAttrService, s.get() } }); } },
};

TEST_F(SecItemCalls, BadQueriesGiveTheirStatusAndNoResult) {
    // One item is stored so that "limit zero" has something it could have found, and so that the
    // deletes in the loop have something they could wrongly remove.
    AddGeneric("alice", "mail");
    for (const BadQueryCase &c : kBadQueryCases) {
        SCOPED_TRACE(c.name);
        Ref query = c.make();
        CFTypeRef result = kCFNull;  // must come back null
        EXPECT_EQ(SecItemCopyMatching(query.as<CFDictionaryRef>(), &result), c.status);
        EXPECT_EQ(result, nullptr);
        // A delete must read the query by the same rules as a find, so each row expects the same
        // status from both.
        EXPECT_EQ(SecItemDelete(query.as<CFDictionaryRef>()), c.status);
    }
    EXPECT_EQ(SecItemCopyMatching(nullptr, nullptr), errSecParam);
    // The cast passes an object that is not a dictionary; the call has to notice the type before
    // it looks up a key.
    EXPECT_EQ(SecItemCopyMatching(reinterpret_cast<CFDictionaryRef>(kCFBooleanTrue), nullptr), errSecParam);
    EXPECT_EQ(CountService("mail"), 1) << "a bad query must not lose what is stored";
}

/* ---------------------------------------------------------- attribute values ---- */

TEST_F(SecItemCalls, InternetAttributesComeBackAsTheirCFTypes) {
    Ref server = Str("example.com"), account = Str("bob"), path = Str("/login"), port = Num(8443);
    Ref comment = Str("caf\xC3\xA9"), creator = Num(0x41424344), secret = Bytes("pw");
    // Seconds from the Core Foundation reference date. The value is given so that the end of the
    // test can show that the add did not keep it.
    Ref created(CFDateCreate(nullptr, 123456789.0));
    Ref attrs = Dict({ { kSecClass, kSecClassInternetPassword }, { kSecAttrServer, server.get() },
                       { kSecAttrAccount, account.get() }, { kSecAttrPath, path.get() },
                       { kSecAttrPort, port.get() }, { kSecAttrProtocol, kSecAttrProtocolHTTPS },
                       { kSecAttrAuthenticationType, kSecAttrAuthenticationTypeHTMLForm },
                       { kSecAttrComment, comment.get() }, { kSecAttrCreator, creator.get() },
                       { kSecAttrIsInvisible, kCFBooleanTrue }, { kSecAttrCreationDate, created.get() },
                       { kSecValueData, secret.get() } });
    ASSERT_EQ(SecItemAdd(attrs.as<CFDictionaryRef>(), nullptr), errSecSuccess);

    Ref query = Dict({ { kSecClass, kSecClassInternetPassword }, { kSecAttrServer, server.get() },
                       { kSecReturnAttributes, kCFBooleanTrue } });
    Ref found;
    ASSERT_EQ(Match(query, &found), errSecSuccess);
    CFTypeRef r = found.get();
    // The checks below follow the conversion out of the store: texts as CFString, the port and
    // creator as CFNumber, the protocol and authentication type as values equal to their
    // constants, flags as CFBoolean and dates as CFDate.
    EXPECT_EQ(Text(Get(r, kSecAttrServer)), "example.com");
    EXPECT_EQ(Text(Get(r, kSecAttrLabel)), "example.com") << "the label defaults to the server";
    EXPECT_EQ(Text(Get(r, kSecAttrPath)), "/login");
    EXPECT_EQ(Text(Get(r, kSecAttrComment)), "caf\xC3\xA9");
    EXPECT_EQ(NumberValue(Get(r, kSecAttrPort)), 8443);
    EXPECT_EQ(NumberValue(Get(r, kSecAttrCreator)), 0x41424344);
    EXPECT_TRUE(CFEqual(Get(r, kSecAttrProtocol), kSecAttrProtocolHTTPS));
    EXPECT_TRUE(CFEqual(Get(r, kSecAttrAuthenticationType), kSecAttrAuthenticationTypeHTMLForm));
    // Comparing pointers is enough, since there is a single kCFBooleanTrue object.
    EXPECT_EQ(Get(r, kSecAttrIsInvisible), kCFBooleanTrue);
    // The types are asserted before the casts below, which would otherwise read a date from null
    // or from another kind of object.
    ASSERT_TRUE(IsA(Get(r, kSecAttrCreationDate), CFDateGetTypeID()));
    ASSERT_TRUE(IsA(Get(r, kSecAttrModificationDate), CFDateGetTypeID()));
    EXPECT_NE(CFDateGetAbsoluteTime(static_cast<CFDateRef>(Get(r, kSecAttrCreationDate))), 123456789.0)
        << "Security-57740: an add sets the dates, replacing those given";
    // Both dates are set by the same add, so they are equal until something changes the item.
    EXPECT_TRUE(CFEqual(Get(r, kSecAttrCreationDate), Get(r, kSecAttrModificationDate)));
}

TEST_F(SecItemCalls, GenericAttributesComeBackAsTheirCFTypes) {
    // The length of 3 has to be given: made from the literal alone, the string would end at its
    // first byte, which is zero, and be empty.
    Ref service = Str("backup"), description = Str("nightly"), generic = Bytes(std::string("\0\1\2", 3));
    Ref type = Str("abcd");
    Ref attrs = Dict({ { kSecClass, kSecClassGenericPassword }, { kSecAttrService, service.get() },
                       { kSecAttrDescription, description.get() },
                       { kSecAttrGeneric, generic.get() }, { kSecAttrType, type.get() },
                       { kSecAttrIsNegative, kCFBooleanTrue } });
    ASSERT_EQ(SecItemAdd(attrs.as<CFDictionaryRef>(), nullptr), errSecSuccess);
    Ref found;
    ASSERT_EQ(Match(ServiceQuery("backup", { { kSecReturnAttributes, kCFBooleanTrue } }), &found), errSecSuccess);
    CFTypeRef r = found.get();
    EXPECT_EQ(Text(Get(r, kSecAttrDescription)), "nightly");
    EXPECT_EQ(Text(Get(r, kSecAttrLabel)), "backup") << "the label defaults to the service";
    EXPECT_EQ(DataText(Get(r, kSecAttrGeneric)), std::string("\0\1\2", 3));
    // The first character takes the highest byte: a, b, c and d are 0x61, 0x62, 0x63 and 0x64,
    // which together make 0x61626364. What went in as a text comes back as a number.
    EXPECT_EQ(NumberValue(Get(r, kSecAttrType)), 0x61626364) << "a four-character code given as text";
    EXPECT_EQ(Get(r, kSecAttrIsNegative), kCFBooleanTrue);
    EXPECT_EQ(Get(r, kSecAttrServer), nullptr) << "an internet attribute is no part of a generic item";
}

/* Text bytes that are not UTF-8 (stored through the classic calls) are kCFNull in a generic
** password's attributes and absent from an internet password's. */
TEST_F(SecItemCalls, TextThatIsNotUTF8IsNullForGenericAndAbsentForInternet) {
    // The bytes 0xFF and 0xFE do not occur in UTF-8. The dictionary calls take a CFString, so such
    // bytes enter through the classic calls, which take a pointer and a length.
    const char notText[] = "\xFF\xFE";
    ASSERT_EQ(SecKeychainAddGenericPassword(keychain_, 6, "backup", 2, notText, 2, "pw", nullptr), errSecSuccess);
    ASSERT_EQ(SecKeychainAddInternetPassword(keychain_, 11, "example.com", 0, nullptr, 2, notText, 0, nullptr, 443,
                                             kSecProtocolTypeHTTPS, kSecAuthenticationTypeDefault, 2, "pw", nullptr),
              errSecSuccess);
    // The expected account is compared by pointer. kCFNull is a single object that stands for
    // "present but not readable as text", and nullptr means that the key is absent.
    const struct { CFStringRef itemClass; CFTypeRef account; } cases[] = {
        { kSecClassGenericPassword,  kCFNull },
        { kSecClassInternetPassword, nullptr },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(Text(c.itemClass));
        Ref found;
        // Each class holds one item, so the class alone is enough to find it.
        ASSERT_EQ(Match(Dict({ { kSecClass, c.itemClass }, { kSecReturnAttributes, kCFBooleanTrue } }), &found),
                  errSecSuccess);
        EXPECT_EQ(Get(found.get(), kSecAttrAccount), c.account);
        EXPECT_TRUE(Get(found.get(), kSecAttrCreationDate) != nullptr) << "the other attributes are there";
    }
}

TEST_F(SecItemCalls, TextsOfLengthZeroAreLeftOutOfReturnedAttributes) {
    // The empty text is given both for the comment and for the generic attribute. The generic one
    // is kept as data, which is why a text is accepted there and why it comes back under other
    // rules.
    Ref account = Str("alice"), empty = Str("");
    Ref attrs = Dict({ { kSecClass, kSecClassGenericPassword }, { kSecAttrAccount, account.get() },
                       { kSecAttrComment, empty.get() }, { kSecAttrGeneric, empty.get() } });
    ASSERT_EQ(SecItemAdd(attrs.as<CFDictionaryRef>(), nullptr), errSecSuccess);
    Ref found;
    ASSERT_EQ(Match(Dict({ { kSecClass, kSecClassGenericPassword }, { kSecAttrAccount, account.get() },
                           { kSecReturnAttributes, kCFBooleanTrue } }),
                    &found),
              errSecSuccess);
    EXPECT_EQ(Text(Get(found.get(), kSecAttrAccount)), "alice");
    // The keys lack a value for different reasons: no service was given, the comment was given
    // empty, and the label has no service text to take as its default. The outcome is the same for
    // the three.
    for (CFStringRef key : { kSecAttrService, kSecAttrComment, kSecAttrLabel })
        EXPECT_EQ(Get(found.get(), key), nullptr) << Text(key);
    EXPECT_EQ(DataText(Get(found.get(), kSecAttrGeneric)), "") << "data of length 0 is still given";
}

TEST_F(SecItemCalls, APortIsWrittenAs16BitsFromANumberOrDigits) {
    // The bits of -15536 read without a sign are -15536 + 65536 = 50000, a port that a signed
    // 16-bit number cannot hold as such.
    const SInt16 signedPort = -15536;   /* 50000 in the bits of a signed 16-bit number */
    Ref asShort(CFNumberCreate(nullptr, kCFNumberSInt16Type, &signedPort));
    Ref digits = Str("443"), plain = Num(8080), notDigits = Str("44x"), none = Str(""), tooLow = Num(-40000);
    Ref tooHigh = Num(70000), highDigits = Str("70000");
    // A stored value of -1 means that the add is refused. The others are kept modulo 65536: -40000
    // + 65536 = 25536 and 70000 - 65536 = 4464. Digits in a text go the same way, but an empty
    // text or one other character makes it a parameter error.
    const struct { const char *name; CFTypeRef port; long long stored; } cases[] = {
        { "number",            plain.get(),      8080  },
        { "digits",            digits.get(),     443   },
        { "signed 16-bit",     asShort.get(),    50000 },
        { "not only digits",   notDigits.get(),  -1    },
        { "no digits",         none.get(),       -1    },
        { "below 16 bits",     tooLow.get(),     25536 },   /* written as 16 bits, as on a Mac */
        { "above 16 bits",     tooHigh.get(),    4464  },
        { "digits above",      highDigits.get(), 4464  },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The row's name serves as the server, which keeps the items apart; two rows store the
        // same port, 4464.
        Ref server = Str(c.name);
        Ref attrs = Dict({ { kSecClass, kSecClassInternetPassword }, { kSecAttrServer, server.get() },
                           { kSecAttrPort, c.port } });
        ASSERT_EQ(SecItemAdd(attrs.as<CFDictionaryRef>(), nullptr), c.stored < 0 ? errSecParam : errSecSuccess);
        if (c.stored < 0) continue;
        Ref found;
        // The query passes the port as it was given, so it must be cut to 16 bits just as the add
        // did: asking for 70000 finds the item stored with 4464.
        Ref query = Dict({ { kSecClass, kSecClassInternetPassword }, { kSecAttrServer, server.get() },
                           { kSecAttrPort, c.port }, { kSecReturnAttributes, kCFBooleanTrue } });
        ASSERT_EQ(Match(query, &found), errSecSuccess) << "the same value finds it";
        EXPECT_EQ(NumberValue(Get(found.get(), kSecAttrPort)), c.stored);
    }
}

/* The bytes of one attribute of item as stored. */
std::string StoredBytes(SecKeychainItemRef item, SecItemAttr tag) {
    // The tag says what is wanted; the call fills in the length and the data.
    SecKeychainAttribute attr = { tag, 0, nullptr };
    SecKeychainAttributeList list = { 1, &attr };
    if (SecKeychainItemCopyContent(item, nullptr, &list, nullptr, nullptr) != errSecSuccess) return "<none>";
    // Copied before the free below, which ends the life of attr.data. The length is explicit
    // because a stored code may hold zero bytes.
    std::string bytes(static_cast<const char *>(attr.data), attr.length);
    SecKeychainItemFreeContent(&list, nullptr);
    return bytes;
}

TEST_F(SecItemCalls, AuthenticationTypesAreStoredAsTheirCharacters) {
    const struct { SecAuthenticationType type; const char *text; } types[] = {
        { kSecAuthenticationTypeNTLM,      "ntlm" }, { kSecAuthenticationTypeMSN,        "msna" },
        { kSecAuthenticationTypeDPA,       "dpaa" }, { kSecAuthenticationTypeRPA,        "rpaa" },
        { kSecAuthenticationTypeHTTPBasic, "http" }, { kSecAuthenticationTypeHTTPDigest, "httd" },
        { kSecAuthenticationTypeHTMLForm,  "form" }, { kSecAuthenticationTypeDefault,    "dflt" },
    };
    // Reading the constant's memory from its lowest address gives the text in order. For the
    // default type the value 0x746C6664 lies in memory as 64 66 6C 74, which is "dflt".
    for (const auto &t : types) EXPECT_EQ(std::string(reinterpret_cast<const char *>(&t.type), 4), t.text);
    EXPECT_EQ(kSecAuthenticationTypeDefault, 0x746C6664u) << "byte-swapped on this little-endian machine";
    // A protocol code has its first character in the highest byte, so on a little-endian machine
    // its memory reads backwards: 'htps' lies there as "spth".
    EXPECT_EQ(kSecProtocolTypeHTTPS, SEC_FOUR_CHAR_CODE('h', 't', 'p', 's')) << "protocols are not";

    Item classic;
    Ref dictionary;
    // One item goes in through the classic call and one through the dictionary call, so that the
    // loop below can hold both to the same stored bytes.
    ASSERT_EQ(SecKeychainAddInternetPassword(keychain_, 7, "classic", 0, nullptr, 1, "a", 0, nullptr, 443,
                                             kSecProtocolTypeHTTPS, kSecAuthenticationTypeDefault, 1, "p",
                                             classic.out()),
              errSecSuccess);
    Ref server = Str("dictionary"), dflt = Str("dflt");
    Ref attrs = Dict({ { kSecClass, kSecClassInternetPassword }, { kSecAttrServer, server.get() },
                       { kSecAttrProtocol, kSecAttrProtocolHTTPS }, { kSecAttrAuthenticationType, dflt.get() },
                       { kSecReturnRef, kCFBooleanTrue } });
    ASSERT_EQ(SecItemAdd(attrs.as<CFDictionaryRef>(), dictionary.out()), errSecSuccess);
    // The expected protocol bytes are taken from the constant's memory and not from the text
    // "htps", because the two differ on a little-endian machine.
    const UInt32 https = kSecProtocolTypeHTTPS;
    for (SecKeychainItemRef item : { classic.get(), dictionary.as<SecKeychainItemRef>() }) {
        EXPECT_EQ(StoredBytes(item, kSecAuthenticationTypeItemAttr), "dflt");
        EXPECT_EQ(StoredBytes(item, kSecProtocolItemAttr), std::string(reinterpret_cast<const char *>(&https), 4));
    }

    // The classic search is handed the four characters as raw bytes, so it finds the items only if
    // they are stored in this order. The cast is needed because the structure's data field is not
    // const.
    SecKeychainAttribute byBytes = { kSecAuthenticationTypeItemAttr, 4, const_cast<char *>("dflt") };
    SecKeychainAttributeList list = { 1, &byBytes };
    CFOwner<SecKeychainSearchRef> search;
    ASSERT_EQ(SecKeychainSearchCreateFromAttributes(keychain_, kSecInternetPasswordItemClass, &list, search.out()),
              errSecSuccess);
    std::vector<std::string> servers;
    // The loop ends at the first status other than success, which is how the end of the matches
    // shows itself.
    for (Item next; SecKeychainSearchCopyNext(search.get(), next.out()) == errSecSuccess;)
        servers.push_back(StoredBytes(next.get(), kSecServerItemAttr));
    EXPECT_EQ(servers, (std::vector<std::string>{ "classic", "dictionary" })) << "the classic search by its bytes";

    Ref found;
    Ref query = Dict({ { kSecClass, kSecClassInternetPassword }, { kSecAttrServer, Str("classic").get() },
                       { kSecReturnAttributes, kCFBooleanTrue } });
    ASSERT_EQ(Match(query, &found), errSecSuccess);
    // Although the two codes are stored in opposite byte orders, both come back from the
    // dictionary call as readable text.
    EXPECT_EQ(Text(Get(found.get(), kSecAttrAuthenticationType)), "dflt");
    EXPECT_EQ(Text(Get(found.get(), kSecAttrProtocol)), "htps");
}

/*
** A protocol text that is no protocol constant is stored as 0 (any); the attributes carry
** kSecAttrProtocol and kSecAttrAuthenticationType only for codes that have a constant.
*/
TEST_F(SecItemCalls, ProtocolsAndAuthenticationTypesWithoutAConstant) {
    // One text has the length of a code and one does not; they must be treated alike, as having no
    // constant is what counts.
    Ref unknown = Str("zzzz"), longer = Str("gopher"), server = Str("unknown.example");
    for (CFTypeRef protocol : { unknown.get(), longer.get() }) {
        SCOPED_TRACE(Text(protocol));
        Ref item;
        Ref attrs = Dict({ { kSecClass, kSecClassInternetPassword }, { kSecAttrServer, server.get() },
                           { kSecAttrProtocol, protocol }, { kSecReturnRef, kCFBooleanTrue } });
        ASSERT_EQ(SecItemAdd(attrs.as<CFDictionaryRef>(), item.out()), errSecSuccess);
        // Four zero bytes: the add succeeds, but the given text is not kept.
        EXPECT_EQ(StoredBytes(item.as<SecKeychainItemRef>(), kSecProtocolItemAttr), std::string(4, '\0'));
        // Both turns add the same server with the same stored protocol, so the first item must be
        // gone before the second is added.
        ASSERT_EQ(SecItemDelete(Dict({ { kSecValueRef, item.get() } }).as<CFDictionaryRef>()), errSecSuccess);
    }
    // The casts are needed because these codes are outside the enumerations. The classic call
    // stores them as they are, which gives an item whose codes the dictionary calls have no
    // constant for.
    const SecProtocolType unknownProtocol = static_cast<SecProtocolType>(SEC_FOUR_CHAR_CODE('x', 'y', 'z', 'w'));
    const SecAuthenticationType unknownAuth = static_cast<SecAuthenticationType>(SEC_FOUR_CHAR_CODE('w', 'z', 'y', 'x'));
    // The two flags are separate, so the rows show that one unknown code hides its own key and
    // leaves the other in place. Zero, meaning any, counts as having no constant.
    const struct { const char *name; SecProtocolType protocol; SecAuthenticationType auth; bool hasProtocol, hasAuth; } cases[] = {
        { "both known",        kSecProtocolTypeHTTPS, kSecAuthenticationTypeNTLM, true,  true  },
        { "unknown protocol",  unknownProtocol,       kSecAuthenticationTypeNTLM, false, true  },
        { "unknown auth type", kSecProtocolTypeFTP,   unknownAuth,                true,  false },
        { "both any",          kSecProtocolTypeAny,   kSecAuthenticationTypeAny,  false, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Item classic;
        // The length excludes the terminator; the row's name as the server lets the query below
        // find this item among those of the other rows.
        ASSERT_EQ(SecKeychainAddInternetPassword(keychain_, static_cast<UInt32>(std::strlen(c.name)), c.name, 0, nullptr,
                                                 1, "a", 0, nullptr, 80, c.protocol, c.auth, 1, "p", classic.out()),
                  errSecSuccess);
        Ref name = Str(c.name), found;
        ASSERT_EQ(Match(Dict({ { kSecClass, kSecClassInternetPassword }, { kSecAttrServer, name.get() },
                               { kSecReturnAttributes, kCFBooleanTrue } }),
                        &found),
                  errSecSuccess);
        EXPECT_EQ(Get(found.get(), kSecAttrProtocol) != nullptr, c.hasProtocol);
        EXPECT_EQ(Get(found.get(), kSecAttrAuthenticationType) != nullptr, c.hasAuth);
    }
}

// The value comes from a function for the same reason as in BadQueryCase: the objects live only
// while their row runs.
struct ValueMatchCase {
    const char *name;
    CFStringRef key;
    Ref (*value)();
    bool        matches;
};

// The constants are retained because a Ref gives up one reference at its end. Some rows ask about
// attributes the item was not given: an empty path matches a path that was not set, and false
// matches an invisible flag that was not set. Account texts differ when their case differs.
const ValueMatchCase kValueMatchCases[] = {
    { "same port",              kSecAttrPort,               [] { return Num(8443); },                                 true  },
    { "other port",             kSecAttrPort,               [] { return Num(80); },                                   false },
    { "same protocol",          kSecAttrProtocol,           [] { return Ref(CFRetain(kSecAttrProtocolHTTPS)); },      true  },
    { "protocol by its text",   kSecAttrProtocol,           [] { return Str("htps"); },                               true  },
    { "other protocol",         kSecAttrProtocol,           [] { return Ref(CFRetain(kSecAttrProtocolFTP)); },        false },
    { "same auth type",         kSecAttrAuthenticationType, [] { return Ref(CFRetain(kSecAttrAuthenticationTypeDefault)); }, true },
    { "other auth type",        kSecAttrAuthenticationType, [] { return Ref(CFRetain(kSecAttrAuthenticationTypeNTLM)); }, false },
    { "same account",           kSecAttrAccount,            [] { return Str("bob"); },                                true  },
    { "account differs in case", kSecAttrAccount,           [] { return Str("Bob"); },                                false },
    { "empty path (never set)", kSecAttrPath,               [] { return Str(""); },                                   true  },
    { "not invisible",          kSecAttrIsInvisible,        [] { return Ref(CFRetain(kCFBooleanFalse)); },            true  },
    { "invisible",              kSecAttrIsInvisible,        [] { return Ref(CFRetain(kCFBooleanTrue)); },             false },
};

TEST_F(SecItemCalls, AttributesMatchByValue) {
    Ref server = Str("example.com"), account = Str("bob"), port = Num(8443);
    Ref attrs = Dict({ { kSecClass, kSecClassInternetPassword }, { kSecAttrServer, server.get() },
                       { kSecAttrAccount, account.get() }, { kSecAttrPort, port.get() },
                       { kSecAttrProtocol, kSecAttrProtocolHTTPS },
                       { kSecAttrAuthenticationType, kSecAttrAuthenticationTypeDefault } });
    ASSERT_EQ(SecItemAdd(attrs.as<CFDictionaryRef>(), nullptr), errSecSuccess);
    for (const ValueMatchCase &c : kValueMatchCases) {
        SCOPED_TRACE(c.name);
        Ref value = c.value();
        // The server alone would find the item, so the second attribute decides the outcome of
        // each row.
        Ref query = Dict({ { kSecClass, kSecClassInternetPassword }, { kSecAttrServer, server.get() },
                           { c.key, value.get() } });
        Ref result;
        EXPECT_EQ(Match(query, &result), c.matches ? errSecSuccess : errSecItemNotFound);
    }
}

TEST_F(SecItemCalls, ClassicAndDictionaryCallsSeeTheSameInternetItem) {
    // The lengths count the characters without the terminator: 11 for the server, 3 for the
    // account, 4 for the path and 2 for the secret.
    ASSERT_EQ(SecKeychainAddInternetPassword(keychain_, 11, "example.org", 0, nullptr, 3, "eve", 4, "/app", 993,
                                             kSecProtocolTypeIMAPS, kSecAuthenticationTypeHTTPDigest, 2, "pw",
                                             nullptr),
              errSecSuccess);
    Ref server = Str("example.org"), port = Num(993);
    // Port, protocol and authentication type are criteria here and not just results, so values
    // stored by the classic call must compare equal to the CF constants and numbers.
    Ref query = Dict({ { kSecClass, kSecClassInternetPassword }, { kSecAttrServer, server.get() },
                       { kSecAttrPort, port.get() }, { kSecAttrProtocol, kSecAttrProtocolIMAPS },
                       { kSecAttrAuthenticationType, kSecAttrAuthenticationTypeHTTPDigest },
                       { kSecReturnAttributes, kCFBooleanTrue }, { kSecReturnData, kCFBooleanTrue } });
    Ref found;
    ASSERT_EQ(Match(query, &found), errSecSuccess);
    EXPECT_EQ(Text(Get(found.get(), kSecAttrAccount)), "eve");
    EXPECT_EQ(Text(Get(found.get(), kSecAttrPath)), "/app");
    EXPECT_TRUE(CFEqual(Get(found.get(), kSecAttrProtocol), kSecAttrProtocolIMAPS));
    EXPECT_TRUE(CFEqual(Get(found.get(), kSecAttrAuthenticationType), kSecAttrAuthenticationTypeHTTPDigest));
    EXPECT_EQ(DataText(Get(found.get(), kSecValueData)), "pw");

    Ref other = Str("other.org"), account = Str("mallory"), secret = Bytes("xyz"), port21 = Num(21);
    Ref attrs = Dict({ { kSecClass, kSecClassInternetPassword }, { kSecAttrServer, other.get() },
                       { kSecAttrAccount, account.get() }, { kSecAttrPort, port21.get() },
                       { kSecAttrProtocol, kSecAttrProtocolFTP },
                       { kSecAttrAuthenticationType, kSecAttrAuthenticationTypeDefault }, { kSecValueData, secret.get() } });
    ASSERT_EQ(SecItemAdd(attrs.as<CFDictionaryRef>(), nullptr), errSecSuccess);
    UInt32 length = 0;
    void *data = nullptr;
    // The other direction: stored by the dictionary call, found by the classic one. The null
    // keychain means the search list.
    ASSERT_EQ(SecKeychainFindInternetPassword(nullptr, 9, "other.org", 0, nullptr, 7, "mallory", 0, nullptr, 21,
                                              kSecProtocolTypeFTP, kSecAuthenticationTypeDefault, &length, &data,
                                              nullptr),
              errSecSuccess);
    // The data comes with its length and has to be read by it; it belongs to the test until the
    // free below.
    EXPECT_EQ(std::string(static_cast<const char *>(data), length), "xyz");
    SecKeychainItemFreeContent(nullptr, data);
}

/* ---------------------------------------------------------- keychains, items ---- */

TEST_F(SecItemCalls, AMissingKeychainHasNoMatchesAndAddsGoToTheDefault) {
    AddGeneric("alice", "mail");
    Keychain missing;
    // Opening succeeds although there is no such file: the reference names a path, and the missing
    // file matters only when the keychain is used.
    ASSERT_EQ(SecKeychainOpen(path("gone.keychain").c_str(), missing.out()), errSecSuccess);
    Ref result;
    const void *members[] = { missing.get() };
    Ref onlyMissing(CFArrayCreate(nullptr, members, 1, &kCFTypeArrayCallBacks));
    // Even though "alice" is in the default keychain, a list that holds just the missing one finds
    // nothing; the search does not fall back to the default as the add below does.
    EXPECT_EQ(Match(ServiceQuery("mail", { { kSecMatchSearchList, onlyMissing.get() } }), &result), errSecItemNotFound);
    AddGeneric("bob", "mail", "s3cret", missing.get());
    EXPECT_EQ(findGeneric(keychain_, "mail", "bob"), "s3cret") << "added to the default keychain";
}

TEST_F(SecItemCalls, KeychainAndSearchListChooseWhereToLook) {
    SecKeychainRef other = MakeKeychain("b");
    ASSERT_NE(other, nullptr);
    AddGeneric("in-a", "mail", "s3cret", keychain_);
    AddGeneric("in-b", "mail", "s3cret", other);
    const void *onlyA[] = { keychain_ }, *onlyB[] = { other };
    Ref listA(CFArrayCreate(nullptr, onlyA, 1, &kCFTypeArrayCallBacks));
    Ref listB(CFArrayCreate(nullptr, onlyB, 1, &kCFTypeArrayCallBacks));
    // The accounts are in the order of the search list, "a" before "b", and are compared in that
    // order. Naming keychain b through kSecUseKeychain does not narrow a find, so the last row
    // still expects both.
    struct { const char *name; CFStringRef key; CFTypeRef value; std::vector<std::string> accounts; } cases[] = {
        { "search list [a]",   kSecMatchSearchList, listA.get(), { "in-a" } },
        { "search list [b]",   kSecMatchSearchList, listB.get(), { "in-b" } },
        { "use keychain b",    kSecUseKeychain,     other,       { "in-a", "in-b" } },  /* for SecItemAdd only */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Ref query = ServiceQuery("mail", { { c.key, c.value }, { kSecMatchLimit, kSecMatchLimitAll },
                                           { kSecReturnAttributes, kCFBooleanTrue } });
        Ref result;
        ASSERT_EQ(Match(query, &result), errSecSuccess);
        std::vector<std::string> accounts;
        for (CFIndex i = 0; i < Count(result.get()); ++i) accounts.push_back(Text(Get(At(result.get(), i), kSecAttrAccount)));
        EXPECT_EQ(accounts, c.accounts);
    }
    EXPECT_EQ(CountService("mail"), 2) << "without a search list of its own the whole search list is searched";
}

/* kSecUseKeychain plays no part in a delete or an update: they act on the search list's matches. */
TEST_F(SecItemCalls, UpdateAndDeleteIgnoreUseKeychain) {
    SecKeychainRef other = MakeKeychain("b");
    ASSERT_NE(other, nullptr);
    // The same account and service may exist once in each keychain, as the primary key is unique
    // within a keychain. The differing secrets show which of the two items a call touched.
    AddGeneric("alice", "mail", "in a", keychain_);
    AddGeneric("alice", "mail", "in b", other);
    Ref secret = Bytes("changed");
    Ref changes = Dict({ { kSecValueData, secret.get() } });
    // There is no limit, so the query selects one item, the first in search list order, which is
    // the one in "a". If kSecUseKeychain counted, the item in "b" would change instead.
    Ref inB = ServiceQuery("mail", { { kSecUseKeychain, other } });
    ASSERT_EQ(SecItemUpdate(inB.as<CFDictionaryRef>(), changes.as<CFDictionaryRef>()), errSecSuccess);
    EXPECT_EQ(findGeneric(keychain_, "mail", "alice"), "changed") << "the search list's first match";
    EXPECT_EQ(findGeneric(other, "mail", "alice"), "in b");
    ASSERT_EQ(SecItemDelete(inB.as<CFDictionaryRef>()), errSecSuccess);
    // findGeneric answers with "status " and the number when it finds nothing, so a failed lookup
    // can be compared as a text like a secret.
    EXPECT_EQ(findGeneric(keychain_, "mail", "alice"), "status " + std::to_string(errSecItemNotFound));
    EXPECT_EQ(findGeneric(other, "mail", "alice"), "in b") << "the item in b is still there";
}

/* kSecMatchItemList filters the matches of a class search: a listed item must match too. */
TEST_F(SecItemCalls, MatchItemListFiltersASearch) {
    AddGeneric("a1", "mail");
    AddGeneric("a2", "mail");
    Ref a1 = Str("a1"), a2 = Str("a2");
    Ref item, persistent;
    ASSERT_EQ(Match(ServiceQuery("mail", { { kSecAttrAccount, a2.get() } }), &item), errSecSuccess);
    ASSERT_EQ(Match(ServiceQuery("mail", { { kSecAttrAccount, a2.get() }, { kSecReturnPersistentRef, kCFBooleanTrue } }),
                    &persistent),
              errSecSuccess);
    // A list may name its items by reference or by persistent reference; both forms of the same
    // item have to give the same matches.
    for (CFTypeRef member : { item.get(), persistent.get() }) {
        const void *members[] = { member };
        Ref list(CFArrayCreate(nullptr, members, 1, &kCFTypeArrayCallBacks));
        Ref query = ServiceQuery("mail", { { kSecMatchItemList, list.get() }, { kSecMatchLimit, kSecMatchLimitAll },
                                           { kSecReturnAttributes, kCFBooleanTrue } });
        Ref result;
        ASSERT_EQ(Match(query, &result), errSecSuccess);
        // The service alone has two matches, so a count of 1 shows that the list narrowed the
        // search.
        ASSERT_EQ(Count(result.get()), 1);
        EXPECT_EQ(Text(Get(At(result.get(), 0), kSecAttrAccount)), "a2");
        // The list holds a2 and the query asks for a1. No item satisfies both, so the answer is
        // "not found" and not one of the two.
        Ref conflicting = ServiceQuery("mail", { { kSecMatchItemList, list.get() }, { kSecAttrAccount, a1.get() } });
        EXPECT_EQ(Match(conflicting, &result), errSecItemNotFound) << "the listed item must also match";
        Ref noClass = Dict({ { kSecMatchItemList, list.get() } });
        EXPECT_EQ(Match(noClass, &result), errSecParam) << "a filter is no naming: the class is needed";
    }
}

/*
** kSecValueRef, kSecValuePersistentRef and kSecUseItemList name the items: no class is
** needed, the other attributes are no criteria and no keychain is searched.
*/
TEST_F(SecItemCalls, ValueRefPersistentRefAndUseItemListNameTheItems) {
    AddGeneric("a1", "mail");
    AddGeneric("a2", "news");
    Ref a1 = Str("a1"), a2 = Str("a2"), other = Str("other");
    Ref item1, item2, persistent2;
    ASSERT_EQ(Match(ServiceQuery("mail", { { kSecAttrAccount, a1.get() } }), &item1), errSecSuccess);
    ASSERT_EQ(Match(ServiceQuery("news", { { kSecAttrAccount, a2.get() } }), &item2), errSecSuccess);
    ASSERT_EQ(Match(ServiceQuery("news", { { kSecReturnPersistentRef, kCFBooleanTrue } }), &persistent2), errSecSuccess);
    // The list mixes the two kinds of reference, and the results are expected in the order of its
    // members.
    const void *both[] = { item1.get(), persistent2.get() };
    Ref list(CFArrayCreate(nullptr, both, 2, &kCFTypeArrayCallBacks));
    // An empty search list, which would leave an ordinary search nothing to look through.
    Ref noKeychains(CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks));
    struct { const char *name; CFStringRef key; CFTypeRef value; std::vector<std::string> accounts; } cases[] = {
        { "value ref",       kSecValueRef,           item1.get(),       { "a1" } },
        { "persistent ref",  kSecValuePersistentRef, persistent2.get(), { "a2" } },
        { "use item list",   kSecUseItemList,        list.get(),        { "a1", "a2" } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        /* a service that matches neither item, a generic class for both, and no keychain to search */
        Ref query = Dict({ { c.key, c.value }, { kSecAttrService, other.get() }, { kSecMatchSearchList, noKeychains.get() },
                           { kSecMatchLimit, kSecMatchLimitAll }, { kSecReturnAttributes, kCFBooleanTrue } });
        Ref result;
        ASSERT_EQ(Match(query, &result), errSecSuccess);
        std::vector<std::string> accounts;
        for (CFIndex i = 0; i < Count(result.get()); ++i) accounts.push_back(Text(Get(At(result.get(), i), kSecAttrAccount)));
        EXPECT_EQ(accounts, c.accounts);
    }
    Ref label = Str("by reference");
    Ref changes = Dict({ { kSecAttrLabel, label.get() } });
    // The account is not what the item has. As a criterion it would find nothing, and as a change
    // it would rename the item; the checks below rule out both.
    Ref byRef = Dict({ { kSecValueRef, item1.get() }, { kSecAttrAccount, other.get() } });
    ASSERT_EQ(SecItemUpdate(byRef.as<CFDictionaryRef>(), changes.as<CFDictionaryRef>()), errSecSuccess);
    Ref found;
    ASSERT_EQ(Match(ServiceQuery("mail", { { kSecReturnAttributes, kCFBooleanTrue } }), &found), errSecSuccess);
    EXPECT_EQ(Text(Get(found.get(), kSecAttrLabel)), "by reference");
    EXPECT_EQ(Text(Get(found.get(), kSecAttrAccount)), "a1") << "the query's account changed nothing";

    /* The common idiom: delete {kSecValueRef: item}; the reference then names no item. */
    Ref deleteByRef = Dict({ { kSecValueRef, item1.get() } });
    ASSERT_EQ(SecItemDelete(deleteByRef.as<CFDictionaryRef>()), errSecSuccess);
    EXPECT_EQ(CountService("mail"), 0);
    EXPECT_EQ(CountService("news"), 1);
    // The holder still owns the reference object, but what it named is gone, so a second delete
    // reports "not found". The find and the classic calls below must agree with that.
    EXPECT_EQ(SecItemDelete(deleteByRef.as<CFDictionaryRef>()), errSecItemNotFound);
    Ref result;
    EXPECT_EQ(Match(Dict({ { kSecValueRef, item1.get() }, { kSecReturnData, kCFBooleanTrue } }), &result), errSecItemNotFound);
    EXPECT_EQ(result.get(), nullptr);
    SecItemClass itemClass{};
    EXPECT_EQ(SecKeychainItemCopyContent(item1.as<SecKeychainItemRef>(), &itemClass, nullptr, nullptr, nullptr),
              errSecItemNotFound) << "copying a deleted item's content";
    EXPECT_EQ(SecKeychainItemDelete(item1.as<SecKeychainItemRef>()), errSecItemNotFound) << "deleting it again";
}

/*
** An item named more than once (the same reference twice, or by its reference and its
** persistent reference) is one item: returned once, deleted once.
*/
TEST_F(SecItemCalls, AnItemNamedTwiceIsOneItem) {
    AddGeneric("a1", "mail");
    AddGeneric("a2", "mail");
    Ref a1 = Str("a1");
    Ref item, persistent;
    ASSERT_EQ(Match(ServiceQuery("mail", { { kSecAttrAccount, a1.get() } }), &item), errSecSuccess);
    ASSERT_EQ(Match(ServiceQuery("mail", { { kSecAttrAccount, a1.get() }, { kSecReturnPersistentRef, kCFBooleanTrue } }),
                    &persistent), errSecSuccess);
    const void *twice[] = { item.get(), item.get() };
    const void *byBoth[] = { item.get(), persistent.get() };
    // Each list has two members but names one item, first by the same pointer twice and then in
    // two forms, so comparing pointers alone would not find the second repeat.
    Ref sameRef(CFArrayCreate(nullptr, twice, 2, &kCFTypeArrayCallBacks));
    Ref refAndPersistent(CFArrayCreate(nullptr, byBoth, 2, &kCFTypeArrayCallBacks));
    for (const Ref *list : { &sameRef, &refAndPersistent }) {
        Ref query = Dict({ { kSecUseItemList, list->get() }, { kSecMatchLimit, kSecMatchLimitAll },
                           { kSecReturnAttributes, kCFBooleanTrue } });
        Ref result;
        ASSERT_EQ(Match(query, &result), errSecSuccess);
        ASSERT_EQ(Count(result.get()), 1);
        EXPECT_EQ(Text(Get(At(result.get(), 0), kSecAttrAccount)), "a1");
    }
    Ref deletion = Dict({ { kSecUseItemList, sameRef.get() }, { kSecMatchLimit, kSecMatchLimitAll } });
    // If the repeated name were carried out twice, the second delete would meet an item that is
    // already gone; success here means that it was done once.
    EXPECT_EQ(SecItemDelete(deletion.as<CFDictionaryRef>()), errSecSuccess);
    EXPECT_EQ(CountService("mail"), 1) << "a1 deleted, a2 kept";
    EXPECT_EQ(SecItemDelete(deletion.as<CFDictionaryRef>()), errSecItemNotFound);
}

TEST_F(SecItemCalls, LockedKeychainGivesAttributesButNotTheSecret) {
    AddGeneric("alice", "mail");
    // Without this, a call that needs the locked keychain could ask the user for the password and
    // wait; now it returns errSecInteractionNotAllowed. It is set before the lock so that nothing
    // in between can ask.
    ASSERT_EQ(SecKeychainSetUserInteractionAllowed(false), errSecSuccess);
    ASSERT_EQ(SecKeychainLock(keychain_), errSecSuccess);
    Ref attributes = ServiceQuery("mail", { { kSecReturnAttributes, kCFBooleanTrue } });
    Ref data = ServiceQuery("mail", { { kSecReturnData, kCFBooleanTrue } });
    Ref result;
    EXPECT_EQ(Match(attributes, &result), errSecSuccess);
    EXPECT_EQ(Text(Get(result.get(), kSecAttrAccount)), "alice");
    // The same item, asked for its secret: the lock stands in the way of the data only, and the
    // result is null and not a partial one.
    EXPECT_EQ(Match(data, &result), errSecInteractionNotAllowed);
    EXPECT_EQ(result.get(), nullptr);
    // The size of the array includes the terminator, so one is taken off: 14 - 1 = 13 characters
    // of password.
    ASSERT_EQ(SecKeychainUnlock(keychain_, sizeof kPassword - 1, kPassword, true), errSecSuccess);
    EXPECT_EQ(Match(data, &result), errSecSuccess);
    EXPECT_EQ(DataText(result.get()), "s3cret");
}

TEST_F(SecItemCalls, AForcedStatusIsReturnedWithoutAResult) {
    AddGeneric("alice", "mail");
    SecTest::SetCallRecording(true);
    for (const char *function : { "SecItemCopyMatching", "SecItemAdd" }) {
        SCOPED_TRACE(function);
        // Cleared in each turn so that the count of 1 below belongs to this turn's call alone.
        SecTest::ClearRecordedCalls();
        SecTest::ForceNextStatus(function, errSecInteractionNotAllowed);
        CFTypeRef result = kCFNull;
        // The dictionary works as a query and as attributes for an add. With no account it is no
        // duplicate of "alice", so an add that was really carried out would raise the final count
        // to 2.
        Ref query = ServiceQuery("mail");
        const bool add = std::string(function) == "SecItemAdd";
        EXPECT_EQ(add ? SecItemAdd(query.as<CFDictionaryRef>(), &result)
                      : SecItemCopyMatching(query.as<CFDictionaryRef>(), &result),
                  errSecInteractionNotAllowed);
        EXPECT_EQ(result, nullptr);
        ASSERT_EQ(SecTest::RecordedCalls(function).size(), 1u);
        EXPECT_EQ(SecTest::RecordedCalls(function).front().status, errSecInteractionNotAllowed);
    }
    EXPECT_EQ(CountService("mail"), 1);
}

/* ------------------------------------------------------------------ SecItemAdd ---- */

TEST_F(SecItemCalls, AddHandsBackWhatTheReturnKeysAsk) {
    // Picked by position from the table of the find tests: an add must give the same forms for the
    // same return keys.
    const ReturnCase cases[] = { kReturnCases[0], kReturnCases[1], kReturnCases[2], kReturnCases[4], kReturnCases[7] };
    for (const ReturnCase &c : cases) {
        SCOPED_TRACE(c.name);
        Ref service = Str("mail"), account = Str("alice"), secret = Bytes("s3cret");
        Ref attrs = Dict({ { kSecClass, kSecClassGenericPassword }, { kSecAttrAccount, account.get() },
                           { kSecAttrService, service.get() }, { kSecValueData, secret.get() } });
        if (c.data) Set(attrs, kSecReturnData, kCFBooleanTrue);
        if (c.attributes) Set(attrs, kSecReturnAttributes, kCFBooleanTrue);
        if (c.ref) Set(attrs, kSecReturnRef, kCFBooleanTrue);
        if (c.persistent) Set(attrs, kSecReturnPersistentRef, kCFBooleanTrue);
        Ref result;
        ASSERT_EQ(SecItemAdd(attrs.as<CFDictionaryRef>(), result.out()), errSecSuccess);
        ExpectShape(c, result.get());
        // The next row adds the same account and service, which would be a duplicate if this item
        // stayed.
        ASSERT_EQ(SecItemDelete(ServiceQuery("mail").as<CFDictionaryRef>()), errSecSuccess);
    }
}

// A null account leaves the key out of the dictionary, while an empty one sets it to a text of
// length zero. The last row needs that difference.
struct DuplicateCase {
    const char *name;
    const char *firstAccount, *secondAccount;  // null: no account key
    const char *firstService, *secondService;
    OSStatus    second;
};

// Account and service together decide: a change in either makes a new item. A missing account and
// an empty one count as the same value, so the last row is a duplicate.
const DuplicateCase kDuplicateCases[] = {
    { "same account and service", "alice", "alice", "mail", "mail", errSecDuplicateItem },
    { "other account",            "alice", "bob",   "mail", "mail", errSecSuccess       },
    { "other service",            "alice", "alice", "mail", "news", errSecSuccess       },
    { "no account twice",         nullptr, nullptr, "mail", "mail", errSecDuplicateItem },
    { "no account and empty",     nullptr, "",      "mail", "mail", errSecDuplicateItem },
};

TEST_F(SecItemCalls, TextAttributesKeepEveryCharacter) {
    // Four bytes with a zero in third place. The string is built with an explicit length because
    // Str would stop after "ab".
    const std::string account("ab\0c", 4);
    Ref acct(CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(account.data()), 4,
                                     kCFStringEncodingUTF8, false));
    Ref svce = Str("mail"), data = Bytes("s3cret");
    Ref attrs = Dict({ { kSecClass, kSecClassGenericPassword }, { kSecAttrAccount, acct.get() },
                       { kSecAttrService, svce.get() }, { kSecValueData, data.get() } });
    ASSERT_EQ(SecItemAdd(attrs.as<CFDictionaryRef>(), nullptr), errSecSuccess);
    EXPECT_EQ(findGeneric(keychain_, "mail", account), "s3cret");
    // A search for the part before the zero must fail; finding the item here would mean that its
    // account had been cut short.
    EXPECT_EQ(findGeneric(keychain_, "mail", "ab"), "status " + std::to_string(errSecItemNotFound));
}

TEST_F(SecItemCalls, DuplicatesFollowThePrimaryKey) {
    for (const DuplicateCase &c : kDuplicateCases) {
        SCOPED_TRACE(c.name);
        // A keychain for each row keeps the rows apart, since several of them begin with the same
        // account and service.
        SecKeychainRef keychain = MakeKeychain(c.name);
        ASSERT_NE(keychain, nullptr);
        for (int i = 0; i < 2; ++i) {
            const char *account = i == 0 ? c.firstAccount : c.secondAccount;
            Ref svce = Str(i == 0 ? c.firstService : c.secondService), acct = account ? Str(account) : Ref();
            Ref attrs = Dict({ { kSecClass, kSecClassGenericPassword }, { kSecAttrService, svce.get() },
                               { kSecUseKeychain, keychain } });
            if (account) Set(attrs, kSecAttrAccount, acct.get());
            Ref result;
            // The first add must succeed in each row; the table's status applies to the second.
            EXPECT_EQ(SecItemAdd(attrs.as<CFDictionaryRef>(), result.out()), i == 0 ? errSecSuccess : c.second);
            if (i == 1 && c.second != errSecSuccess) {
                EXPECT_EQ(result.get(), nullptr);
            }
        }
    }
}

TEST_F(SecItemCalls, AddGoesToTheNamedKeychainOrTheDefault) {
    SecKeychainRef other = MakeKeychain("b");
    ASSERT_NE(other, nullptr);
    // The accounts carry the name of their destination, so the search below, held to one keychain
    // at a time, shows where each add went.
    AddGeneric("to-default", "mail");
    AddGeneric("to-b", "mail", "s3cret", other);
    for (SecKeychainRef keychain : { keychain_, other }) {
        const void *members[] = { keychain };
        Ref only(CFArrayCreate(nullptr, members, 1, &kCFTypeArrayCallBacks));
        // Without a limit the result is a single dictionary. The list of one keychain is what
        // separates the two items, as the service is the same.
        Ref query = ServiceQuery("mail", { { kSecMatchSearchList, only.get() }, { kSecReturnAttributes, kCFBooleanTrue } });
        Ref result;
        ASSERT_EQ(Match(query, &result), errSecSuccess);
        EXPECT_EQ(Text(Get(result.get(), kSecAttrAccount)), keychain == other ? "to-b" : "to-default");
    }
}

/*
** SecItemAdd with kSecValueRef copies the item into kSecUseKeychain's keychain: its
** attributes and creation date stay, the dictionary's attributes and data are ignored, and
** the result is a CFArray holding the copy.
*/
TEST_F(SecItemCalls, AddWithValueRefCopiesTheItem) {
    SecKeychainRef other = MakeKeychain("b");
    ASSERT_NE(other, nullptr);
    Ref account = Str("alice"), service = Str("mail"), secret = Bytes("s3cret"), comment = Str("original");
    Ref created(CFDateCreate(nullptr, 100000000.0));
    Ref original = Dict({ { kSecClass, kSecClassGenericPassword }, { kSecAttrAccount, account.get() },
                          { kSecAttrService, service.get() }, { kSecAttrComment, comment.get() },
                          { kSecAttrCreationDate, created.get() }, { kSecValueData, secret.get() } });
    Ref item;
    // No return key is set, so the new item's bare reference comes back, ready to be used as the
    // source of the copy.
    ASSERT_EQ(SecItemAdd(original.as<CFDictionaryRef>(), item.out()), errSecSuccess);
    Ref dated;
    // The dates are read before the clock moves on; the copy is compared with these further down.
    ASSERT_EQ(Match(ServiceQuery("mail", { { kSecReturnAttributes, kCFBooleanTrue } }), &dated), errSecSuccess);
    SecTest::AdvanceClock(200);   /* a copy made now with dates of its own would show it */
    Ref otherComment = Str("copied"), otherData = Bytes("other secret");
    Ref attrs = Dict({ { kSecValueRef, item.get() }, { kSecUseKeychain, other }, { kSecAttrComment, otherComment.get() },
                       { kSecValueData, otherData.get() }, { kSecReturnAttributes, kCFBooleanTrue } });
    Ref result;
    ASSERT_EQ(SecItemAdd(attrs.as<CFDictionaryRef>(), result.out()), errSecSuccess);
    // The request for attributes is ignored along with the other attributes, so the array holds a
    // reference and not a dictionary.
    ASSERT_EQ(Count(result.get()), 1) << "a CFArray holding the copy";
    ASSERT_TRUE(IsA(At(result.get(), 0), SecKeychainItemGetTypeID()));
    // The element belongs to the array, and a Ref releases what it holds, so it needs a reference
    // of its own.
    Ref copy(CFRetain(At(result.get(), 0)));
    Keychain where;
    ASSERT_EQ(SecKeychainItemCopyKeychain(copy.as<SecKeychainItemRef>(), where.out()), errSecSuccess);
    EXPECT_TRUE(CFEqual(where.get(), other));

    const void *members[] = { other };
    // The search is held to "b", because the original in "a" has the same service and comes first
    // in the search list.
    Ref onlyB(CFArrayCreate(nullptr, members, 1, &kCFTypeArrayCallBacks));
    Ref query = ServiceQuery("mail", { { kSecMatchSearchList, onlyB.get() }, { kSecReturnAttributes, kCFBooleanTrue },
                                       { kSecReturnData, kCFBooleanTrue } });
    Ref copied;
    ASSERT_EQ(Match(query, &copied), errSecSuccess);
    EXPECT_EQ(Text(Get(copied.get(), kSecAttrAccount)), "alice");
    EXPECT_EQ(Text(Get(copied.get(), kSecAttrComment)), "original") << "the dictionary's attributes are ignored";
    EXPECT_EQ(DataText(Get(copied.get(), kSecValueData)), "s3cret");
    ASSERT_TRUE(IsA(Get(copied.get(), kSecAttrCreationDate), CFDateGetTypeID()));
    /* Security-57740: the copy keeps the original's two dates (which its add had set). */
    EXPECT_TRUE(CFEqual(Get(copied.get(), kSecAttrCreationDate), Get(dated.get(), kSecAttrCreationDate)));
    EXPECT_TRUE(CFEqual(Get(copied.get(), kSecAttrModificationDate), Get(dated.get(), kSecAttrModificationDate)));
    // The date given to the first add was replaced there, so it must not turn up in the copy
    // either.
    EXPECT_NE(CFDateGetAbsoluteTime(static_cast<CFDateRef>(Get(copied.get(), kSecAttrCreationDate))), 100000000.0);
    // The copy now occupies the same primary key in "b", so the same copy again is refused.
    EXPECT_EQ(SecItemAdd(attrs.as<CFDictionaryRef>(), nullptr), errSecDuplicateItem);
    // The class may be left out beside kSecValueRef, but if it is given it must be the item's own.
    Ref wrongClass = Dict({ { kSecValueRef, item.get() }, { kSecClass, kSecClassInternetPassword } });
    EXPECT_EQ(SecItemAdd(wrongClass.as<CFDictionaryRef>(), nullptr), errSecParam);
}

TEST_F(SecItemCalls, AddRefusesBadAttributes) {
    Ref n = Num(3), s = Str("mail"), d = Bytes("mail");
    // The dictionaries belong to the table's rows and are released with it at the end of the test.
    // The key class is a known class that an add does not handle, hence a different status from
    // the malformed rows.
    const struct { const char *name; Ref attrs; OSStatus status; } cases[] = {
        { "no class",         Dict({ { kSecAttrService, s.get() } }),                                        errSecParam },
        { "service a number", Dict({ { kSecClass, kSecClassGenericPassword }, { kSecAttrService, n.get() } }), errSecParam },
        { "data a number",    Dict({ { kSecClass, kSecClassGenericPassword }, { kSecValueData, n.get() } }),   errSecParam },
        { "service as data",  Dict({ { kSecClass, kSecClassGenericPassword }, { kSecAttrService, d.get() } }), errSecParam },
        { "label as data",    Dict({ { kSecClass, kSecClassGenericPassword }, { kSecAttrLabel, d.get() } }),   errSecParam },
        { "access a text",    Dict({ { kSecClass, kSecClassGenericPassword }, { kSecAttrAccess, s.get() } }),  errSecParam },
        { "key class",        Dict({ { kSecClass, kSecClassKey } }),                                         errSecUnimplemented },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CFTypeRef result = kCFNull;
        EXPECT_EQ(SecItemAdd(c.attrs.as<CFDictionaryRef>(), &result), c.status);
        EXPECT_EQ(result, nullptr);
    }
    EXPECT_EQ(SecItemAdd(nullptr, nullptr), errSecParam);
    // The refused rows with service "mail" must not have stored a partial item.
    EXPECT_EQ(CountService("mail"), 0);
}

/* ------------------------------------------------------ SecItemUpdate, Delete ---- */

TEST_F(SecItemCalls, UpdateChangesEveryMatch) {
    for (const char *account : { "a1", "a2", "a3" }) AddGeneric(account, "mail");
    AddGeneric("other", "news");
    Ref label = Str("relabelled"), secret = Bytes("new secret");
    // Label and secret are not part of the primary key, so the same change can be made to several
    // items. A new account here would make the three collide.
    Ref changes = Dict({ { kSecAttrLabel, label.get() }, { kSecValueData, secret.get() } });
    // The limit is needed: without it the update would act on the first match alone.
    Ref all = ServiceQuery("mail", { { kSecMatchLimit, kSecMatchLimitAll } });
    ASSERT_EQ(SecItemUpdate(all.as<CFDictionaryRef>(), changes.as<CFDictionaryRef>()), errSecSuccess);

    Ref query = ServiceQuery("mail", { { kSecMatchLimit, kSecMatchLimitAll }, { kSecReturnAttributes, kCFBooleanTrue } });
    Ref result;
    ASSERT_EQ(Match(query, &result), errSecSuccess);
    ASSERT_EQ(Count(result.get()), 3);
    for (CFIndex i = 0; i < 3; ++i) EXPECT_EQ(Text(Get(At(result.get(), i), kSecAttrLabel)), "relabelled");
    for (const char *account : { "a1", "a2", "a3" }) EXPECT_EQ(findGeneric(keychain_, "mail", account), "new secret");
    Ref news = ServiceQuery("news", { { kSecReturnAttributes, kCFBooleanTrue } });
    ASSERT_EQ(Match(news, &result), errSecSuccess);
    EXPECT_EQ(Text(Get(result.get(), kSecAttrLabel)), "news") << "an item that did not match is unchanged";
}

TEST_F(SecItemCalls, UpdateFailures) {
    AddGeneric("alice", "mail");
    AddGeneric("bob", "mail");
    Ref alice = Str("alice"), bob = Str("bob"), label = Str("x");
    Ref toAlice = Dict({ { kSecAttrAccount, alice.get() } });
    Ref relabel = Dict({ { kSecAttrLabel, label.get() } });
    Ref bobQuery = ServiceQuery("mail", { { kSecAttrAccount, bob.get() } });
    // The change would give bob the account and service that alice already has.
    EXPECT_EQ(SecItemUpdate(bobQuery.as<CFDictionaryRef>(), toAlice.as<CFDictionaryRef>()), errSecDuplicateItem);
    EXPECT_EQ(SecItemUpdate(ServiceQuery("none").as<CFDictionaryRef>(), relabel.as<CFDictionaryRef>()),
              errSecItemNotFound);
    // The dictionary of changes is used as the query here; it has no class, so it is refused.
    EXPECT_EQ(SecItemUpdate(relabel.as<CFDictionaryRef>(), relabel.as<CFDictionaryRef>()), errSecParam);
    EXPECT_EQ(SecItemUpdate(ServiceQuery("mail").as<CFDictionaryRef>(), nullptr), errSecParam);
    Ref text = Str("a text secret"), number = Num(5);
    for (CFTypeRef secret : { text.get(), number.get() }) {
        Ref newSecret = Dict({ { kSecValueData, secret } });
        EXPECT_EQ(SecItemUpdate(bobQuery.as<CFDictionaryRef>(), newSecret.as<CFDictionaryRef>()), errSecParam)
            << "an update's kSecValueData must be data";
    }
    Ref access = Dict({ { kSecAttrAccess, label.get() } }), service = Dict({ { kSecAttrService, number.get() } });
    for (const Ref *bad : { &access, &service })
        EXPECT_EQ(SecItemUpdate(bobQuery.as<CFDictionaryRef>(), bad->as<CFDictionaryRef>()), errSecParam);
    // Bob was the target of the refused updates above, so his secret, account and service are the
    // ones to check.
    EXPECT_EQ(findGeneric(keychain_, "mail", "bob"), "s3cret");
    EXPECT_EQ(CountService("mail"), 2);
    Ref bobStill = ServiceQuery("mail", { { kSecAttrAccount, bob.get() } });
    Ref result;
    EXPECT_EQ(Match(bobStill, &result), errSecSuccess) << "a refused update changes nothing";
}

/*
** An update that fails on one match changes none: the first match would take the new
** account and secret, the second would then collide with a taken primary key.
*/
TEST_F(SecItemCalls, UpdateThatFailsOnALaterMatchChangesNoMatch) {
    struct Case {
        const char *name;
        bool        secondKeychain;   /* bob and a carol already there live in keychain "b" */
    };
    const Case cases[] = {
        { "both matches in one keychain",  false },
        { "matches in two keychains",      true  },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // In the first row the two names stand for one keychain; in the second, bob gets a
        // keychain of his own behind "a" in the search list.
        SecKeychainRef other = c.secondKeychain ? MakeKeychain(c.name) : keychain_;
        ASSERT_NE(other, nullptr);
        AddGeneric("alice", "mail", "old", keychain_);
        AddGeneric("bob", "mail", "old", other);
        Ref carol = Str("carol"), secret = Bytes("new"), news = Str("news");
        // Occupies the key that the update wants. In the two-keychain row this item is only in
        // bob's keychain, so the change would fit for alice and collide for bob: applied match by
        // match, it would already have moved alice when it failed.
        Ref taken = Dict({ { kSecClass, kSecClassGenericPassword }, { kSecAttrAccount, carol.get() },
                           { kSecAttrService, news.get() }, { kSecUseKeychain, other } });
        ASSERT_EQ(SecItemAdd(taken.as<CFDictionaryRef>(), nullptr), errSecSuccess);
        Ref takenQuery = ServiceQuery("news");
        // The new service is part of the change, so an item that had been updated would leave
        // "mail" and appear under "news", which the two counts below would show.
        Ref toCarol = Dict({ { kSecAttrAccount, carol.get() }, { kSecAttrService, news.get() },
                             { kSecValueData, secret.get() } });

        Ref allMail = ServiceQuery("mail", { { kSecMatchLimit, kSecMatchLimitAll } });
        EXPECT_EQ(SecItemUpdate(allMail.as<CFDictionaryRef>(), toCarol.as<CFDictionaryRef>()), errSecDuplicateItem);
        EXPECT_EQ(CountService("mail"), 2) << "no match left the service";
        EXPECT_EQ(CountService("news"), 1);
        EXPECT_EQ(findGeneric(keychain_, "mail", "alice"), "old") << "the first match kept its secret";
        EXPECT_EQ(findGeneric(other, "mail", "bob"), "old");

        // Both rows add alice to keychain "a" with the same service, so the items of this row have
        // to go first.
        ASSERT_EQ(SecItemDelete(allMail.as<CFDictionaryRef>()), errSecSuccess);
        ASSERT_EQ(SecItemDelete(takenQuery.as<CFDictionaryRef>()), errSecSuccess);
    }
}

TEST_F(SecItemCalls, DeleteRemovesEveryMatchAndNothingElse) {
    for (const char *account : { "a1", "a2", "a3" }) AddGeneric(account, "mail");
    AddGeneric("other", "news");
    Ref all = ServiceQuery("mail", { { kSecMatchLimit, kSecMatchLimitAll } });
    EXPECT_EQ(SecItemDelete(all.as<CFDictionaryRef>()), errSecSuccess);
    EXPECT_EQ(CountService("mail"), 0);
    EXPECT_EQ(CountService("news"), 1);
    // The same delete again reports "not found": having nothing to remove is a failure status and
    // not a silent success.
    EXPECT_EQ(SecItemDelete(all.as<CFDictionaryRef>()), errSecItemNotFound);
    EXPECT_EQ(SecItemDelete(nullptr), errSecParam);
}

/* Update and delete run the query as a find does: its match limit chooses the items. */
TEST_F(SecItemCalls, UpdateAndDeleteActOnTheMatchesTheLimitSelects) {
    Ref two = Num(2), zero = Num(0), label = Str("changed");
    Ref changes = Dict({ { kSecAttrLabel, label.get() } });
    // The number of items that both the update and the delete must touch, out of three. A null
    // limit leaves the key out, and zero selects nothing, so both calls then report "not found".
    const struct { const char *name; CFTypeRef limit; CFIndex changed; } cases[] = {
        { "no limit",  nullptr,           1 },
        { "limit one", kSecMatchLimitOne, 1 },
        { "number 2",  two.get(),         2 },
        { "limit all", kSecMatchLimitAll, 3 },
        { "number 0",  zero.get(),        0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each row, because the row before removed its items.
        for (const char *account : { "a1", "a2", "a3" }) AddGeneric(account, "mail");
        Ref query = ServiceQuery("mail");
        if (c.limit) Set(query, kSecMatchLimit, c.limit);
        EXPECT_EQ(SecItemUpdate(query.as<CFDictionaryRef>(), changes.as<CFDictionaryRef>()),
                  c.changed ? errSecSuccess : errSecItemNotFound);
        // Searching for the new label counts the changed items: the others still have "mail" as
        // theirs.
        Ref labelled = ServiceQuery("mail", { { kSecAttrLabel, label.get() }, { kSecMatchLimit, kSecMatchLimitAll },
                                              { kSecReturnAttributes, kCFBooleanTrue } });
        Ref result;
        OSStatus status = Match(labelled, &result);
        // Not found is taken as 0 here, since Count would answer -1 for a null result.
        EXPECT_EQ(status == errSecSuccess ? Count(result.get()) : 0, c.changed);
        if (c.changed == 1) {
            EXPECT_EQ(Text(Get(At(result.get(), 0), kSecAttrAccount)), "a1") << "the first match";
        }

        // The update changed only the label, which is no criterion of this query, so the delete
        // selects the same items again. With a limit of 2, two were changed, two go now and 3 - 2
        // = 1 stays.
        EXPECT_EQ(SecItemDelete(query.as<CFDictionaryRef>()), c.changed ? errSecSuccess : errSecItemNotFound);
        EXPECT_EQ(CountService("mail"), 3 - c.changed);
        Ref rest = ServiceQuery("mail", { { kSecMatchLimit, kSecMatchLimitAll } });
        // The status is not checked: after the "limit all" row nothing is left, and "not found" is
        // then the proper answer.
        SecItemDelete(rest.as<CFDictionaryRef>());
    }
}

TEST_F(SecItemCalls, DeleteByValueRefRemovesOnlyThatItem) {
    AddGeneric("a1", "mail");
    AddGeneric("a2", "mail");
    Ref a1 = Str("a1");
    Ref item;
    ASSERT_EQ(Match(ServiceQuery("mail", { { kSecAttrAccount, a1.get() } }), &item), errSecSuccess);
    // The class is given as well as the reference; on its own it would match both items, so the
    // count below shows that the reference decides.
    Ref byRef = Dict({ { kSecClass, kSecClassGenericPassword }, { kSecValueRef, item.get() } });
    EXPECT_EQ(SecItemDelete(byRef.as<CFDictionaryRef>()), errSecSuccess);
    EXPECT_EQ(CountService("mail"), 1);
    // The reference now names nothing, and the call must not fall back on a search by class, which
    // would find and remove a2.
    EXPECT_EQ(SecItemDelete(byRef.as<CFDictionaryRef>()), errSecItemNotFound);
}

}  // namespace
