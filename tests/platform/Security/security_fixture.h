/*
** security_fixture.h: the frame of the Security stand-in's tests. Each test runs with HOME
** and the preference folder pointed at a fresh temporary folder (removed afterwards), the
** library's process state reset, terminal questions switched off, and a check at the end
** that every Core Foundation object the test made was released.
*/
#ifndef SECURITY_TEST_FIXTURE_H
#define SECURITY_TEST_FIXTURE_H

#include <Security/Security.h>
#include <Security/SecurityTestControl.h>
#include <CoreFoundation/CFTestControl.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <sched.h>
#include <string>
#include <unistd.h>

/* Owns one Core Foundation reference: released when it goes, handed back by release(). */
template <typename Ref> class CFOwner {
public:
    CFOwner() = default;
    explicit CFOwner(Ref ref) : ref_(ref) {}
    ~CFOwner() { reset(); }
    CFOwner(const CFOwner &) = delete;
    CFOwner &operator=(const CFOwner &) = delete;
    Ref get() const { return ref_; }
    Ref *out() { reset(); return &ref_; }   /* for a Copy or Create call to fill */
    Ref release() { Ref r = ref_; ref_ = nullptr; return r; }
    void reset() { if (ref_ != nullptr) CFRelease(ref_); ref_ = nullptr; }
    explicit operator bool() const { return ref_ != nullptr; }

private:
    Ref ref_ = nullptr;
};

/* A preference domain by number, also one that names no domain. */
inline SecPreferencesDomain DomainNumber(int number) { return static_cast<SecPreferencesDomain>(number); }

using Keychain = CFOwner<SecKeychainRef>;
using Item = CFOwner<SecKeychainItemRef>;

/* A dictionary of one pair, owned by the caller. */
inline CFDictionaryRef NewPair(CFTypeRef key, CFTypeRef value) {
    const void *keys[] = {key};
    const void *values[] = {value};
    return CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
}

/* A query of every generic password in keychain alone (kSecMatchLimitAll), owned by the caller. */
inline CFDictionaryRef NewEveryGenericQuery(SecKeychainRef keychain) {
    const void *keychains[] = {keychain};
    CFOwner<CFArrayRef> list(CFArrayCreate(nullptr, keychains, 1, &kCFTypeArrayCallBacks));
    const void *keys[] = {kSecClass, kSecMatchLimit, kSecMatchSearchList};
    const void *values[] = {kSecClassGenericPassword, kSecMatchLimitAll, list.get()};
    return CFDictionaryCreate(nullptr, keys, values, 3, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
}

/*
** The first column of the first row that sql gives on the keychain file at path, read
** through vfs (the store's page-checking one unless given); -1 when there is none. Opened
** for writing: it may have to roll back a dead process's change.
*/
inline int64_t RawFileValue(const std::string &path, const std::string &sql, const char *vfs = SecTest::KeychainFileVfs()) {
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, vfs);
    sqlite3_stmt *stmt = nullptr;
    int64_t n = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        n = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return n;
}

/*
** Gives this process, and the programs it starts, a user keyring of its own (in a new user
** namespace), so that a test that locks every keychain of the user locks no other test's;
** false where the kernel forbids it.
*/
inline bool OwnUserKeyring() { return unshare(CLONE_NEWUSER) == 0; }

class SecurityTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kc-security-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
        setenv("HOME", home_.c_str(), 1);
        setenv("KC_SECURITY_PREFERENCES_DIR", (home_ + "/domains").c_str(), 1);
        setenv("KC_SECURITY_PROMPT", "off", 1);
        SecTest::ResetAll();
        liveAtStart_ = CFTestLiveObjectCount();
    }

    void TearDown() override {
        SecTest::ResetAll();
        char leaks[512];
        CFTestDescribeLiveObjects(leaks, sizeof leaks);
        EXPECT_EQ(CFTestLiveObjectCount(), liveAtStart_) << "live objects: " << leaks;
        nftw(home_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }

    std::string path(const std::string &name) const { return home_ + "/" + name; }

    /* A new keychain at home/name locked with password (and unlocked now). */
    SecKeychainRef create(const std::string &name, const std::string &password = "secret") {
        SecKeychainRef keychain = nullptr;
        EXPECT_EQ(SecKeychainCreate(path(name).c_str(), static_cast<UInt32>(password.size()), password.data(),
                                    false, nullptr, &keychain),
                  errSecSuccess);
        return keychain;
    }

    /* Adds a generic password; the item's reference is released. */
    OSStatus addGeneric(SecKeychainRef keychain, const std::string &service, const std::string &account,
                        const std::string &password) {
        return SecKeychainAddGenericPassword(keychain, Len(service), service.data(), Len(account), account.data(),
                                             Len(password), password.data(), nullptr);
    }

    /* The secret of the generic password (service, account), or the find's status as text. */
    std::string findGeneric(CFTypeRef keychainOrArray, const std::string &service, const std::string &account) {
        UInt32 length = 0;
        void *data = nullptr;
        OSStatus status = SecKeychainFindGenericPassword(keychainOrArray, Len(service), service.data(), Len(account),
                                                         account.data(), &length, &data, nullptr);
        if (status != errSecSuccess) return "status " + std::to_string(status);
        std::string secret(static_cast<const char *>(data), length);
        SecKeychainItemFreeContent(nullptr, data);
        return secret;
    }

    static UInt32 Len(const std::string &s) { return static_cast<UInt32>(s.size()); }

    std::string home_;

private:
    static int RemoveEntry(const char *p, const struct stat *, int, struct FTW *) { return remove(p); }
    CFIndex liveAtStart_ = 0;
};

#endif
