/*
** allocation_test.cpp: when memory runs out inside a call, the call gives errSecAllocate
** or succeeds; no exception leaves it, nothing aborts, and nothing half-made is stored.
** The allocator of failing_new.h makes the n-th operator new from the moment a test
** arms it throw std::bad_alloc; each call is run for n = 0, 1, 2... until it runs
** through without reaching the failure. The recorder is on, so its allocations are
** failed too. A hook on its frees counts blocks that still hold a watched text, to show
** that what the recorder drops is wiped first.
*/
#include "failing_new.h"
#include "security_fixture.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <malloc.h>
#include <new>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char *gWatched = nullptr;         /* a text no freed block should still hold */
int gFreedUnwiped = 0;

/* Counts a freed block that still holds the watched text (installed as gBeforeFree). */
void CountUnwiped(void *p) {
    if (gWatched != nullptr && memmem(p, malloc_usable_size(p), gWatched, std::strlen(gWatched)) != nullptr)
        gFreedUnwiped++;
}

class AllocationTest : public SecurityTest {
protected:
    void SetUp() override {
        SecurityTest::SetUp();
        *keychain_.out() = create("a.keychain");
        ASSERT_EQ(addGeneric(keychain_.get(), "svc", "stored", "stored secret"), errSecSuccess);
        SecTest::SetCallRecording(true);
    }
    void TearDown() override {
        gAllocationsBeforeFailure = -1;
        keychain_.reset();
        SecurityTest::TearDown();
    }

    /*
    ** Runs call with the n-th allocation failing, for every n until one run reaches no
    ** failure; each status must be errSecSuccess or errSecAllocate, and check (run with
    ** allocation working again) must hold for it. before (may be empty) runs ahead of each
    ** run, allocation working. Gives the number of failing runs.
    */
    int sweep(const char *what, const std::function<OSStatus(int attempt)> &call,
              const std::function<void(int attempt, OSStatus status)> &check,
              const std::function<void()> &before = nullptr) {
        for (int n = 0;; n++) {
            OSStatus status = errSecSuccess;
            if (before) before();
            gAllocationsBeforeFailure = n;
            try {
                status = call(n);
            } catch (...) {
                gAllocationsBeforeFailure = -1;
                ADD_FAILURE() << what << ": an exception left the call when allocation " << n << " failed";
                return n;
            }
            const bool reached = gAllocationsBeforeFailure < 0;
            gAllocationsBeforeFailure = -1;
            EXPECT_TRUE(status == errSecSuccess || status == errSecAllocate) << what << " at " << n << ": " << status;
            check(n, status);
            if (!reached) return n;
        }
    }

    Keychain keychain_;
};

TEST_F(AllocationTest, AnAddThatRunsOutOfMemoryStoresNothingOrEverything) {
    int runs = sweep(
        "add",
        [&](int n) {
            std::string account = "account " + std::to_string(n);
            return SecKeychainAddGenericPassword(keychain_.get(), 3, "svc", Len(account), account.data(), 6, "secret",
                                                 nullptr);
        },
        [&](int n, OSStatus status) {
            std::string found = findGeneric(keychain_.get(), "svc", "account " + std::to_string(n));
            EXPECT_EQ(found, status == errSecSuccess ? "secret" : "status -25300") << n;
        });
    EXPECT_GT(runs, 3);
}

