/*
** keychain_commands.cpp: the verbs that make, remove, list, lock, unlock, set up and dump
** keychains.
*/
#include "item_format.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace sectool {
namespace {

/* A preference domain by its name in -d. */
bool DomainNamed(const char *name, SecPreferencesDomain *domain) {
    // The name must match exactly, case included. Without a match the caller's domain is left as
    // it was.
    static const struct { const char *name; SecPreferencesDomain domain; } kDomains[] = {
        {"user",    kSecPreferencesDomainUser},
        {"system",  kSecPreferencesDomainSystem},
        {"common",  kSecPreferencesDomainCommon},
        {"dynamic", kSecPreferencesDomainDynamic},
    };
    for (const auto &row : kDomains)
        if (std::strcmp(row.name, name) == 0) { *domain = row.domain; return true; }
    return false;
}

/* "Call name" for a message about one keychain. */
std::string About(const char *call, const char *name) { return std::string(call) + " " + name; }

/* Opens the operand as a keychain, or leaves keychain null (the default) without one. */
OSStatus OpenOptional(Tool &tool, const char *name, CFOwner<SecKeychainRef> &keychain) {
    // Success without opening anything: the null keychain goes on to the Keychain Services call,
    // which takes it as the default one.
    if (name == nullptr) return errSecSuccess;
    OSStatus status = SecKeychainOpen(name, keychain.out());
    return status == errSecSuccess ? status : Report(tool, About("SecKeychainOpen", name).c_str(), status);
}

// The line format shared by the search list and the default keychain: four spaces, then the path
// in quotes.
void PrintPath(Tool &tool, SecKeychainRef keychain) {
    std::fprintf(tool.out, "    \"%s\"\n", KeychainPath(keychain).c_str());
}

// Creates the operands in order and stops at the first failure; keychains already made stay. With
// neither -p nor -P, a new password is asked for each operand, while -p gives the same one to all
// of them.
int CreateKeychain(Tool &tool, int argc, char *const *argv) {
    Options options(argc, argv, "Pp:");
    const char *password = nullptr;
    bool promptUser = false;
    // The options have to be read to the end before index() is used as the position of the first
    // operand.
    for (int c; (c = options.next()) != -1;) {
        if (c == 'P') promptUser = true;
        else if (c == 'p') password = options.value();
        else return kShowUsage;
    }
    if (options.index() >= argc) return kShowUsage;
    for (int i = options.index(); i < argc; i++) {
        // The null pointer, not an empty string, stands for "no -p", so -p "" is taken as a given
        // password and nothing is asked.
        std::string secret = password != nullptr ? password : "";
        if (password == nullptr && !promptUser && !ReadNewSecret(tool, "password for new keychain", secret)) return 1;
        CFOwner<SecKeychainRef> keychain;
        // With -P alone the secret is empty and promptUser leaves the asking to Keychain Services.
        OSStatus status = SecKeychainCreate(argv[i], static_cast<UInt32>(secret.size()), secret.data(),
                                            promptUser, nullptr, keychain.out());
        if (status != errSecSuccess) return Report(tool, About("SecKeychainCreate", argv[i]).c_str(), status);
    }
    return 0;
}

int DeleteKeychain(Tool &tool, int argc, char *const *argv) {
    Options options(argc, argv, "");
    if (options.next() != -1 || options.index() >= argc) return kShowUsage;
    for (int i = options.index(); i < argc; i++) {
        CFOwner<SecKeychainRef> keychain;
        OSStatus status = OpenOptional(tool, argv[i], keychain);
        if (status == errSecSuccess) status = SecKeychainDelete(keychain.get());
        if (status != errSecSuccess) return Report(tool, "SecKeychainDelete", status);   /* the Mac's label */
    }
    return 0;
}

/* -d and -s, shared by list-keychains and default-keychain. */
struct DomainOptions {
    // Tells whether -d was given. The initial domain is not used by itself: without -d the
    // commands call the functions that take no domain.
    bool                 hasDomain = false;
    SecPreferencesDomain domain = kSecPreferencesDomainUser;
    bool                 set = false;
};

// Gives false for an unknown option and for a -d name that is not in the table, and both callers
// then show the usage. -s takes no value of its own: in "-d system -s a b" the names a and b
// remain as operands.
bool ParseDomainOptions(Options &options, DomainOptions &parsed) {
    for (int c; (c = options.next()) != -1;) {
        if (c == 's') parsed.set = true;
        else if (c == 'd' && DomainNamed(options.value(), &parsed.domain)) parsed.hasDomain = true;
        else return false;
    }
    return true;
}

int ListKeychains(Tool &tool, int argc, char *const *argv) {
    Options options(argc, argv, "d:s");
    DomainOptions parsed;
    // Operands have a meaning only with -s, so "list-keychains a" shows the usage instead of
    // ignoring a.
    if (!ParseDomainOptions(options, parsed) || (!parsed.set && options.index() < argc)) return kShowUsage;
    if (parsed.set) {
        CFOwner<CFArrayRef> keychains;
        OSStatus status = KeychainsFromOperands(options.index(), argc, argv, keychains.out());
        if (status != errSecSuccess) return Report(tool, "SecKeychainOpen", status);
        // The new list replaces the old one; nothing is appended. A caller who wants to keep the
        // present keychains has to name them too.
        status = parsed.hasDomain ? SecKeychainSetDomainSearchList(parsed.domain, keychains.get())
                                  : SecKeychainSetSearchList(keychains.get());
        return status == errSecSuccess ? 0 : Report(tool, "SecKeychainSetSearchList", status);
    }
    CFOwner<CFArrayRef> list;
    OSStatus status = parsed.hasDomain ? SecKeychainCopyDomainSearchList(parsed.domain, list.out())
                                       : SecKeychainCopySearchList(list.out());
    if (status != errSecSuccess) return Report(tool, "SecKeychainCopySearchList", status);
    // The array keeps ownership of its keychains, so they are only borrowed here and need the list
    // alive. The const_cast is there because CFArray hands out const pointers and SecKeychainRef
    // is not one.
    for (CFIndex i = 0; i < CFArrayGetCount(list.get()); i++)
        PrintPath(tool, static_cast<SecKeychainRef>(const_cast<void *>(CFArrayGetValueAtIndex(list.get(), i))));
    return 0;
}

int DefaultKeychain(Tool &tool, int argc, char *const *argv) {
    Options options(argc, argv, "d:s");
    DomainOptions parsed;
    // Allows one operand with -s and none without: "-s a b" is 2 > 1 and "a" alone is 1 > 0, so
    // both show the usage.
    if (!ParseDomainOptions(options, parsed) || argc - options.index() > (parsed.set ? 1 : 0)) return kShowUsage;
    if (parsed.set) {
        CFOwner<SecKeychainRef> keychain;
        // -s without an operand leaves keychain null, and that null is what the setting call
        // receives.
        OSStatus status = OpenOptional(tool, options.index() < argc ? argv[options.index()] : nullptr, keychain);
        // OpenOptional has already reported this failure, so only the status is passed on.
        if (status != errSecSuccess) return status;
        status = parsed.hasDomain ? SecKeychainSetDomainDefault(parsed.domain, keychain.get())
                                  : SecKeychainSetDefault(keychain.get());
        return status == errSecSuccess ? 0 : Report(tool, "SecKeychainSetDefault", status);
    }
    CFOwner<SecKeychainRef> keychain;
    OSStatus status = parsed.hasDomain ? SecKeychainCopyDomainDefault(parsed.domain, keychain.out())
                                       : SecKeychainCopyDefault(keychain.out());
    if (status != errSecSuccess) return Report(tool, "SecKeychainCopyDefault", status);
    PrintPath(tool, keychain.get());
    return 0;
}

int LockKeychain(Tool &tool, int argc, char *const *argv) {
    Options options(argc, argv, "a");
    bool all = false;
    for (int c; (c = options.next()) != -1;) {
        if (c == 'a') all = true;
        else return kShowUsage;
    }
    int operands = argc - options.index();
    // -a already covers every keychain, so it cannot be combined with a name.
    if (operands > 1 || (all && operands > 0)) return kShowUsage;
    if (all) {
        OSStatus status = SecKeychainLockAll();
        return status == errSecSuccess ? 0 : Report(tool, "SecKeychainLockAll", status);
    }
    const char *name = operands == 1 ? argv[options.index()] : nullptr;
    CFOwner<SecKeychainRef> keychain;
    OSStatus status = OpenOptional(tool, name, keychain);
    if (status != errSecSuccess) return status;
    status = SecKeychainLock(keychain.get());
    // "<NULL>" appears only in the message, to show that the command ran without a name.
    return status == errSecSuccess ? 0 : Report(tool, About("SecKeychainLock", name ? name : "<NULL>").c_str(), status);
}

/*
** Says once per process, on the error stream, when an unlock lasts for this process only:
** the Security stand-in shares lock state through the kernel's user keyring where it can and
** tells whether it does (a Mac's framework has no such call: its unlocks are the session's).
*/
void NoteUnlockScope(Tool &tool) {
    static bool noted = false;
    using Shared = int (*)(void);
    Shared shared = reinterpret_cast<Shared>(dlsym(RTLD_DEFAULT, "KCSecuritySessionShared"));
    if (noted || shared == nullptr || shared() != 0) return;
    noted = true;
    std::fputs("security: the kernel's user keyring is not available (or KC_SECURITY_SESSION=off): "
               "unlocks last for this process only\n", tool.err);
}

/* Unlocks keychain (null: the default) with secret, reporting a failure as about name. */
int UnlockWith(Tool &tool, SecKeychainRef keychain, const char *name, const std::string &secret, bool usePassword) {
    OSStatus status = SecKeychainUnlock(keychain, static_cast<UInt32>(secret.size()), secret.data(), usePassword);
    if (status != errSecSuccess) return Report(tool, About("SecKeychainUnlock", name ? name : "<NULL>").c_str(), status);
    NoteUnlockScope(tool);
    return 0;
}

int UnlockKeychain(Tool &tool, int argc, char *const *argv) {
    Options options(argc, argv, "p:u");
    const char *password = nullptr;
    bool usePassword = true;
    for (int c; (c = options.next()) != -1;) {
        if (c == 'p') password = options.value();
        else if (c == 'u') usePassword = false;
        else return kShowUsage;
    }
    if (argc - options.index() > 1) return kShowUsage;
    const char *name = options.index() < argc ? argv[options.index()] : nullptr;
    std::string secret = password != nullptr ? password : "";
    if (usePassword && password == nullptr) {
        std::string prompt = std::string("password to unlock ") + (name ? name : "default") + ": ";
        if (!tool.readSecret(prompt.c_str(), secret)) {
            std::fprintf(tool.err, "security: no password could be read from the terminal\n");
            return 1;
        }
    }
    CFOwner<SecKeychainRef> keychain;
    OSStatus status = OpenOptional(tool, name, keychain);
    if (status != errSecSuccess) return status;
    return UnlockWith(tool, keychain.get(), name, secret, usePassword);
}

/*
** What a Mac's login does for its user: ~/Library/Keychains/login.keychain is made when
** missing (with the password given, or asked for twice), becomes the default keychain and
** is unlocked for the session.
*/
int Login(Tool &tool, int argc, char *const *argv) {
    Options options(argc, argv, "p:");
    const char *password = nullptr;
    for (int c; (c = options.next()) != -1;) {
        if (c == 'p') password = options.value();
        else return kShowUsage;
    }
    if (options.index() != argc) return kShowUsage;
    const char *home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        std::fputs("security: login: HOME is not set\n", tool.err);
        return 1;
    }
    std::string path = std::string(home) + "/Library/Keychains/login.keychain";
    bool exists = access(path.c_str(), F_OK) == 0;
    std::string secret = password != nullptr ? password : "";
    if (password == nullptr && exists && !tool.readSecret("password to unlock login: ", secret)) {
        std::fprintf(tool.err, "security: no password could be read from the terminal\n");
        return 1;
    }
    if (password == nullptr && !exists && !ReadNewSecret(tool, "password for new keychain", secret)) return 1;
    CFOwner<SecKeychainRef> keychain;
    OSStatus status = exists ? SecKeychainOpen(path.c_str(), keychain.out())
                             : SecKeychainCreate(path.c_str(), static_cast<UInt32>(secret.size()), secret.data(),
                                                 false, nullptr, keychain.out());
    if (status != errSecSuccess)
        return Report(tool, About(exists ? "SecKeychainOpen" : "SecKeychainCreate", path.c_str()).c_str(), status);
    status = SecKeychainSetDefault(keychain.get());
    if (status != errSecSuccess) return Report(tool, "SecKeychainSetDefault", status);
    return UnlockWith(tool, keychain.get(), path.c_str(), secret, true);
}

