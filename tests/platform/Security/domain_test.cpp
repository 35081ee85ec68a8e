/*
** domain_test.cpp: the preference domains: default keychain and search list of each,
** kept on disk across sessions, and cleaned when a keychain is deleted.
*/
#include "security_fixture.h"

#include <sys/stat.h>
#include <vector>

namespace {

using DomainTest = SecurityTest;

// Gives the paths in the array's own order, so a comparison with a literal vector checks order as
// well as membership. Checks inside are EXPECT because gtest's ASSERT returns without a value and
// cannot be used in a function that returns one.
std::vector<std::string> Paths(CFArrayRef list) {
    std::vector<std::string> out;
    for (CFIndex i = 0; i < CFArrayGetCount(list); i++) {
        auto keychain = static_cast<SecKeychainRef>(const_cast<void *>(CFArrayGetValueAtIndex(list, i)));
        EXPECT_EQ(CFGetTypeID(keychain), SecKeychainGetTypeID());
        char buffer[1024];
        // Capacity going in, path length coming out. Declared inside the loop so each call starts
        // again from 1024 and not from the previous path's length.
        UInt32 length = sizeof buffer;
        EXPECT_EQ(SecKeychainGetPath(keychain, &length, buffer), errSecSuccess);
        out.emplace_back(buffer, length);
    }
    return out;
}

// A missing array becomes the single entry "(none)", which keeps it distinct from an array with
// nothing in it. A test expecting {} therefore also proves that a list was given.
std::vector<std::string> DomainList(SecPreferencesDomain domain) {
    CFOwner<CFArrayRef> list;
    EXPECT_EQ(SecKeychainCopyDomainSearchList(domain, list.out()), errSecSuccess);
    return list ? Paths(list.get()) : std::vector<std::string>{"(none)"};
}

TEST_F(DomainTest, DefaultsArePerDomainAndPersisted) {
    SecKeychainRef none = nullptr;
    EXPECT_EQ(SecKeychainCopyDefault(&none), errSecNoDefaultKeychain);
    EXPECT_EQ(none, nullptr);
    Keychain b(create("b.keychain")), a(create("a.keychain"));
    ASSERT_EQ(SecKeychainSetDefault(a.get()), errSecSuccess);
    ASSERT_EQ(SecKeychainSetDomainDefault(kSecPreferencesDomainSystem, b.get()), errSecSuccess);
    SecTest::ResetAll();   /* a new session reads them back from disk */
    // path is compared only where expected is errSecSuccess; the failing rows leave it empty.
    struct Case { SecPreferencesDomain domain; OSStatus expected; std::string path; };
    const Case cases[] = {
        {kSecPreferencesDomainUser,    errSecSuccess,            path("a.keychain")},
        {kSecPreferencesDomainSystem,  errSecSuccess,            path("b.keychain")},
        {kSecPreferencesDomainCommon,  errSecNoDefaultKeychain,  ""},
        {kSecPreferencesDomainDynamic, errSecInvalidPrefsDomain, ""},
        {DomainNumber(7),              errSecInvalidPrefsDomain, ""},
    };
    for (const Case &c : cases) {
        Keychain got;
        EXPECT_EQ(SecKeychainCopyDomainDefault(c.domain, got.out()), c.expected) << c.domain;
        if (c.expected != errSecSuccess) continue;
        // The single keychain is put in an array so that Paths can read and check it like a search
        // list.
        CFOwner<CFMutableArrayRef> one(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
        CFArrayAppendValue(one.get(), got.get());
        EXPECT_EQ(Paths(one.get()), std::vector<std::string>{c.path});
    }
    // The call without a domain follows the current one: a.keychain is the user domain's default
    // and b.keychain the system domain's, so getting b shows that the switch took effect.
    ASSERT_EQ(SecKeychainSetPreferenceDomain(kSecPreferencesDomainSystem), errSecSuccess);
    Keychain current;
    ASSERT_EQ(SecKeychainCopyDefault(current.out()), errSecSuccess);
    // b was made before ResetAll and current after it, so they are matched with CFEqual and not by
    // pointer.
    EXPECT_TRUE(CFEqual(current.get(), b.get())) << "the current domain's default";
    struct stat info;
    EXPECT_EQ(stat((home_ + "/Library/Preferences").c_str(), &info), 0) << "the user domain lives in HOME";
    EXPECT_EQ(stat((home_ + "/domains").c_str(), &info), 0) << "the others in the named folder";
}

TEST_F(DomainTest, SearchListsArePerDomainAndPersisted) {
    Keychain a(create("a.keychain")), b(create("b.keychain"));
    EXPECT_EQ(DomainList(kSecPreferencesDomainUser), (std::vector<std::string>{path("a.keychain"), path("b.keychain")}))
        << "created keychains join the current domain's list";
    CFOwner<CFMutableArrayRef> list(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    // A CFString between two keychains: the call still succeeds, and the list reads back as b, a.
    // That order is the reverse of creation, so it can only come from the array that was set.
    CFOwner<CFStringRef> stray(CFStringCreateWithCString(nullptr, "not a keychain", kCFStringEncodingUTF8));
    CFArrayAppendValue(list.get(), b.get());
    CFArrayAppendValue(list.get(), stray.get());
    CFArrayAppendValue(list.get(), a.get());
    ASSERT_EQ(SecKeychainSetDomainSearchList(kSecPreferencesDomainCommon, list.get()), errSecSuccess);
    CFOwner<CFMutableArrayRef> empty(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    // Replaces the a, b list that creation built up in the user domain. An empty array is a valid
    // list, while a null one is refused with errSecParam below.
    ASSERT_EQ(SecKeychainSetSearchList(empty.get()), errSecSuccess);
    SecTest::ResetAll();
    EXPECT_EQ(DomainList(kSecPreferencesDomainUser), std::vector<std::string>{}) << "an empty list stays empty";
    EXPECT_EQ(DomainList(kSecPreferencesDomainCommon),
              (std::vector<std::string>{path("b.keychain"), path("a.keychain")}));
    EXPECT_EQ(DomainList(kSecPreferencesDomainDynamic), std::vector<std::string>{});
    EXPECT_EQ(SecKeychainSetSearchList(nullptr), errSecParam);
    CFArrayRef out = nullptr;
    EXPECT_EQ(SecKeychainCopyDomainSearchList(DomainNumber(-2), &out), errSecInvalidPrefsDomain);
    EXPECT_EQ(SecKeychainSetDomainSearchList(DomainNumber(4), list.get()), errSecInvalidPrefsDomain);
}

// Creation puts a in the user list, and the calls below add it to the common list and make it the
// user default. One delete has to clear all three; b stays in both lists but does not become the
// default in its place.
TEST_F(DomainTest, DeletingAKeychainTakesItOutOfListsAndDefaults) {
    Keychain a(create("a.keychain")), b(create("b.keychain"));
    CFOwner<CFMutableArrayRef> list(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    CFArrayAppendValue(list.get(), a.get());
    CFArrayAppendValue(list.get(), b.get());
    ASSERT_EQ(SecKeychainSetDomainSearchList(kSecPreferencesDomainCommon, list.get()), errSecSuccess);
    ASSERT_EQ(SecKeychainSetDefault(a.get()), errSecSuccess);
    ASSERT_EQ(SecKeychainDelete(a.get()), errSecSuccess);
    EXPECT_EQ(DomainList(kSecPreferencesDomainUser), std::vector<std::string>{path("b.keychain")});
    EXPECT_EQ(DomainList(kSecPreferencesDomainCommon), std::vector<std::string>{path("b.keychain")});
    SecKeychainRef none = nullptr;
    EXPECT_EQ(SecKeychainCopyDefault(&none), errSecNoDefaultKeychain);
}

TEST_F(DomainTest, TheDynamicDomainHasNoDefaultOrListToSet) {
    Keychain a(create("a.keychain"));
    CFOwner<CFMutableArrayRef> list(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    CFArrayAppendValue(list.get(), a.get());
    const SecPreferencesDomain dynamic = kSecPreferencesDomainDynamic;
    Keychain got;
    EXPECT_EQ(SecKeychainCopyDomainDefault(dynamic, got.out()), errSecInvalidPrefsDomain);
    EXPECT_FALSE(got);
    // The keychain and the list passed here are real ones, so the domain is the only reason left
    // for the refusal.
    EXPECT_EQ(SecKeychainSetDomainDefault(dynamic, a.get()), errSecInvalidPrefsDomain);
    EXPECT_EQ(SecKeychainSetDomainSearchList(dynamic, list.get()), errSecInvalidPrefsDomain);
    EXPECT_EQ(SecKeychainSetPreferenceDomain(dynamic), errSecInvalidPrefsDomain);
    // Starts at a value that is no domain, so the user domain found afterwards must have been
    // written by the call. It also shows that the refused switch left the current domain as it
    // was.
    SecPreferencesDomain current = DomainNumber(-1);
    ASSERT_EQ(SecKeychainGetPreferenceDomain(&current), errSecSuccess);
    EXPECT_EQ(current, kSecPreferencesDomainUser);
    EXPECT_EQ(DomainList(dynamic), std::vector<std::string>{}) << "its list can still be read, and is empty";
}

// x.keychain is only opened, not created, so it joins no list by itself. The system list reads {}
// at first, then {x.keychain} once the default is set, with no list set in between.
TEST_F(DomainTest, WithoutAListTheDefaultKeychainIsSearched) {
    Keychain a;
    ASSERT_EQ(SecKeychainOpen(path("x.keychain").c_str(), a.out()), errSecSuccess);
    EXPECT_EQ(DomainList(kSecPreferencesDomainSystem), std::vector<std::string>{});
    ASSERT_EQ(SecKeychainSetDomainDefault(kSecPreferencesDomainSystem, a.get()), errSecSuccess);
    EXPECT_EQ(DomainList(kSecPreferencesDomainSystem), std::vector<std::string>{path("x.keychain")});
}

std::vector<std::string> SearchList() {
    CFOwner<CFArrayRef> list;
    EXPECT_EQ(SecKeychainCopySearchList(list.out()), errSecSuccess);
    return list ? Paths(list.get()) : std::vector<std::string>{"(none)"};
}

CFArrayRef NewKeychainList(std::initializer_list<SecKeychainRef> keychains) {
    CFMutableArrayRef list = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    for (SecKeychainRef k : keychains) CFArrayAppendValue(list, k);
    return list;
}

/* Security-57740 (StorageManager): the search list is the dynamic domain's list, then the
** user's, then the common domain's, each keychain once; SecKeychainSetSearchList keeps in the
** user's list only the keychains that do not come from the common (or dynamic) list. */
TEST_F(DomainTest, SearchListJoinsTheCommonListAndSetKeepsOnlyTheUsersOwn) {
    Keychain a(create("a.keychain")), b(create("b.keychain")), c(create("c.keychain"));
    CFOwner<CFArrayRef> common(NewKeychainList({c.get(), b.get()}));
    ASSERT_EQ(SecKeychainSetDomainSearchList(kSecPreferencesDomainCommon, common.get()), errSecSuccess);
    EXPECT_EQ(SearchList(), (std::vector<std::string>{path("a.keychain"), path("b.keychain"), path("c.keychain")}));

    CFOwner<CFArrayRef> mine(NewKeychainList({b.get(), a.get()}));
    ASSERT_EQ(SecKeychainSetSearchList(mine.get()), errSecSuccess);
    EXPECT_EQ(DomainList(kSecPreferencesDomainUser), std::vector<std::string>{path("a.keychain")})
        << "b comes from the common list";
    EXPECT_EQ(SearchList(), (std::vector<std::string>{path("a.keychain"), path("c.keychain"), path("b.keychain")}));
    ASSERT_EQ(addGeneric(c.get(), "only", "in c", "found"), errSecSuccess);
    EXPECT_EQ(findGeneric(nullptr, "only", "in c"), "found") << "finds run over the whole search list";

    ASSERT_EQ(SecKeychainSetPreferenceDomain(kSecPreferencesDomainCommon), errSecSuccess);
    EXPECT_EQ(SearchList(), (std::vector<std::string>{path("c.keychain"), path("b.keychain")}))
        << "another current domain sees its own list";
}

/* Security-57740 (SecKeychain.cpp): a NULL keychain given as the default means the current
** default: nothing changes, and -25307 when there is none. */
TEST_F(DomainTest, SettingANullDefaultKeepsTheCurrentOne) {
    EXPECT_EQ(SecKeychainSetDefault(nullptr), errSecNoDefaultKeychain);
    EXPECT_EQ(SecKeychainSetDomainDefault(kSecPreferencesDomainSystem, nullptr), errSecNoDefaultKeychain);
    Keychain a(create("a.keychain"));
    ASSERT_EQ(SecKeychainSetDomainDefault(kSecPreferencesDomainSystem, a.get()), errSecSuccess);
    EXPECT_EQ(SecKeychainSetDefault(nullptr), errSecSuccess);
    EXPECT_EQ(SecKeychainSetDomainDefault(kSecPreferencesDomainSystem, nullptr), errSecSuccess);
    for (SecPreferencesDomain domain : {kSecPreferencesDomainUser, kSecPreferencesDomainSystem}) {
        Keychain current;
        ASSERT_EQ(SecKeychainCopyDomainDefault(domain, current.out()), errSecSuccess) << domain;
        EXPECT_TRUE(CFEqual(current.get(), a.get())) << domain;
    }
}

}  // namespace