TEST_F(AllocationTest, ReadingCallsThatRunOutOfMemoryGiveTheirStatusOnly) {
    CFOwner<CFDataRef> reference;
    {
        Item item;
        ASSERT_EQ(SecKeychainFindGenericPassword(keychain_.get(), 3, "svc", 6, "stored", nullptr, nullptr, item.out()),
                  errSecSuccess);
        ASSERT_EQ(SecKeychainItemCreatePersistentReference(item.get(), reference.out()), errSecSuccess);
    }
    const void *keys[] = {kSecClass, kSecAttrService, kSecReturnData};
    const void *values[] = {kSecClassGenericPassword, CFSTR("svc"), kCFBooleanTrue};
    CFOwner<CFDictionaryRef> query(CFDictionaryCreate(nullptr, keys, values, 3, &kCFTypeDictionaryKeyCallBacks,
                                                      &kCFTypeDictionaryValueCallBacks));
    struct Case {
        const char *what;
        std::function<OSStatus()> call;
    };
    const Case cases[] = {
        {"find with the secret", [&] {
             UInt32 length = 0;
             void *data = nullptr;
             OSStatus status = SecKeychainFindGenericPassword(keychain_.get(), 3, "svc", 6, "stored", &length, &data,
                                                              nullptr);
             if (status == errSecSuccess) {
                 EXPECT_EQ(std::string(static_cast<char *>(data), length), "stored secret");
                 SecKeychainItemFreeContent(nullptr, data);
             }
             return status;
         }},
        {"unlock", [&] {
             SecKeychainLock(keychain_.get());
             return SecKeychainUnlock(keychain_.get(), 6, "secret", true);
         }},
        {"search", [&] {
             CFOwner<SecKeychainSearchRef> search;
             OSStatus status = SecKeychainSearchCreateFromAttributes(keychain_.get(), kSecGenericPasswordItemClass,
                                                                     nullptr, search.out());
             Item item;
             if (status == errSecSuccess) status = SecKeychainSearchCopyNext(search.get(), item.out());
             return status;
         }},
        {"persistent reference", [&] {
             Item item;
             return SecKeychainItemCopyFromPersistentReference(reference.get(), item.out());
         }},
        {"dictionary find", [&] {
             CFTypeRef result = nullptr;
             OSStatus status = SecItemCopyMatching(query.get(), &result);
             if (result != nullptr) CFRelease(result);
             return status;
         }},
    };
    for (const Case &c : cases) {
        int runs = sweep(c.what, [&](int) { return c.call(); }, [&](int, OSStatus) {
            ASSERT_EQ(SecKeychainUnlock(keychain_.get(), 6, "secret", true), errSecSuccess);
            EXPECT_EQ(findGeneric(keychain_.get(), "svc", "stored"), "stored secret") << c.what;
        });
        EXPECT_GT(runs, 3) << c.what;
    }
}

TEST_F(AllocationTest, WhatTheRecorderDropsIsWipedFirst) {
    const std::string password = "a recorded password that must not linger";
    Keychain keychain(create("w.keychain", password));
    gWatched = "must not linger";
    gBeforeFree = CountUnwiped;
    for (int i = 0; i < 1100; i++)   /* more than the recorder keeps */
        ASSERT_EQ(SecKeychainUnlock(keychain.get(), Len(password), password.data(), true), errSecSuccess);
    SecTest::ClearRecordedCalls();
    for (int i = 0; i < 10; i++) SecKeychainUnlock(keychain.get(), Len(password), password.data(), true);
    SecTest::SetCallRecording(false);
    gBeforeFree = nullptr;
    gWatched = nullptr;
    EXPECT_EQ(gFreedUnwiped, 0);
}

TEST_F(AllocationTest, ARenameThatRunsOutOfMemoryKeepsTheSecretUnderOneName) {
    Item item;
    ASSERT_EQ(SecKeychainFindGenericPassword(keychain_.get(), 3, "svc", 6, "stored", nullptr, nullptr, item.out()),
              errSecSuccess);
    std::string current = "stored";
    int runs = sweep(
        "rename",
        [&](int n) {
            std::string account = "renamed " + std::to_string(n);
            SecKeychainAttribute renamed = {kSecAccountItemAttr, Len(account), &account[0]};
            SecKeychainAttributeList list = {1, &renamed};
            return SecKeychainItemModifyAttributesAndData(item.get(), &list, 0, nullptr);
        },
        [&](int n, OSStatus status) {
            std::string attempted = "renamed " + std::to_string(n);
            if (status == errSecSuccess) current = attempted;
            EXPECT_EQ(findGeneric(keychain_.get(), "svc", current), "stored secret") << n;
            if (current != attempted) {
                EXPECT_EQ(findGeneric(keychain_.get(), "svc", attempted), "status -25300") << n;
            }
        });
    EXPECT_GT(runs, 3);
}