int SetKeychainSettings(Tool &tool, int argc, char *const *argv) {
    Options options(argc, argv, "lut:");
    /* As the Mac's: without -t the interval is INT_MAX, no time-out (-u alone changes nothing). */
    SecKeychainSettings settings = {SEC_KEYCHAIN_SETTINGS_VERS1, false, false, INT_MAX};
    for (int c; (c = options.next()) != -1;) {
        char *end = nullptr;
        if (c == 'l') {
            settings.lockOnSleep = true;
        } else if (c == 'u') {
            settings.useLockInterval = true;
        } else if (c == 't') {
            unsigned long seconds = std::strtoul(options.value(), &end, 10);
            if (*options.value() == '-' || end == options.value() || *end != '\0' || seconds > INT_MAX) return kShowUsage;
            settings.lockInterval = static_cast<UInt32>(seconds);
        } else {
            return kShowUsage;
        }
    }
    if (argc - options.index() > 1) return kShowUsage;
    const char *name = options.index() < argc ? argv[options.index()] : nullptr;
    CFOwner<SecKeychainRef> keychain;
    OSStatus status = OpenOptional(tool, name, keychain);
    if (status != errSecSuccess) return status;
    status = SecKeychainSetSettings(keychain.get(), &settings);
    return status == errSecSuccess ? 0 : Report(tool, About("SecKeychainSetSettings", name ? name : "<NULL>").c_str(), status);
}

