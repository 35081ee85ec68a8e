/*
** password_calls.cpp: adding and finding generic and internet passwords.
**
** A text counts only when both its pointer and its length are non-zero: otherwise an add
** leaves its attribute unset and a find takes any value. Port, protocol and authentication
** type 0 match any value in a find; an internet add stores all three as given. Adds mark
** their items with the creator 'aapl'.
**
** Finds pass over keychains that cannot be opened; an add to a keychain whose file does not
** exist goes to the default keychain (see KeychainForAdd).
*/
#include "call_scope.h"
#include "item_store.h"
#include "misuse.h"

#include <cstring>

using namespace kcstore;

namespace {

// The four characters make one 32-bit number, which goes through NumberValue like a port or a
// protocol.
constexpr UInt32 kAddedByPasswordCall = SEC_FOUR_CHAR_CODE('a', 'a', 'p', 'l');

// One text argument of a public call, paired with the attribute it stands for. It borrows the
// caller's pointer and copies nothing, so it is good only while that call runs. The length counts
// bytes, and the data needs no terminating zero.
struct TextArg {
    Tag         tag;
    UInt32      length;
    const char *data;
};

// The numeric counterpart, used by finds only. Adds write their numbers straight into the
// attribute map, because there a zero must be stored and not skipped.
struct NumberArg {
    Tag    tag;
    UInt32 value;
};

// Adds and finds share this test, so an argument that leaves an attribute unset in an add sets no
// condition when a find is given the same one.
bool Given(const TextArg &text) { return text.data != nullptr && text.length != 0; }

// Copies exactly length bytes of each given text: "mailbox" with length 3 is stored as "mai", and
// a zero byte inside the length is kept. A text that is not given makes no map entry at all, which
// differs from an entry holding an empty string.
void PutTexts(const TextArg *texts, size_t count, AttributeMap &attributes) {
    for (size_t i = 0; i < count; i++)
        if (Given(texts[i])) attributes[texts[i].tag] = std::string(texts[i].data, texts[i].length);
}

// Appends one criterion for each given text and each non-zero number. When nothing is given,
// criteria stays empty and the find is narrowed by item class alone.
void PutCriteria(const TextArg *texts, size_t count, const NumberArg *numbers, size_t numberCount,
                 std::vector<Criterion> &criteria) {
    // An upper bound, since skipped arguments add nothing: an internet find reserves 4 + 3 = 7
    // places.
    criteria.reserve(count + numberCount);
    for (size_t i = 0; i < count; i++)
        if (Given(texts[i])) criteria.push_back({texts[i].tag, std::string(texts[i].data, texts[i].length)});
    // With a numberCount of 0 the array is never touched, so the generic find may pass a null
    // pointer for it.
    for (size_t i = 0; i < numberCount; i++)
        if (numbers[i].value != 0) criteria.push_back({numbers[i].tag, NumberValue(numbers[i].value)});
}

/* The Mac labels a generic password of the service "iTools" with its account (Security-57740). */
void LabelITools(AttributeMap &attributes) {
    // Looked up with find and not with [], which would insert an empty attribute for a service or
    // account the caller never gave.
    auto service = attributes.find(kSecServiceItemAttr), account = attributes.find(kSecAccountItemAttr);
    // The whole service must match, case included. Without an account no label is set here.
    if (service != attributes.end() && service->second == "iTools" && account != attributes.end())
        attributes[kSecLabelItemAttr] = account->second;
}

/* A length without data is refused with errSecParam: the Mac checks it (Security-57740). */
OSStatus AddPassword(SecKeychainRef keychain, SecItemClass itemClass, AttributeMap attributes, UInt32 passwordLength,
                     const void *passwordData, SecKeychainItemRef *itemRef) {
    // Must come before the secret is built below, since a string cannot be made from a null
    // pointer and a non-zero length. Null data with length 0 passes and adds an item with an empty
    // password.
    if (passwordData == nullptr && passwordLength != 0) return errSecParam;
    std::string path;
    OSStatus status = KeychainForAdd(keychain, path);
    if (status != errSecSuccess) return status;
    // Attributes came in by value, so this changes only the local map, which is then moved into
    // AddItem.
    attributes[kSecCreatorItemAttr] = NumberValue(kAddedByPasswordCall);
    // Built from pointer and length, so a password may hold zero bytes.
    std::string secret = passwordData != nullptr
                             ? std::string(static_cast<const char *>(passwordData), passwordLength) : std::string();
    status = AddItem(path, itemClass, std::move(attributes), secret, itemRef);
    // Wiped whether or not the add succeeded; the status is kept and returned afterwards.
    Wipe(secret);
    return status;
}

/*
** Opens the secret of an item found for criteria in the open keychain into a new buffer
** (freed by SecKeychainItemFreeContent).
*/
OSStatus HandOutSecret(OpenKeychain &open, const StoredItem &found, const std::vector<Criterion> &criteria,
                       UInt32 *passwordLength, void **passwordData) {
    // A plain copy of the password lives here for a moment. Each step below tests status instead
    // of returning early, so that every outcome reaches the Wipe at the end.
    std::string secret;
    OSStatus status = ReadFoundSecret(open, found, criteria, secret);
    // The null buffer stands for two cases, a failed read and a failed allocation. The next line
    // tells them apart by status, so a read error is not reported as errSecAllocate.
    void *buffer = status == errSecSuccess ? NewSecretBuffer(secret) : nullptr;
    if (status == errSecSuccess && buffer == nullptr) status = errSecAllocate;
    if (status == errSecSuccess) *passwordData = buffer;
    if (status == errSecSuccess && passwordLength != nullptr) *passwordLength = static_cast<UInt32>(secret.size());
    Wipe(secret);
    return status;
}

/*
** The first match, with its secret when passwordData or passwordLength is wanted (found
** and read by one statement): asking for the length alone still reads the secret (so a
** locked keychain must be unlocked).
*/
OSStatus FindPassword(CFTypeRef keychainOrArray, SecItemClass itemClass, const std::vector<Criterion> &criteria,
                      UInt32 *passwordLength, void **passwordData, SecKeychainItemRef *itemRef) {
    // Storage for the paths when the call has its own list. KeychainsToSearch may point paths at
    // another list instead, so the code below must go through paths and not through given.
    std::vector<std::string> given;
    const std::vector<std::string> *paths = &given;   /* the kept search list: nothing here reads preferences */
    OSStatus status = KeychainsToSearch(keychainOrArray, given, paths);
    const bool secretWanted = passwordData != nullptr || passwordLength != nullptr;
    SearchHit hit;
    StoredItem found;
    OpenKeychain open;
    if (status == errSecSuccess) status = FindFirst(*paths, itemClass, criteria, secretWanted, hit, found, open);
    if (status != errSecSuccess) return status;
    // Held locally so that the caller's passwordData is not written until the item reference has
    // been made as well.
    void *secret = nullptr;
    // Passes the local pointer even when only the length is wanted, so HandOutSecret always has
    // somewhere to put its buffer.
    if (secretWanted) status = HandOutSecret(open, found, criteria, passwordLength, &secret);
    SecKeychainItemRef item = nullptr;
    if (status == errSecSuccess && itemRef != nullptr) {
        // The hit names its keychain by position in the searched list, so paths must still point
        // at the same, unchanged list here.
        SecKeychainRef keychain = NewKeychainRef((*paths)[hit.keychain]);
        item = keychain != nullptr ? NewItemRef(keychain, hit.uid, itemClass) : nullptr;
        // Drops the reference made just above, whether or not the item could be made from it.
        if (keychain != nullptr) CFRelease(keychain);
        if (item == nullptr) status = errSecAllocate;
    }
    // The buffer has no owner in two cases: making the item reference failed after the secret was
    // read, or the caller asked for the length alone. In both it is freed here; otherwise it
    // passes to the caller.
    if (secret != nullptr && (status != errSecSuccess || passwordData == nullptr)) FreeHandedOut(secret);
    if (status != errSecSuccess) return status;
    // Nothing from here on can fail, so the buffer and the item are handed over together.
    if (passwordData != nullptr) *passwordData = secret;
    if (itemRef != nullptr) *itemRef = item;
    return errSecSuccess;
}

}  // namespace

