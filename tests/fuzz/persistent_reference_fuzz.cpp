/*
** persistent_reference_fuzz.cpp: SecKeychainItemCopyFromPersistentReference over forged
** references. The process holds one keychain with one item and that item's genuine
** reference. The input's first byte picks how the reference is made from the rest:
**   0  the rest as it stands;
**   1  the genuine reference with the rest XORed over it (bytes past its end appended);
**   2  a well-formed reference (magic, version, the item's uid) to the rest as a path,
**      with a made-up check value.
** Invariants: status 0 exactly for the genuine bytes, and then for the same item; no Core
** Foundation object outlives the input; the library keeps state for the one keychain at most.
*/
#include <Security/Security.h>
#include <Security/SecurityTestControl.h>

#include <cstdint>
#include <string>

#include "fuzz_support.h"

namespace {

SecKeychainItemRef gItem = nullptr;
std::string gGenuine;

void MakeKeychain() {
    const std::string path = kc_fuzz::FuzzHome() + "/reference.keychain";
    SecKeychainRef keychain = nullptr;
    FUZZ_CHECK(SecKeychainCreate(path.c_str(), 6, "secret", false, nullptr, &keychain) == errSecSuccess, "create");
    FUZZ_CHECK(SecKeychainAddGenericPassword(keychain, 3, "svc", 5, "alice", 2, "pw", &gItem) == errSecSuccess, "add");
    CFDataRef reference = nullptr;
    FUZZ_CHECK(SecKeychainItemCreatePersistentReference(gItem, &reference) == errSecSuccess, "reference");
    gGenuine.assign(reinterpret_cast<const char *>(CFDataGetBytePtr(reference)),
                    static_cast<size_t>(CFDataGetLength(reference)));
    CFRelease(reference);
    CFRelease(keychain);
}

std::string ReferenceFrom(const uint8_t *data, size_t size) {
    if (size == 0) return std::string();
    const std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    switch (data[0] % 3) {
    case 0:
        return rest;
    case 1: {
        std::string bytes = gGenuine;
        for (size_t i = 0; i < rest.size(); i++) {
            if (i < bytes.size()) bytes[i] = static_cast<char>(bytes[i] ^ rest[i]);
            else bytes.push_back(rest[i]);
        }
        return bytes;
    }
    default:
        return gGenuine.substr(0, 5 + 16) + rest + std::string(32, '\x5a');
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    MakeKeychain();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string bytes = ReferenceFrom(data, size);
    SecTest::ResetAll();
    const CFIndex live = CFTestLiveObjectCount();
    CFDataRef reference = CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()),
                                       static_cast<CFIndex>(bytes.size()));
    SecKeychainItemRef item = nullptr;
    OSStatus status = SecKeychainItemCopyFromPersistentReference(reference, &item);
    FUZZ_CHECK((status == errSecSuccess) == (bytes == gGenuine), "only the genuine reference resolves");
    FUZZ_CHECK((item != nullptr) == (status == errSecSuccess), "an item exactly on success");
    if (item != nullptr) {
        FUZZ_CHECK(CFEqual(item, gItem), "the genuine reference names its own item");
        CFRelease(item);
    }
    CFRelease(reference);
    FUZZ_CHECK(SecTest::KeptKeychainCount() <= 1, "no state kept for a forged path");
    FUZZ_CHECK(CFTestLiveObjectCount() == live, "no Core Foundation object outlives the input");
    return 0;
}