/* A dictionary of the pairs, owned by the caller. */
CFDictionaryRef NewDictionary(std::initializer_list<std::pair<CFTypeRef, CFTypeRef>> pairs) {
    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                            &kCFTypeDictionaryValueCallBacks);
    for (const auto &pair : pairs) CFDictionarySetValue(dict, pair.first, pair.second);
    return dict;
}

/*
** An add through the dictionary calls that asks for a result: one that reports a failure has
** stored nothing, one that succeeds has stored the item and gives its result.
*/
TEST_F(AllocationTest, ADictionaryAddThatRunsOutOfMemoryStoresNothingOrGivesItsResult) {
    CFOwner<CFDataRef> secret(CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>("added secret"), 12));
    CFOwner<CFDictionaryRef> attributes;
    int attempt = -1;
    bool resultGiven = false;
    int runs = sweep(
        "dictionary add",
        [&](int) {
            CFTypeRef result = nullptr;
            OSStatus status = SecItemAdd(attributes.get(), &result);
            resultGiven = result != nullptr;
            if (result != nullptr) CFRelease(result);
            return status;
        },
        [&](int n, OSStatus status) {
            EXPECT_EQ(resultGiven, status == errSecSuccess) << n;
            EXPECT_EQ(findGeneric(keychain_.get(), "added", "account " + std::to_string(n)),
                      status == errSecSuccess ? "added secret" : "status -25300") << n;
        },
        [&] {   /* made before the failure is armed: the item of this attempt */
            CFOwner<CFStringRef> account(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("account %d"), ++attempt));
            *attributes.out() = NewDictionary({
                {kSecClass, kSecClassGenericPassword}, {kSecAttrService, CFSTR("added")}, {kSecAttrAccount, account.get()},
                {kSecValueData, secret.get()}, {kSecUseKeychain, keychain_.get()},
                {kSecReturnAttributes, kCFBooleanTrue}, {kSecReturnRef, kCFBooleanTrue}});
        });
    EXPECT_GT(runs, 3);
}

/*
** Reads of every match's attributes: a result that is given holds every attribute, the same
** as a read with memory to spare; a read that cannot make one fails whole.
*/
TEST_F(AllocationTest, ADictionaryReadOfAttributesGivesThemAllOrFails) {
    ASSERT_EQ(addGeneric(keychain_.get(), "svc", "other", "other secret"), errSecSuccess);
    const void *keychains[] = {keychain_.get()};
    CFOwner<CFArrayRef> searchList(CFArrayCreate(nullptr, keychains, 1, &kCFTypeArrayCallBacks));
    CFOwner<CFDictionaryRef> query(NewDictionary({
        {kSecClass, kSecClassGenericPassword}, {kSecAttrService, CFSTR("svc")}, {kSecMatchLimit, kSecMatchLimitAll},
        {kSecMatchSearchList, searchList.get()}, {kSecReturnAttributes, kCFBooleanTrue}}));
    CFOwner<CFTypeRef> whole;
    ASSERT_EQ(SecItemCopyMatching(query.get(), whole.out()), errSecSuccess);
    CFOwner<CFTypeRef> result;
    int runs = sweep(
        "attributes read",
        [&](int) { return SecItemCopyMatching(query.get(), result.out()); },
        [&](int n, OSStatus status) {
            if (status == errSecSuccess) {
                EXPECT_TRUE(CFEqual(result.get(), whole.get())) << "a result short of an attribute at " << n;
            } else {
                EXPECT_EQ(result.get(), nullptr) << n;
            }
            result.reset();
        });
    EXPECT_GT(runs, 3);
}

