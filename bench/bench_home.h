/*
** bench_home.h: what the Security benchmarks share: a temporary HOME made once per run
** (preferences in it, no prompts, the cheapest key derivation unless one is set), and
** generic passwords of one service numbered i, and a listing of them.
*/
#ifndef BENCH_BENCH_HOME_H
#define BENCH_BENCH_HOME_H

#include <Security/Security.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace bench {

inline std::string BenchHome() {
    static const std::string home = [] {
        char pattern[] = "/tmp/kc-bench-XXXXXX";
        std::string made = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
        setenv("HOME", made.c_str(), 1);
        setenv("KC_SECURITY_PREFERENCES_DIR", (made + "/domains").c_str(), 1);
        setenv("KC_SECURITY_PROMPT", "off", 1);
        if (std::getenv("KC_SECURITY_KDF") == nullptr) setenv("KC_SECURITY_KDF", "fast", 1);
        return made;
    }();
    return home;
}

inline std::string Account(int i) { return "account-" + std::to_string(i); }
inline std::string Password(int i) { return "password-" + std::to_string(i); }

/* Adds the generic password of service numbered i: account-i, password-i. */
inline OSStatus AddOne(SecKeychainRef keychain, const std::string &service, int i) {
    const std::string account = Account(i), password = Password(i);
    return SecKeychainAddGenericPassword(keychain, static_cast<UInt32>(service.size()), service.data(),
                                         static_cast<UInt32>(account.size()), account.data(),
                                         static_cast<UInt32>(password.size()), password.data(), nullptr);
}

/* Lists every generic password of keychain by search and next, releasing each; how many, -1 on failure. */
inline int ListBySearch(SecKeychainRef keychain) {
    SecKeychainSearchRef search = nullptr;
    if (SecKeychainSearchCreateFromAttributes(keychain, kSecGenericPasswordItemClass, nullptr, &search) !=
        errSecSuccess)
        return -1;
    int listed = 0;
    SecKeychainItemRef item = nullptr;
    while (SecKeychainSearchCopyNext(search, &item) == errSecSuccess) {
        listed++;
        CFRelease(item);
    }
    CFRelease(search);
    return listed;
}

}  // namespace bench

#endif
