/*
** keychain_calls.cpp: keychains: create, open, delete, lock and unlock, status, path,
** settings, version, the default keychain and the process-wide settings.
*/
#include "call_scope.h"
#include "misuse.h"
#include "sec_session.h"
#include "session_keyring.h"
#include "terminal_prompt.h"

#include <Security/SecKeychain.h>

#include <climits>
#include <cstring>
#include <unistd.h>

using namespace kcstore;

namespace {

constexpr UInt32 kLibraryVersion = 0x02028000;

// Null data gives an empty string whatever length says. Otherwise exactly length bytes are copied,
// zero bytes included, so the data needs no terminator.
std::string Bytes(UInt32 length, const void *data) {
    return data != nullptr ? std::string(static_cast<const char *>(data), length) : std::string();
}

/* A new header for a keychain locked with password, and its key. */
OSStatus NewHeader(const std::string &password, KeychainHeader &header, std::unique_ptr<GuardedKey> &key) {
    // The id, the key derivation parameters and the key have to exist before the seal at the end:
    // DeriveKey takes header.kdf, and the check value's associated data is built from keychainId.
    header.keychainId = RandomBytes(kUidBytes);
    header.kdf = NewKdfParams();
    header.referenceKey = RandomBytes(kKeyBytes);
    key = DeriveKey(password, header.kdf);
    // No key means nothing to seal with. The header is then only partly filled, and CreateKeychain
    // goes no further with it.
    if (!key) return errSecAllocate;
    // The check value is sealed with the password's key and tied to this keychain's id. The header
    // itself receives the nonce and the sealed bytes, not the password or the derived key.
    SealSecret(*key, CheckValue(), CheckAssociatedData(header.keychainId), header.checkNonce, header.checkSealed);
    return errSecSuccess;
}

/*
** A new keychain's settings, as the Mac's (SSDatabase's defaults): locked on sleep and after
** 300 idle seconds. The file also keeps whether an idle time-out applies: it does unless the
** interval is INT_MAX, the Mac's "no time-out".
*/
StoredSettings NewKeychainSettings() {
    StoredSettings settings;
    settings.lockOnSleep = true;
    settings.lockInterval = 300;
    settings.useLockInterval = true;
    return settings;
}

OSStatus AskNewPassword(const std::string &path, std::string &password) {
    // Checked before the terminal is touched. After SecKeychainSetUserInteractionAllowed(0),
    // creating a keychain with promptUser fails here, before any file is made.
    if (!InteractionAllowed()) return errSecInteractionNotAllowed;
    return AskOnTerminal("New password for keychain " + path + ": ", password);
}

/*
** Adds path to the end of the current domain's search list unless it is there, and makes
** it the domain's default when the domain has none.
*/
void AdoptNewKeychain(const std::string &path) {
    // This step has no status of its own: a domain that cannot be loaded is left as it was, and
    // the creation that called it still succeeds.
    DomainPrefs prefs;
    if (LoadDomain(CurrentDomain(), prefs) != errSecSuccess) return;
    if (prefs.defaultPath.empty()) prefs.defaultPath = path;
    // The list in effect is the starting point, not prefs.searchList, because the result is stored
    // as the domain's explicit list. Entries in effect until now therefore stay in it.
    std::vector<std::string> list = EffectiveSearchList(prefs);
    bool listed = false;
    for (const std::string &entry : list) listed = listed || entry == path;
    // Keeps a path from being listed twice. With [A] in effect, adding B stores [A, B], while
    // creating A again stores [A].
    if (!listed) list.push_back(path);
    prefs.searchList = list;
    prefs.searchListSet = true;
    SaveDomain(CurrentDomain(), prefs);
}

/* Takes path out of every domain's search list and default. */
void ForgetEverywhere(const std::string &path) {
    // Counts through the domain constants, both ends included, so it relies on their being
    // consecutive. The dynamic domain is covered here although it cannot be made the current one.
    for (int number = kSecPreferencesDomainUser; number <= kSecPreferencesDomainDynamic; number++) {
        const SecPreferencesDomain d = static_cast<SecPreferencesDomain>(number);
        DomainPrefs prefs;
        // One domain that cannot be loaded does not keep the path from being taken out of the
        // others.
        if (LoadDomain(d, prefs) != errSecSuccess) continue;
        bool changed = false;
        if (prefs.defaultPath == path) prefs.defaultPath.clear(), changed = true;
        // The iterator moves on by itself only when nothing was erased, since erase already
        // returns the entry after the removed one. Repeated entries all go: removing A from [A, B,
        // A] leaves [B].
        for (auto it = prefs.searchList.begin(); it != prefs.searchList.end();)
            if (*it == path) it = prefs.searchList.erase(it), changed = true;
            else ++it;
        // Domains that never named the path are not written again.
        if (changed) SaveDomain(d, prefs);
    }
}

// The password becomes a key, the key seals the header's check value, and the header goes into a
// new file. The same key is then handed to the keychain's state, so the password need not be asked
// for or derived from again. Each step up to connecting runs only while status is still
// errSecSuccess.
OSStatus CreateKeychain(const char *pathName, UInt32 passwordLength, const void *password, Boolean promptUser,
                        SecKeychainRef *keychain) {
    if (pathName == nullptr || pathName[0] == '\0') return errSecParam;
    // Without a prompt the password pointer must be given. A non-null pointer with length 0 passes
    // and stands for the empty password.
    if (!promptUser && password == nullptr) return errSecParam;
    std::string path = KeychainPathFor(pathName);
    std::string secret = Bytes(passwordLength, password);
    OSStatus status = promptUser ? AskNewPassword(path, secret) : errSecSuccess;
    KeychainHeader header;
    std::unique_ptr<GuardedKey> key;
    if (status == errSecSuccess) status = NewHeader(secret, header, key);
    // Outside the status chain on purpose: the password is wiped whether or not the earlier steps
    // succeeded, and nothing after this needs it.
    Wipe(secret);
    if (status == errSecSuccess) status = Database::Create(path, header, NewKeychainSettings());
    OpenKeychain open;
    if (status == errSecSuccess) {
        // State is looked up by path, so what was remembered for an earlier keychain at this path
        // must go before Connect picks it up. It is dropped only once the new file exists; a
        // failed creation leaves it alone.
        StateFor(path).forget();
        status = Connect(path, open);
    }
    if (status != errSecSuccess) return status;
    // Ownership of the key moves to the state; the local pointer is empty from here on.
    open.state->adoptKey(std::move(key));
    AdoptNewKeychain(path);
    if (keychain == nullptr) return errSecParam;   /* as on the Mac: the keychain is made first */
    *keychain = NewKeychainRef(path);
    return *keychain != nullptr ? errSecSuccess : errSecAllocate;
}

// Two ways to unlock. Without usePassword the password arguments are ignored and EnsureUnlocked
// decides what is needed. With it, the given bytes go to the state's unlock, even when the
// keychain is already unlocked.
OSStatus UnlockKeychain(SecKeychainRef keychain, UInt32 passwordLength, const void *password, Boolean usePassword) {
    std::string path;
    OpenKeychain open;
    OSStatus status = KeychainOrDefault(keychain, path);
    if (status == errSecSuccess) status = Connect(path, open);
    if (status != errSecSuccess) return status;
    if (!usePassword) return EnsureUnlocked(open);   /* an unlocked keychain asks nobody */
    // A null password with length 0 is tried as the empty password.
    std::string secret = Bytes(passwordLength, password);
    status = open.state->unlock(secret);
    Wipe(secret);
    return status;
}

// The result is 2 (readable) for a locked keychain and 1 | 4 | 2 = 7 for an unlocked one. The
// caller's variable is written only on success.
OSStatus KeychainStatus(SecKeychainRef keychain, SecKeychainStatus *keychainStatus) {
    if (keychainStatus == nullptr) return errSecParam;
    std::string path;
    OpenKeychain open;
    OSStatus status = KeychainOrDefault(keychain, path);
    if (status == errSecSuccess) status = Connect(path, open);
    if (status != errSecSuccess) return status;
    /* A locked keychain can be searched but not changed: readable only. An unlocked one is 7
    ** even when its file cannot be written (the Mac reports the lock state, not the file's). */
    bool unlocked = open.state->unlocked();
    *keychainStatus = (unlocked ? kSecUnlockStateStatus | kSecWritePermStatus : 0) | kSecReadPermStatus;
    return errSecSuccess;
}

/* A NULL keychain names the default keychain. */
OSStatus KeychainPathOf(SecKeychainRef keychain, UInt32 *ioPathLength, char *pathName) {
    std::string path;
    OSStatus status = KeychainOrDefault(keychain, path);
    // The keychain is resolved before the output pointers are looked at, so a failure to resolve
    // it is reported ahead of errSecParam.
    if (status != errSecSuccess) return status;
    if (ioPathLength == nullptr || pathName == nullptr) return errSecParam;
    // ioPathLength is both input and output: the buffer size has to be read before the path's
    // length replaces it.
    UInt32 capacity = *ioPathLength;
    *ioPathLength = static_cast<UInt32>(path.size());
    // The reported length leaves out the terminator, but the buffer must hold it. A path of 20
    // characters needs 21 bytes: with a capacity of 20 the caller gets errSecBufferTooSmall and a
    // length of 20, and must allocate one more than that.
    if (path.size() + 1 > capacity) return errSecBufferTooSmall;
    std::memcpy(pathName, path.c_str(), path.size() + 1);
    return errSecSuccess;
}

/*
** Settings of a version other than 1 are passed over: nothing is read or written. As on the
** Mac, only lockOnSleep and lockInterval pass; the caller's useLockInterval keeps what it had.
*/
OSStatus CopySettings(SecKeychainRef keychain, SecKeychainSettings *out) {
    if (out == nullptr) return errSecParam;
    std::string path;
    OpenKeychain open;
    StoredSettings stored;
    OSStatus status = KeychainOrDefault(keychain, path);
    // For another version, status is still errSecSuccess here, so the caller sees success with its
    // structure unchanged. A keychain that cannot be resolved is reported whatever the version.
    if (status != errSecSuccess || out->version != SEC_KEYCHAIN_SETTINGS_VERS1) return status;
    status = Connect(path, open);
    if (status == errSecSuccess) status = open.db->readSettings(stored);
    if (status != errSecSuccess) return status;
    out->lockOnSleep = stored.lockOnSleep;
    out->lockInterval = stored.lockInterval;
    return errSecSuccess;
}

OSStatus SetSettings(SecKeychainRef keychain, const SecKeychainSettings *in) {
    if (in == nullptr) return errSecParam;
    std::string path;
    OpenKeychain open;
    OSStatus status = KeychainOrDefault(keychain, path);
    // The keychain is resolved first, as in CopySettings, so another version returns success
    // without the file being opened.
    if (status != errSecSuccess || in->version != SEC_KEYCHAIN_SETTINGS_VERS1) return status;
    status = Connect(path, open);
    if (status != errSecSuccess) return status;
    if (!open.db->writable()) return errSecReadOnly;
    StoredSettings stored;
    stored.lockOnSleep = in->lockOnSleep != 0;
    stored.lockInterval = in->lockInterval;
    // Derived from the interval alone; the caller's useLockInterval is not consulted. An interval
    // of 300 stores true, and 2147483647 (INT_MAX) stores false. The cast keeps the comparison
    // unsigned on both sides.
    stored.useLockInterval = in->lockInterval != static_cast<UInt32>(INT_MAX);
    status = open.db->writeSettings(stored);
    // Advanced only after the settings are written, so a failed write announces no change.
    if (status == errSecSuccess && SessionShared()) AdvanceSessionChangeCount();   /* keys' lifetimes change */
    return status;
}

OSStatus DeleteKeychain(SecKeychainRef keychain) {
    // Unlike the calls that go through KeychainOrDefault, a null reference is refused here, so the
    // default keychain is never deleted by omission.
    if (keychain == nullptr || !IsKeychain(keychain)) return errSecInvalidKeychain;
    const std::string &path = KeychainPath(keychain);
    OpenKeychain open;
    OSStatus status = Connect(path, open);   /* only a keychain file is removed */
    if (status != errSecSuccess) return status;
    open.state->lock();   /* the session's key of the file goes with it */
    StateFor(path).forget();
    // The search lists are not yet touched, so a file that cannot be removed stays listed. The
    // keychain has been locked by then, though, and its state forgotten.
    if (unlink(path.c_str()) != 0) return errSecWrPerm;
    // This file may not exist, so the result is not checked: the deletion counts as done once the
    // keychain file itself is gone.
    unlink((path + "-journal").c_str());
    // Comes last because the path should leave the preferences only when its file is really gone.
    // The caller's reference is not released here and still has to be.
    ForgetEverywhere(path);
    return errSecSuccess;
}

}  // namespace