/* Like the Mac's, the line goes to the error stream. */
int ShowKeychainInfo(Tool &tool, int argc, char *const *argv) {
    Options options(argc, argv, "");
    if (options.next() != -1 || argc - options.index() > 1) return kShowUsage;
    const char *name = options.index() < argc ? argv[options.index()] : nullptr;
    CFOwner<SecKeychainRef> keychain;
    OSStatus status = OpenOptional(tool, name, keychain);
    SecKeychainSettings settings = {SEC_KEYCHAIN_SETTINGS_VERS1, false, false, 0};
    if (status == errSecSuccess) status = SecKeychainCopySettings(keychain.get(), &settings);
    if (status != errSecSuccess) return Report(tool, About("SecKeychainCopySettings", name ? name : "<NULL>").c_str(), status);
    /* The Mac's form: the operand as given ("<NULL>" without one); no time-out exactly when the
    ** interval is INT_MAX (useLockInterval is never written back). */
    std::fprintf(tool.err, "Keychain \"%s\"%s", name != nullptr ? name : "<NULL>", settings.lockOnSleep ? " lock-on-sleep" : "");
    if (settings.lockInterval == static_cast<UInt32>(INT_MAX)) std::fputs(" no-timeout\n", tool.err);
    else std::fprintf(tool.err, " timeout=%ds\n", static_cast<int>(settings.lockInterval));
    return 0;
}