OSStatus SecKeychainAddGenericPassword(SecKeychainRef keychain, UInt32 serviceNameLength, const char *serviceName,
                                       UInt32 accountNameLength, const char *accountName, UInt32 passwordLength,
                                       const void *passwordData, SecKeychainItemRef *itemRef) {
    CallScope call("SecKeychainAddGenericPassword");
    call.keychain("keychain", keychain).text("serviceName", serviceNameLength, serviceName)
        .text("accountName", accountNameLength, accountName).text("passwordData", passwordLength, passwordData)
        .output("itemRef", itemRef);
    return call.run([&]() -> OSStatus {
        const TextArg texts[] = {
            {kSecServiceItemAttr, serviceNameLength, serviceName},
            {kSecAccountItemAttr, accountNameLength, accountName},
        };
        AttributeMap attributes;
        PutTexts(texts, 2, attributes);
        // Runs after PutTexts because it reads the service and account from the map.
        LabelITools(attributes);
        return AddPassword(keychain, kSecGenericPasswordItemClass, attributes, passwordLength, passwordData, itemRef);
    });
}

OSStatus SecKeychainAddInternetPassword(SecKeychainRef keychain, UInt32 serverNameLength, const char *serverName,
                                        UInt32 securityDomainLength, const char *securityDomain,
                                        UInt32 accountNameLength, const char *accountName, UInt32 pathLength,
                                        const char *path, UInt16 port, SecProtocolType protocol,
                                        SecAuthenticationType authenticationType, UInt32 passwordLength,
                                        const void *passwordData, SecKeychainItemRef *itemRef) {
    CallScope call("SecKeychainAddInternetPassword");
    call.keychain("keychain", keychain).text("serverName", serverNameLength, serverName)
        .text("securityDomain", securityDomainLength, securityDomain)
        .text("accountName", accountNameLength, accountName).text("path", pathLength, path).number("port", port)
        .number("protocol", protocol).number("authenticationType", authenticationType)
        .text("passwordData", passwordLength, passwordData).output("itemRef", itemRef);
    return call.run([&]() -> OSStatus {
        const TextArg texts[] = {
            {kSecServerItemAttr,         serverNameLength,     serverName},
            {kSecSecurityDomainItemAttr, securityDomainLength, securityDomain},
            {kSecAccountItemAttr,        accountNameLength,    accountName},
            {kSecPathItemAttr,           pathLength,           path},
        };
        AttributeMap attributes;
        PutTexts(texts, 4, attributes);
        // These three are stored even when 0. An add with port 0 stores a port of 0, while a find
        // with port 0 sets no port condition and so can still match that item.
        attributes[kSecPortItemAttr] = NumberValue(port);
        attributes[kSecProtocolItemAttr] = NumberValue(protocol);
        attributes[kSecAuthenticationTypeItemAttr] = NumberValue(authenticationType);
        return AddPassword(keychain, kSecInternetPasswordItemClass, attributes, passwordLength, passwordData, itemRef);
    });
}