namespace kcstore {

// Sets fixed values instead of restoring saved ones, so whatever
// SecKeychainSetUserInteractionAllowed and SecKeychainSetPreferenceDomain chose is replaced, and
// repeating the call changes nothing more.
void ResetSessionState() {
    ForgetSessionChoice();
    SetInteractionAllowed(true);
    SetCurrentDomain(kSecPreferencesDomainUser);
}

}  // namespace kcstore

// The public calls share this shape: a CallScope is given the call's name and arguments, then run
// executes the body, whose status becomes the result. Code that inspects arguments before run must
// cope with null pointers itself.
OSStatus SecKeychainGetVersion(UInt32 *returnVers) {
    CallScope call("SecKeychainGetVersion");
    call.output("returnVers", returnVers);
    return call.run([&]() -> OSStatus {
        if (returnVers == nullptr) return errSecSuccess;   /* as on the Mac */
        *returnVers = kLibraryVersion;
        return errSecSuccess;
    });
}

OSStatus SecKeychainCreate(const char *pathName, UInt32 passwordLength, const void *password, Boolean promptUser,
                           SecAccessRef initialAccess, SecKeychainRef *keychain) {
    CallScope call("SecKeychainCreate");
    // strlen cannot take null, and a null path is an ordinary errSecParam from CreateKeychain, so
    // it is described with length 0 here.
    call.text("pathName", pathName ? static_cast<UInt32>(std::strlen(pathName)) : 0, pathName)
        .text("password", passwordLength, password).number("promptUser", promptUser)
        .output("initialAccess", initialAccess).output("keychain", keychain);
    return call.run([&]() -> OSStatus { return CreateKeychain(pathName, passwordLength, password, promptUser, keychain); });
}

