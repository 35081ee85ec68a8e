/*
** sec_session.cpp: process-wide settings, opening keychains, unlocking on demand, and
** the buffers handed to callers.
*/
#include "sec_session.h"

#include "store_crypto.h"
#include "terminal_prompt.h"

#include <sodium.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sys/stat.h>

namespace kcstore {
namespace {

// Keeps the process-wide settings and carries a call from a reference to an open, unlocked
// keychain. KeychainOrDefault, KeychainForAdd and KeychainsToSearch turn references into paths,
// Connect opens the state shared by a path, and EnsureUnlocked asks for a password when that state
// is locked. While a ChangeBatch is live, keychains that connect join it and their changes are
// held until it ends. Buffers for callers are noted in a table, which lets FreeHandedOut recognise
// and wipe its own.
bool gInteractionAllowed = true;
ChangeBatch *gBatch = nullptr;   /* the outermost live batch, if any (under the library lock) */
SecPreferencesDomain gDomain = kSecPreferencesDomainUser;

/* Live buffers handed to callers, with their sizes, so only ours are freed and wiped. */
std::map<void *, size_t> &HandedOut() {
    // Never deleted, so the table still exists if a buffer is freed while the process is shutting
    // down.
    static auto *buffers = new std::map<void *, size_t>();
    return *buffers;
}

void *HandOut(const std::string &bytes) {
    size_t size = bytes.size() + 1;   /* a zero after the bytes, and never a null buffer */
    // calloc supplies the closing zero: "abc" takes 4 bytes, of which the copy below fills 3.
    void *buffer = std::calloc(1, size);
    if (buffer == nullptr) return nullptr;
    try {
        HandedOut()[buffer] = size;   /* noted before it is filled: no room to note it, no buffer */
    } catch (...) {
        std::free(buffer);
        return nullptr;
    }
    if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
    return buffer;
}

}  // namespace

bool InteractionAllowed() { return gInteractionAllowed; }
void SetInteractionAllowed(bool allowed) { gInteractionAllowed = allowed; }
SecPreferencesDomain CurrentDomain() { return gDomain; }
void SetCurrentDomain(SecPreferencesDomain domain) { gDomain = domain; }

OSStatus KeychainOrDefault(SecKeychainRef keychain, std::string &path) {
    if (keychain != nullptr) {
        if (!IsKeychain(keychain)) return errSecInvalidKeychain;
        path = KeychainPath(keychain);
        return errSecSuccess;
    }
    DomainPrefs prefs;
    OSStatus status = LoadDomain(gDomain, prefs);
    if (status != errSecSuccess) return status;
    if (prefs.defaultPath.empty()) return errSecNoDefaultKeychain;
    path = prefs.defaultPath;
    return errSecSuccess;
}

namespace {

// Any failure of stat counts as absent, including a directory on the way that may not be searched.
bool FileExists(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

}  // namespace

OSStatus KeychainForAdd(SecKeychainRef keychain, std::string &path) {
    OSStatus status = KeychainOrDefault(keychain, path);
    if (status != errSecSuccess || FileExists(path)) return status;
    // Overwrites path with the default keychain's. If the named file is missing but the default
    // exists, the add succeeds with the default path.
    if (KeychainOrDefault(nullptr, path) == errSecSuccess && FileExists(path)) return errSecSuccess;
    return gInteractionAllowed ? errSecNoDefaultKeychain : errSecInteractionNotAllowed;
}

OSStatus Connect(const std::string &path, OpenKeychain &out) {
    out.state = &StateFor(path);
    OSStatus status = out.state->connect(out.db);
    // Joining comes after a successful connect because join uses the open database.
    if (status == errSecSuccess && gBatch != nullptr) gBatch->join(*out.state);
    if (status != errSecSuccess && gBatch == nullptr) {   /* a batch may still hold the state */
        DropIdleState(path);
        out.state = nullptr;
    }
    return status;
}

// A batch made inside another stays passive: its commit returns success without ending anything,
// and the outer batch decides.
ChangeBatch::ChangeBatch() : outermost_(gBatch == nullptr) {
    if (outermost_) gBatch = this;
}

// Ends the batch without committing unless commit has already run, in which case end returns at
// once.
ChangeBatch::~ChangeBatch() { end(false); }

OSStatus ChangeBatch::commit() { return end(true); }

void ChangeBatch::join(KeychainState &state) {
    // One keychain may connect several times during a batch, but its changes are held only once.
    for (KeychainState *joined : joined_)
        if (joined == &state) return;
    joined_.push_back(&state);
    state.openDatabase()->holdChanges();
}

OSStatus ChangeBatch::end(bool commit) {
    if (!outermost_) return errSecSuccess;
    OSStatus status = errSecSuccess;
    for (KeychainState *state : joined_) {
        Database *db = state->openDatabase();
        // After the first failure the remaining keychains are ended without committing. With three
        // joined and the second failing, the first is already committed, the third is not, and the
        // second's status is returned.
        OSStatus ended = db != nullptr ? db->endHeldChanges(commit && status == errSecSuccess) : errSecSuccess;
        if (status == errSecSuccess) status = ended;
    }
    joined_.clear();
    if (gBatch == this) gBatch = nullptr;
    // Makes the destructor's later call do nothing.
    outermost_ = false;
    return status;
}

namespace {

/* Asks for the keychain's password and unlocks with it. */
OSStatus UnlockByAsking(OpenKeychain &open) {
    if (!gInteractionAllowed) return errSecInteractionNotAllowed;
    std::string password;
    OSStatus status = AskOnTerminal("Password to unlock keychain " + open.state->path() + ": ", password);
    if (status == errSecSuccess) status = open.state->unlock(password);
    // Wiped whether or not the password was accepted.
    Wipe(password);
    return status;
}

}  // namespace

OSStatus EnsureUnlocked(OpenKeychain &open) {
    return open.state->unlocked() ? errSecSuccess : UnlockByAsking(open);
}

OSStatus KeychainsToSearch(CFTypeRef keychainOrArray, std::vector<std::string> &paths) {
    const std::vector<std::string> *list = nullptr;
    OSStatus status = KeychainsToSearch(keychainOrArray, paths, list);
    if (status == errSecSuccess && list != &paths) paths = *list;
    return status;
}

OSStatus KeychainsToSearch(CFTypeRef keychainOrArray, std::vector<std::string> &paths,
                           const std::vector<std::string> *&list) {
    paths.clear();
    list = &paths;
    if (keychainOrArray == nullptr) return KeptCurrentSearchList(gDomain, list);
    if (IsKeychain(keychainOrArray)) {
        paths.push_back(KeychainPath(static_cast<SecKeychainRef>(const_cast<void *>(keychainOrArray))));
        return errSecSuccess;
    }
    if (CFGetTypeID(keychainOrArray) != CFArrayGetTypeID()) return errSecParam;
    CFArrayRef array = static_cast<CFArrayRef>(keychainOrArray);
    for (CFIndex i = 0; i < CFArrayGetCount(array); i++) {
        const void *value = CFArrayGetValueAtIndex(array, i);
        if (value != nullptr && IsKeychain(value))
            paths.push_back(KeychainPath(static_cast<SecKeychainRef>(const_cast<void *>(value))));
    }
    return errSecSuccess;
}

std::string ItemAssociatedData(const std::string &keychainId, const std::string &uid, SecItemClass itemClass,
                               const std::string &primaryKey) {
    static const char kLabel[] = "item2";
    std::string ad;
    // The label counts 5 bytes without its terminating zero, and the item class takes 4.
    ad.reserve(sizeof kLabel - 1 + keychainId.size() + uid.size() + 4 + primaryKey.size());
    ad.append(kLabel, sizeof kLabel - 1).append(keychainId).append(uid);   /* fixed sizes up to the key, which ends it */
    // Writes the class with its highest byte first, whatever the machine's byte order: 0x01020304
    // becomes 01 02 03 04.
    for (int shift = 24; shift >= 0; shift -= 8) ad.push_back(static_cast<char>((itemClass >> shift) & 0xFF));
    return ad.append(primaryKey);
}

void *NewSecretBuffer(const std::string &bytes) { return HandOut(bytes); }

void *NewAttributeBuffer(const std::string &bytes) { return HandOut(bytes); }

bool FreeHandedOut(void *data) {
    // A null or unknown pointer is not in the table, so it is left alone and the result is false.
    auto found = HandedOut().find(data);
    if (found == HandedOut().end()) return false;
    // Wiping must come before free, and covers the closing zero too. sodium_memzero is used
    // because a plain memset before free may be optimised away.
    sodium_memzero(found->first, found->second);
    std::free(found->first);
    HandedOut().erase(found);
    return true;
}

}  // namespace kcstore