OSStatus SecKeychainFindGenericPassword(CFTypeRef keychainOrArray, UInt32 serviceNameLength, const char *serviceName,
                                        UInt32 accountNameLength, const char *accountName, UInt32 *passwordLength,
                                        void **passwordData, SecKeychainItemRef *itemRef) {
    CallScope call("SecKeychainFindGenericPassword");
    call.keychain("keychainOrArray", keychainOrArray).text("serviceName", serviceNameLength, serviceName)
        .text("accountName", accountNameLength, accountName).output("passwordLength", passwordLength)
        .output("passwordData", passwordData).output("itemRef", itemRef);
    return call.run([&]() -> OSStatus {
        const TextArg texts[] = {
            {kSecServiceItemAttr, serviceNameLength, serviceName},
            {kSecAccountItemAttr, accountNameLength, accountName},
        };
        std::vector<Criterion> criteria;
        // With neither service nor account given, the first generic password in the searched
        // keychains is a match.
        PutCriteria(texts, 2, nullptr, 0, criteria);
        return FindPassword(keychainOrArray, kSecGenericPasswordItemClass, criteria, passwordLength, passwordData,
                            itemRef);
    });
}

OSStatus SecKeychainFindInternetPassword(CFTypeRef keychainOrArray, UInt32 serverNameLength, const char *serverName,
                                         UInt32 securityDomainLength, const char *securityDomain,
                                         UInt32 accountNameLength, const char *accountName, UInt32 pathLength,
                                         const char *path, UInt16 port, SecProtocolType protocol,
                                         SecAuthenticationType authenticationType, UInt32 *passwordLength,
                                         void **passwordData, SecKeychainItemRef *itemRef) {
    CallScope call("SecKeychainFindInternetPassword");
    call.keychain("keychainOrArray", keychainOrArray).text("serverName", serverNameLength, serverName)
        .text("securityDomain", securityDomainLength, securityDomain)
        .text("accountName", accountNameLength, accountName).text("path", pathLength, path).number("port", port)
        .number("protocol", protocol).number("authenticationType", authenticationType)
        .output("passwordLength", passwordLength).output("passwordData", passwordData).output("itemRef", itemRef);
    // An add stores pathLength bytes of the path, but this find measures the text itself. For
    // "/mail" with length 2, an add stores "/m" while the find looks for all five characters of
    // "/mail". The path must therefore end in a zero byte here, and an empty text sets no
    // condition whatever its length.
    return call.run([&]() -> OSStatus {
        /* The path criterion is the zero-terminated text: its length only has to be non-zero. */
        const TextArg texts[] = {
            {kSecServerItemAttr,         serverNameLength,     serverName},
            {kSecSecurityDomainItemAttr, securityDomainLength, securityDomain},
            {kSecAccountItemAttr,        accountNameLength,    accountName},
            {kSecPathItemAttr,           path != nullptr && pathLength != 0 ? static_cast<UInt32>(std::strlen(path)) : 0,
                                         path},
        };
        // The 16-bit port widens to 32 bits here, so all three numbers are compared in the form
        // NumberValue gave them when they were added.
        const NumberArg numbers[] = {
            {kSecPortItemAttr,               port},
            {kSecProtocolItemAttr,           protocol},
            {kSecAuthenticationTypeItemAttr, authenticationType},
        };
        std::vector<Criterion> criteria;
        PutCriteria(texts, 4, numbers, 3, criteria);
        return FindPassword(keychainOrArray, kSecInternetPasswordItemClass, criteria, passwordLength, passwordData,
                            itemRef);
    });
}