OSStatus SecKeychainOpen(const char *pathName, SecKeychainRef *keychain) {
    // Must stay ahead of the strlen below, which needs a real string.
    if (pathName == nullptr) Misuse("SecKeychainOpen", "called with a NULL path");
    CallScope call("SecKeychainOpen");
    call.text("pathName", static_cast<UInt32>(std::strlen(pathName)), pathName).output("keychain", keychain);
    // Only a reference is made from the path; there is no Connect here. Success is thus no proof
    // that a keychain file exists, and a missing one shows up in a later call that connects.
    return call.run([&]() -> OSStatus {
        if (keychain == nullptr) return errSecParam;
        *keychain = NewKeychainRef(KeychainPathFor(pathName));
        return *keychain != nullptr ? errSecSuccess : errSecAllocate;
    });
}

OSStatus SecKeychainDelete(SecKeychainRef keychain) {
    CallScope call("SecKeychainDelete");
    call.keychain("keychain", keychain);
    return call.run([&]() -> OSStatus { return DeleteKeychain(keychain); });
}

OSStatus SecKeychainLock(SecKeychainRef keychain) {
    CallScope call("SecKeychainLock");
    call.keychain("keychain", keychain);
    return call.run([&]() -> OSStatus {
        std::string path;
        OpenKeychain open;
        OSStatus status = KeychainOrDefault(keychain, path);
        // The state to lock is reached through Connect, so a keychain whose file cannot be opened
        // gives that status and is not locked by this call.
        if (status == errSecSuccess) status = Connect(path, open);
        if (status == errSecSuccess) open.state->lock();
        return status;
    });
}