/* Prints every password item of one keychain, each with its secret when asked. */
OSStatus DumpOne(Tool &tool, SecKeychainRef keychain, bool withData) {
    // A search covers one item class, so the keychain is searched three times and its items come
    // out grouped in this order.
    static const SecItemClass kClasses[] = {kSecGenericPasswordItemClass, kSecInternetPasswordItemClass,
                                            kSecAppleSharePasswordItemClass};
    for (SecItemClass itemClass : kClasses) {
        CFOwner<SecKeychainSearchRef> search;
        // The null attribute list sets no condition, so every item of the class matches.
        OSStatus status = SecKeychainSearchCreateFromAttributes(keychain, itemClass, nullptr, search.out());
        if (status != errSecSuccess) return Report(tool, "SecKeychainSearchCreateFromAttributes", status);
        for (;;) {
            CFOwner<SecKeychainItemRef> item;
            status = SecKeychainSearchCopyNext(search.get(), item.out());
            // This status is the normal end of a search, not a failure; the next class follows.
            if (status == errSecItemNotFound) break;
            if (status != errSecSuccess) return Report(tool, "SecKeychainSearchCopyNext", status);
            status = PrintItem(tool, item.get());
            std::string secret;
            // The secret is read only after the attributes are printed. If the read fails, the
            // item stands in the output without its data and the dump ends there.
            if (status == errSecSuccess && withData) status = CopySecret(tool, item.get(), secret);
            if (status != errSecSuccess) return status;
            if (withData) {
                std::fputs("data:\n", tool.out);
                PrintValue(tool.out, secret);
                // PrintValue does not end its line.
                std::fputc('\n', tool.out);
            }
        }
    }
    return errSecSuccess;
}

