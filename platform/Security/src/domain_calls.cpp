/*
** domain_calls.cpp: the default keychain and search list of each preference domain.
** Lists and defaults are kept as paths; references are made fresh on every copy.
*/
#include "call_scope.h"
#include "sec_session.h"

using namespace kcstore;

namespace {

/*
** The dynamic domain has no default and no search list of its own to set: the calls that
** name a domain refuse it for those, as for a domain that does not exist.
*/
OSStatus RefuseDynamic(SecPreferencesDomain domain) {
    // Called inside run() before any preferences are loaded, so a refused call leaves the stored
    // preferences alone. The calls that work on CurrentDomain() don't pass through here.
    return domain == kSecPreferencesDomainDynamic ? errSecInvalidPrefsDomain : errSecSuccess;
}

/* A new CFArray (owned by the caller) of new keychain references for paths. */
CFArrayRef NewKeychainArray(const std::vector<std::string> &paths) {
    // A capacity of 0 means no fixed limit. The type callbacks make the array retain what is
    // appended and release it when the array is freed.
    CFMutableArrayRef array = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
    if (array == nullptr) return nullptr;
    for (const std::string &path : paths) {
        SecKeychainRef keychain = NewKeychainRef(path);
        if (keychain == nullptr) {
            // Releasing the array also releases the references already appended, so a failure
            // halfway leaks none of them.
            CFRelease(array);
            return nullptr;
        }
        CFArrayAppendValue(array, keychain);
        // The array holds its own retain by now; without this release each reference would outlive
        // the array.
        CFRelease(keychain);
    }
    // No paths give an empty array rather than null, so null means only that something could not
    // be created.
    return array;
}

/* The domain's own list, or (current true) the search list as the current domain sees it. */
OSStatus CopyList(SecPreferencesDomain domain, bool current, CFArrayRef *searchList) {
    if (searchList == nullptr) return errSecParam;
    std::vector<std::string> paths;
    DomainPrefs prefs;
    OSStatus status = current ? CurrentSearchList(domain, paths) : LoadDomain(domain, prefs);
    if (status != errSecSuccess) return status;
    *searchList = NewKeychainArray(current ? paths : EffectiveSearchList(prefs));
    return *searchList != nullptr ? errSecSuccess : errSecAllocate;
}

/* Sets the domain's own list; as the current domain's (current true), only its own part. */
OSStatus SetList(SecPreferencesDomain domain, bool current, CFArrayRef searchList) {
    if (searchList == nullptr || CFGetTypeID(searchList) != CFArrayGetTypeID()) return errSecParam;
    DomainPrefs prefs;
    OSStatus status = LoadDomain(domain, prefs);
    if (status != errSecSuccess) return status;
    status = KeychainsToSearch(searchList, prefs.searchList);
    if (status == errSecSuccess && current) status = OwnPartOfSearchList(domain, prefs.searchList);
    if (status != errSecSuccess) return status;
    prefs.searchListSet = true;
    return SaveDomain(domain, prefs);
}

OSStatus CopyDefaultOf(SecPreferencesDomain domain, SecKeychainRef *keychain) {
    if (keychain == nullptr) return errSecParam;
    DomainPrefs prefs;
    OSStatus status = LoadDomain(domain, prefs);
    if (status != errSecSuccess) return status;
    // An empty path is the mark for no default, the same one SetDefaultOf writes for a null
    // keychain.
    if (prefs.defaultPath.empty()) return errSecNoDefaultKeychain;
    *keychain = NewKeychainRef(prefs.defaultPath);
    return *keychain != nullptr ? errSecSuccess : errSecAllocate;
}

/*
** A null keychain means the current default, as on the Mac: nothing changes, and
** errSecNoDefaultKeychain when there is none. A default is never cleared this way.
*/
OSStatus SetDefaultOf(SecPreferencesDomain domain, SecKeychainRef keychain) {
    if (keychain != nullptr && !IsKeychain(keychain)) return errSecInvalidKeychain;
    DomainPrefs prefs;
    OSStatus status = LoadDomain(domain, prefs);
    if (status != errSecSuccess) return status;
    if (keychain == nullptr) return prefs.defaultPath.empty() ? errSecNoDefaultKeychain : errSecSuccess;
    prefs.defaultPath = KeychainPath(keychain);
    return SaveDomain(domain, prefs);
}

}  // namespace

OSStatus SecKeychainSetDefault(SecKeychainRef keychain) {
    CallScope call("SecKeychainSetDefault");
    call.keychain("keychain", keychain);
    // CurrentDomain() is called within the body, so it runs under the library lock, an exception
    // from it becomes a status, and a forced status skips it.
    return call.run([&]() -> OSStatus { return SetDefaultOf(CurrentDomain(), keychain); });
}

OSStatus SecKeychainCopyDefault(SecKeychainRef *keychain) {
    CallScope call("SecKeychainCopyDefault");
    call.output("keychain", keychain);
    return call.run([&]() -> OSStatus { return CopyDefaultOf(CurrentDomain(), keychain); });
}

OSStatus SecKeychainCopySearchList(CFArrayRef *searchList) {
    CallScope call("SecKeychainCopySearchList");
    call.output("searchList", searchList);
    return call.run([&]() -> OSStatus { return CopyList(CurrentDomain(), true, searchList); });
}

OSStatus SecKeychainSetSearchList(CFArrayRef searchList) {
    CallScope call("SecKeychainSetSearchList");
    call.keychain("searchList", searchList);
    return call.run([&]() -> OSStatus { return SetList(CurrentDomain(), true, searchList); });
}

OSStatus SecKeychainCopyDomainSearchList(SecPreferencesDomain domain, CFArrayRef *searchList) {
    CallScope call("SecKeychainCopyDomainSearchList");
    call.number("domain", domain).output("searchList", searchList);
    return call.run([&]() -> OSStatus { return CopyList(domain, false, searchList); });
}

OSStatus SecKeychainSetDomainSearchList(SecPreferencesDomain domain, CFArrayRef searchList) {
    CallScope call("SecKeychainSetDomainSearchList");
    call.number("domain", domain).keychain("searchList", searchList);
    return call.run([&]() -> OSStatus {
        OSStatus status = RefuseDynamic(domain);
        return status == errSecSuccess ? SetList(domain, false, searchList) : status;
    });
}

OSStatus SecKeychainCopyDomainDefault(SecPreferencesDomain domain, SecKeychainRef *keychain) {
    CallScope call("SecKeychainCopyDomainDefault");
    call.number("domain", domain).output("keychain", keychain);
    return call.run([&]() -> OSStatus {
        OSStatus status = RefuseDynamic(domain);
        return status == errSecSuccess ? CopyDefaultOf(domain, keychain) : status;
    });
}

OSStatus SecKeychainSetDomainDefault(SecPreferencesDomain domain, SecKeychainRef keychain) {
    CallScope call("SecKeychainSetDomainDefault");
    call.number("domain", domain).keychain("keychain", keychain);
    return call.run([&]() -> OSStatus {
        // The domain is judged before the keychain: with the dynamic domain even a null keychain
        // gives errSecInvalidPrefsDomain.
        OSStatus status = RefuseDynamic(domain);
        return status == errSecSuccess ? SetDefaultOf(domain, keychain) : status;
    });
}
