/*
** keychain_file_fuzz.cpp: a keychain file of any content, opened and unlocked the way a
** program uses one: its status, an unlock with the password, its settings, a find of each
** item the seed file holds, and a search of every generic and internet password with each
** match's account, service or server and secret. The seed corpus is a keychain file made
** by this library (password "secret") holding kItems; KC_FUZZ_MAKE_SEED=<folder> writes a
** fresh one into that folder and exits.
** Invariants: whatever gives a secret with status 0 gives the one stored for that item's
** primary key; no Core Foundation object outlives the input.
*/
#include <Security/Security.h>
#include <Security/SecurityTestControl.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "fuzz_support.h"

namespace {

/* What the seed holds: generic (service, account) and internet (server, account) items. */
struct Stored {
    bool        internet;
    const char *service;
    const char *account;
    const char *secret;
};

const Stored kItems[] = {
    {false, "mail",        "alice", "alice's mail"},
    {false, "mail",        "bob",   "bob's mail"},
    {true,  "example.com", "alice", "alice at example"},
};

UInt32 Len(const char *text) { return static_cast<UInt32>(std::strlen(text)); }

std::string gFile;

/* The stored secret for a class, service or server, and account; null when none is. */
const char *KnownSecret(bool internet, const std::string &service, const std::string &account) {
    for (const Stored &item : kItems)
        if (item.internet == internet && service == item.service && account == item.account) return item.secret;
    return nullptr;
}

OSStatus Find(SecKeychainRef keychain, const Stored &item, UInt32 *length, void **data) {
    if (!item.internet)
        return SecKeychainFindGenericPassword(keychain, Len(item.service), item.service, Len(item.account),
                                              item.account, length, data, nullptr);
    return SecKeychainFindInternetPassword(keychain, Len(item.service), item.service, 0, nullptr, Len(item.account),
                                           item.account, 0, nullptr, 0, kSecProtocolTypeAny, kSecAuthenticationTypeAny,
                                           length, data, nullptr);
}

void FindEach(SecKeychainRef keychain) {
    for (const Stored &item : kItems) {
        UInt32 length = 0;
        void *data = nullptr;
        if (Find(keychain, item, &length, &data) != errSecSuccess) continue;
        FUZZ_CHECK(std::string(static_cast<const char *>(data), length) == item.secret, "a find gives its own secret");
        SecKeychainItemFreeContent(nullptr, data);
    }
}

/* Reads one match: when its secret opens, it is the one stored for the match's key. */
void ReadMatch(SecKeychainItemRef item, bool internet) {
    SecKeychainAttribute attrs[] = {{internet ? kSecServerItemAttr : kSecServiceItemAttr, 0, nullptr},
                                    {kSecAccountItemAttr, 0, nullptr}};
    SecKeychainAttributeList list = {2, attrs};
    UInt32 length = 0;
    void *data = nullptr;
    if (SecKeychainItemCopyContent(item, nullptr, &list, &length, &data) != errSecSuccess) return;
    auto text = [](const SecKeychainAttribute &a) {
        return a.data != nullptr ? std::string(static_cast<const char *>(a.data), a.length) : std::string();
    };
    const char *known = KnownSecret(internet, text(attrs[0]), text(attrs[1]));
    FUZZ_CHECK(known != nullptr && std::string(static_cast<const char *>(data), length) == known,
               "a match's secret is the one stored for its key");
    SecKeychainItemFreeContent(&list, data);
}

void SearchAll(SecKeychainRef keychain) {
    for (bool internet : {false, true}) {
        SecKeychainSearchRef search = nullptr;
        SecItemClass itemClass = internet ? kSecInternetPasswordItemClass : kSecGenericPasswordItemClass;
        if (SecKeychainSearchCreateFromAttributes(keychain, itemClass, nullptr, &search) != errSecSuccess) continue;
        SecKeychainItemRef item = nullptr;
        for (int n = 0; n < 16 && SecKeychainSearchCopyNext(search, &item) == errSecSuccess; n++) {
            ReadMatch(item, internet);
            CFRelease(item);
        }
        CFRelease(search);
    }
}

void Exercise(SecKeychainRef keychain) {
    SecKeychainStatus status = 0;
    SecKeychainGetStatus(keychain, &status);
    SecKeychainUnlock(keychain, 6, "secret", true);
    SecKeychainSettings settings = {SEC_KEYCHAIN_SETTINGS_VERS1, false, false, 0};
    SecKeychainCopySettings(keychain, &settings);
    FindEach(keychain);
    SearchAll(keychain);
}

/* Writes a seed keychain into folder. */
void MakeSeed(const std::string &folder) {
    SecKeychainRef keychain = nullptr;
    FUZZ_CHECK(SecKeychainCreate(gFile.c_str(), 6, "secret", false, nullptr, &keychain) == errSecSuccess, "create");
    for (const Stored &item : kItems) {
        OSStatus status =
            item.internet
                ? SecKeychainAddInternetPassword(keychain, Len(item.service), item.service, 0, nullptr,
                                                 Len(item.account), item.account, 1, "/", 443, kSecProtocolTypeHTTPS,
                                                 kSecAuthenticationTypeDefault, Len(item.secret), item.secret, nullptr)
                : SecKeychainAddGenericPassword(keychain, Len(item.service), item.service, Len(item.account),
                                                item.account, Len(item.secret), item.secret, nullptr);
        FUZZ_CHECK(status == errSecSuccess, "add");
    }
    CFRelease(keychain);
    std::ifstream in(gFile, std::ios::binary);
    std::ofstream(folder + "/seed.keychain", std::ios::binary)
        << std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    gFile = kc_fuzz::FuzzHome() + "/fuzzed.keychain";
    if (const char *folder = std::getenv("KC_FUZZ_MAKE_SEED")) {
        MakeSeed(folder);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    SecTest::ResetAll();
    for (const char *suffix : {"", "-journal", "-wal", "-shm"}) unlink((gFile + suffix).c_str());
    std::ofstream(gFile, std::ios::binary).write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    SecKeychainSetUserInteractionAllowed(false);
    const CFIndex live = CFTestLiveObjectCount();
    SecKeychainRef keychain = nullptr;
    FUZZ_CHECK(SecKeychainOpen(gFile.c_str(), &keychain) == errSecSuccess, "open takes any path");
    Exercise(keychain);
    CFRelease(keychain);
    FUZZ_CHECK(CFTestLiveObjectCount() == live, "no Core Foundation object outlives the input");
    return 0;
}