OSStatus SecKeychainLockAll(void) {
    CallScope call("SecKeychainLockAll");
    return call.run([&]() -> OSStatus {
        // Works on the states this process holds and connects to no file, so missing or damaged
        // keychains cannot make it fail. Keys shared through the session are separate and are
        // revoked next.
        ForEachState([](KeychainState &state) { state.lock(); });
        if (SessionShared()) RevokeAllSessionKeys();
        return errSecSuccess;
    });
}

OSStatus SecKeychainUnlock(SecKeychainRef keychain, UInt32 passwordLength, const void *password,
                           Boolean usePassword) {
    // Applies only with usePassword, because UnlockKeychain ignores the password and its length
    // otherwise.
    if (usePassword) CheckBytes(password, passwordLength, "SecKeychainUnlock", "NULL password with a length");
    CallScope call("SecKeychainUnlock");
    call.keychain("keychain", keychain).text("password", passwordLength, password).number("usePassword", usePassword);
    return call.run([&]() -> OSStatus { return UnlockKeychain(keychain, passwordLength, password, usePassword); });
}

OSStatus SecKeychainGetStatus(SecKeychainRef keychain, SecKeychainStatus *keychainStatus) {
    CallScope call("SecKeychainGetStatus");
    call.keychain("keychain", keychain).output("keychainStatus", keychainStatus);
    return call.run([&]() -> OSStatus { return KeychainStatus(keychain, keychainStatus); });
}