/* -a (access control lists) is accepted; these keychains keep none, so there is none to show. */
int DumpKeychain(Tool &tool, int argc, char *const *argv) {
    Options options(argc, argv, "ad");
    bool withData = false;
    for (int c; (c = options.next()) != -1;) {
        if (c == 'd') withData = true;
        else if (c != 'a') return kShowUsage;
    }
    CFOwner<CFArrayRef> list;
    // Without operands the whole search list is dumped, in its order.
    OSStatus status = options.index() < argc ? KeychainsFromOperands(options.index(), argc, argv, list.out())
                                             : SecKeychainCopySearchList(list.out());
    if (status != errSecSuccess) return Report(tool, "SecKeychainCopySearchList", status);
    for (CFIndex i = 0; i < CFArrayGetCount(list.get()) && status == errSecSuccess; i++) {
        SecKeychainRef keychain = static_cast<SecKeychainRef>(const_cast<void *>(CFArrayGetValueAtIndex(list.get(), i)));
        SecKeychainStatus state = 0;
        // Only the result of the call matters, not the state it gives. SecKeychainOpen can succeed
        // for a keychain file that does not exist, so this stops the dump before a search is
        // started on one.
        status = SecKeychainGetStatus(keychain, &state);
        if (status != errSecSuccess) return Report(tool, About("SecKeychainGetStatus", KeychainPath(keychain).c_str()).c_str(), status);
        // A failure inside DumpOne is already reported; it ends the loop through the loop's
        // condition and becomes the command's result.
        status = DumpOne(tool, keychain, withData);
    }
    return status;
}

}  // namespace

const Command kKeychainCommands[] = {
    {"list-keychains", ListKeychains,
     "list-keychains [-d user|system|common|dynamic] [-s [keychain...]]",
     "Display or manipulate the keychain search list."},
    {"default-keychain", DefaultKeychain,
     "default-keychain [-d user|system|common|dynamic] [-s [keychain]]",
     "Display or set the default keychain."},
    {"create-keychain", CreateKeychain, "create-keychain [-P] [-p password] [keychain...]",
     "Create keychains and add them to the search list."},
    {"delete-keychain", DeleteKeychain, "delete-keychain [keychain...]",
     "Delete keychains and remove them from the search list."},
    {"lock-keychain", LockKeychain, "lock-keychain [-a | keychain]",
     "Lock the specified keychain, or every keychain with -a."},
    {"unlock-keychain", UnlockKeychain, "unlock-keychain [-u] [-p password] [keychain]",
     "Unlock the specified keychain."},
    {"login", Login, "login [-p password]",
     "Make the login keychain when missing, make it the default and unlock it for the session."},
    {"set-keychain-settings", SetKeychainSettings, "set-keychain-settings [-lu] [-t timeout] [keychain]",
     "Set settings for a keychain."},
    {"show-keychain-info", ShowKeychainInfo, "show-keychain-info [keychain]",
     "Show the settings for a keychain."},
    {"dump-keychain", DumpKeychain, "dump-keychain [-ad] [keychain...]",
     "Dump the contents of one or more keychains."},
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace sectool