/*
** Changes of the items a query lists (kSecMatchItemList filtering a search, kSecUseItemList
** naming them), by persistent reference: a listed item that cannot be reached for want of
** memory fails the call, so the change is made to every listed item or to none.
*/
TEST_F(AllocationTest, AChangeOfListedItemsActsOnAllOfThemOrNone) {
    const void *keychains[] = {keychain_.get()};
    CFOwner<CFArrayRef> searchList(CFArrayCreate(nullptr, keychains, 1, &kCFTypeArrayCallBacks));
    CFOwner<CFArrayRef> listed;
    std::string secret = "stored secret";
    auto listBoth = [&] {   /* both items there, and the list of their references */
        addGeneric(keychain_.get(), "svc", "stored", secret);
        addGeneric(keychain_.get(), "svc", "other", secret);
        CFOwner<CFDataRef> references[2];
        const char *accounts[] = {"stored", "other"};
        for (int i = 0; i < 2; i++) {
            Item item;
            ASSERT_EQ(SecKeychainFindGenericPassword(keychain_.get(), 3, "svc", Len(accounts[i]), accounts[i], nullptr,
                                                     nullptr, item.out()),
                      errSecSuccess);
            ASSERT_EQ(SecKeychainItemCreatePersistentReference(item.get(), references[i].out()), errSecSuccess);
        }
        const void *members[] = {references[0].get(), references[1].get()};
        *listed.out() = CFArrayCreate(nullptr, members, 2, &kCFTypeArrayCallBacks);
    };
    auto filtered = [&] {
        return NewDictionary({{kSecClass, kSecClassGenericPassword}, {kSecAttrService, CFSTR("svc")},
                              {kSecMatchLimit, kSecMatchLimitAll}, {kSecMatchSearchList, searchList.get()},
                              {kSecMatchItemList, listed.get()}});
    };
    auto secrets = [&] { return findGeneric(keychain_.get(), "svc", "stored") + " / " + findGeneric(keychain_.get(), "svc", "other"); };

    /* Each call's dictionaries are made before the failure is armed. */
    CFOwner<CFDictionaryRef> query, attributes;
    int attempt = -1;
    sweep(
        "update of the listed matches",
        [&](int) { return SecItemUpdate(query.get(), attributes.get()); },
        [&](int n, OSStatus status) {
            if (status == errSecSuccess) secret = "changed " + std::to_string(n);
            EXPECT_EQ(secrets(), secret + " / " + secret) << n;
        },
        [&] {
            listBoth();
            std::string changed = "changed " + std::to_string(++attempt);
            CFOwner<CFDataRef> data(CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(changed.data()),
                                                 static_cast<CFIndex>(changed.size())));
            *query.out() = filtered();
            *attributes.out() = NewPair(kSecValueData, data.get());
        });
    struct Deletion {
        const char *what;
        std::function<CFDictionaryRef()> query;
    };
    const Deletion deletions[] = {
        {"delete of the listed matches", filtered},
        {"delete of the named items", [&] {
             return NewDictionary({{kSecUseItemList, listed.get()}, {kSecMatchLimit, kSecMatchLimitAll}});
         }},
    };
    for (const Deletion &d : deletions) {
        sweep(
            d.what,
            [&](int) { return SecItemDelete(query.get()); },
            [&](int n, OSStatus status) {
                EXPECT_EQ(secrets(), status == errSecSuccess ? "status -25300 / status -25300" : secret + " / " + secret)
                    << d.what << " at " << n;
            },
            [&] {
                listBoth();
                *query.out() = d.query();
            });
    }
    query.reset();
    attributes.reset();
    listed.reset();
}