OSStatus SecKeychainGetPath(SecKeychainRef keychain, UInt32 *ioPathLength, char *pathName) {
    CallScope call("SecKeychainGetPath");
    call.keychain("keychain", keychain).number("ioPathLength", ioPathLength ? *ioPathLength : -1)
        .output("pathName", pathName);
    return call.run([&]() -> OSStatus { return KeychainPathOf(keychain, ioPathLength, pathName); });
}

OSStatus SecKeychainCopySettings(SecKeychainRef keychain, SecKeychainSettings *outSettings) {
    CallScope call("SecKeychainCopySettings");
    call.keychain("keychain", keychain).output("outSettings", outSettings);
    // The version is input even though the structure is an output: the caller must set it before
    // the call, since CopySettings fills in nothing for a version other than 1.
    if (outSettings != nullptr) call.number("version", outSettings->version);
    return call.run([&]() -> OSStatus { return CopySettings(keychain, outSettings); });
}

OSStatus SecKeychainSetSettings(SecKeychainRef keychain, const SecKeychainSettings *newSettings) {
    CallScope call("SecKeychainSetSettings");
    call.keychain("keychain", keychain).output("newSettings", newSettings);
    if (newSettings != nullptr)
        call.number("version", newSettings->version).number("lockOnSleep", newSettings->lockOnSleep)
            .number("useLockInterval", newSettings->useLockInterval).number("lockInterval", newSettings->lockInterval);
    return call.run([&]() -> OSStatus { return SetSettings(keychain, newSettings); });
}

OSStatus SecKeychainGetUserInteractionAllowed(Boolean *state) {
    CallScope call("SecKeychainGetUserInteractionAllowed");
    call.output("state", state);
    return call.run([&]() -> OSStatus {
        if (state == nullptr) return errSecParam;
        *state = InteractionAllowed();
        return errSecSuccess;
    });
}

OSStatus SecKeychainSetUserInteractionAllowed(Boolean state) {
    CallScope call("SecKeychainSetUserInteractionAllowed");
    call.number("state", state);
    return call.run([&]() -> OSStatus {
        // Any nonzero Boolean counts as allowed.
        SetInteractionAllowed(state != 0);
        return errSecSuccess;
    });
}

OSStatus SecKeychainGetPreferenceDomain(SecPreferencesDomain *domain) {
    CallScope call("SecKeychainGetPreferenceDomain");
    call.output("domain", domain);
    return call.run([&]() -> OSStatus {
        if (domain == nullptr) return errSecParam;
        *domain = CurrentDomain();
        return errSecSuccess;
    });
}

OSStatus SecKeychainSetPreferenceDomain(SecPreferencesDomain domain) {
    CallScope call("SecKeychainSetPreferenceDomain");
    call.number("domain", domain);
    return call.run([&]() -> OSStatus {
        // The dynamic domain is a valid domain but cannot be chosen as the current one. A refused
        // value leaves the current domain as it was.
        if (!ValidDomain(domain) || domain == kSecPreferencesDomainDynamic) return errSecInvalidPrefsDomain;
        // From now on AdoptNewKeychain adds new keychains to this domain's search list, and makes
        // one its default if it has none.
        SetCurrentDomain(domain);
        return errSecSuccess;
    });
}