/*
** When memory runs out for good in the middle of a change of several items, the changes
** made so far are undone without allocating (a destructor undoes them while the failure
** unwinds): the call gives its status and every item is still there. Each run opens its
** connection afresh, so nothing it needs to undo was made by an earlier run.
*/
TEST_F(AllocationTest, AChangeUndoneWhileMemoryStaysOutKeepsEveryItem) {
    SecTest::SetCallRecording(false);
    ASSERT_EQ(addGeneric(keychain_.get(), "svc", "other", "other secret"), errSecSuccess);
    CFOwner<CFArrayRef> listed;
    {
        Item items[2];
        const char *accounts[] = {"stored", "other"};
        for (int i = 0; i < 2; i++)
            ASSERT_EQ(SecKeychainFindGenericPassword(keychain_.get(), 3, "svc", Len(accounts[i]), accounts[i], nullptr,
                                                     nullptr, items[i].out()),
                      errSecSuccess);
        const void *members[] = {items[0].get(), items[1].get()};
        *listed.out() = CFArrayCreate(nullptr, members, 2, &kCFTypeArrayCallBacks);
    }
    CFOwner<CFDictionaryRef> query(NewDictionary({{kSecUseItemList, listed.get()}, {kSecMatchLimit, kSecMatchLimitAll}}));
    for (int n = 0;; n++) {
        SecTest::ResetAll();
        gFailures = 0;
        gStaysOut = true;
        gAllocationsBeforeFailure = n;
        OSStatus status = errSecSuccess;
        try {
            status = SecItemDelete(query.get());
        } catch (...) {
            status = 1;
        }
        gAllocationsBeforeFailure = -1;
        gStaysOut = false;
        ASSERT_TRUE(status == errSecAllocate || (status == errSecSuccess && gFailures == 0)) << n << ": " << status;
        const OSStatus expected = status == errSecSuccess ? errSecItemNotFound : errSecSuccess;
        for (const char *account : {"stored", "other"}) {   /* the secrets are not changed by a delete */
            Item item;
            EXPECT_EQ(SecKeychainFindGenericPassword(keychain_.get(), 3, "svc", Len(account), account, nullptr, nullptr,
                                                     item.out()),
                      expected)
                << account << " at " << n;
        }
        if (status == errSecSuccess) break;
    }
    query.reset();
    listed.reset();
}

/*
** A process's first read of a keychain opens its connection and begins the call's read
** transaction there; memory running out on the way ends the call, it never hangs it.
*/
TEST_F(AllocationTest, AFirstReadThatRunsOutOfMemoryEndsTheCall) {
    int runs = sweep(
        "first read",
        [&](int) {
            Item item;
            return SecKeychainFindGenericPassword(keychain_.get(), 3, "svc", 6, "stored", nullptr, nullptr, item.out());
        },
        [&](int, OSStatus) {
            ASSERT_EQ(SecKeychainUnlock(keychain_.get(), 6, "secret", true), errSecSuccess);
            EXPECT_EQ(findGeneric(keychain_.get(), "svc", "stored"), "stored secret");
        },
        [] {
            SecTest::ResetAll();   /* as in a new process: no connection open */
            SecTest::SetCallRecording(true);
        });
    EXPECT_GT(runs, 3);
}

/*
** The first calls of a process, with its n-th allocation failing: 0 when none failed, 1 when
** one did and every call gave a status, 2 for a wrong status.
*/
int FirstCallsOfAProcess(int n) {
    SecKeychainRef keychain = nullptr;
    SecKeychainStatus status = 0;
    gAllocationsBeforeFailure = n;
    OSStatus allowed = SecKeychainSetUserInteractionAllowed(false);
    OSStatus opened = SecKeychainOpen("/nonexistent-folder/first.keychain", &keychain);
    OSStatus got = opened == errSecSuccess ? SecKeychainGetStatus(keychain, &status) : errSecNoSuchKeychain;
    const bool reached = gAllocationsBeforeFailure < 0;
    gAllocationsBeforeFailure = -1;
    if (keychain != nullptr) CFRelease(keychain);
    bool right = (allowed == errSecSuccess || allowed == errSecAllocate) &&
                 (opened == errSecSuccess || opened == errSecAllocate) &&
                 (got == errSecNoSuchKeychain || got == errSecAllocate);
    return !right ? 2 : reached ? 1 : 0;
}

/*
** What the end of every call and the handling of an exception reach is there before: when
** memory runs out at the first use of a table, in a process's first call, the call gives a
** status. Each run is a process of its own (the tables are made once per process).
*/
TEST(AllocationInANewProcess, TheFirstCallsGiveAStatusWhereverMemoryRunsOut) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int code = 1;
    for (int n = 0; code == 1 && n < 200; n++) {
        EXPECT_EXIT(_exit(FirstCallsOfAProcess(n)), [&](int wait) {
            code = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
            return code == 0 || code == 1;
        }, "") << "allocation " << n;
    }
    EXPECT_EQ(code, 0) << "every allocation of the calls was failed in turn";
}

}  // namespace
