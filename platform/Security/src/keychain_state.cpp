/*
** keychain_state.cpp: lock state and connections of keychain files, kept per process and
** followed from the session's keyring.
*/
#include "keychain_state.h"

#include "immortal.h"
#include "session_keyring.h"

#include <climits>
#include <cstdint>
#include <ctime>
#include <map>
#include <sys/stat.h>

namespace kcstore {
namespace {

// Holds one KeychainState per path, each with an open Database and, while unlocked, a key.
// BeginCall numbers the public calls, and connect uses that number to check just once per call
// that the path still names the same file. Connecting also applies the lock interval, measured
// with a clock that tests can shift.
int64_t gClockOffset = 0;
uint64_t gCall = 1;   /* numbers the outermost public calls */

/* Never destroyed: keys stay guarded until the process ends. Reached after an exception too. */
std::map<std::string, std::unique_ptr<KeychainState>> &States() {
    return Immortal<std::map<std::string, std::unique_ptr<KeychainState>>>();
}

}  // namespace

void BeginCall() {
    gCall++;
    FileWatch::NewRound();
    Database::BeginCallWaits();
}

int64_t Now() { return static_cast<int64_t>(time(nullptr)) + gClockOffset; }

void AdvanceClock(int64_t seconds) { gClockOffset += seconds; }

void ResetClock() { gClockOffset = 0; }

// unlock compares against this exact text, so changing it would shut out keychains already
// written.
std::string CheckValue() { return "keychain key check v1"; }

// Ties the sealed check to one keychain id; a check taken from a keychain with another id does not
// open.
std::string CheckAssociatedData(const std::string &keychainId) { return "check" + keychainId; }

/* The state is made before its slot, so a failed allocation leaves no empty slot behind. */
KeychainState &StateFor(const std::string &path) {
    auto found = States().find(path);
    if (found != States().end()) return *found->second;
    auto state = std::make_unique<KeychainState>(path);
    return *States().emplace(path, std::move(state)).first->second;
}

KeychainState *ExistingState(const std::string &path) {
    auto found = States().find(path);
    return found != States().end() ? found->second.get() : nullptr;
}

void DropIdleState(const std::string &path) {
    auto found = States().find(path);
    if (found != States().end() && found->second->openDatabase() == nullptr && !found->second->unlocked())
        States().erase(found);
}

size_t StateCount() { return States().size(); }

void DropAllStates() { States().clear(); }

void ForEachState(const std::function<void(KeychainState &)> &visit) {
    // visit must not drop states, as that would void the iterator of this loop.
    for (auto &entry : States()) visit(*entry.second);
}

OSStatus KeychainState::connect(Database *&db) {
    db = nullptr;
    bool check = checkedCall_ != gCall;
    checkedCall_ = gCall;
    /* Held changes keep their file. The watch is followed before the stat, so a change after it is an event. */
    if (check && db_ && !db_->holdsChanges() && pathWatch_.changed()) {
        pathWatch_.follow(path_);
        if (!db_->sameFileAs(path_)) forget();
    }
    if (!db_) {
        if (pathWatch_.changed()) pathWatch_.follow(path_);
        std::unique_ptr<Database> opened;
        OSStatus status = Database::Open(path_, opened);
        if (status != errSecSuccess) return status;
        db_ = std::move(opened);
        nameOpenFile();
        check = true;
    }
    if (check) followSession();
    applyLockInterval();
    renewSessionKey();
    lastUse_ = Now();
    db = db_.get();
    return errSecSuccess;
}

/* The open file's name in the keyring, when the path still names that file. */
void KeychainState::nameOpenFile() {
    sessionName_.clear();
    sessionSerial_ = 0;
    struct stat info;
    if (stat(path_.c_str(), &info) != 0 || !db_->sameFileAs(path_)) return;
    const KeychainHeader &header = db_->header();
    sessionName_ = SessionKeyName(info.st_dev, info.st_ino, header.keychainId, header.kdf.salt);
}

/*
** Takes the state the session holds: the key it has for this file, unless it is the one
** held already or does not open the file's check value (then it is not this keychain's
** key); none there (locked, expired), and a key that came from it goes.
*/
void KeychainState::followSession() {
    if (sessionName_.empty() || !SessionShared()) return;
    uint32_t count = 0;
    bool counted = SessionChangeCount(count);   /* read before the keyring: a change after it is seen next time */
    if (sessionSerial_ != 0 && key_ && counted && countSeen_ && count == seenCount_ && time(nullptr) < aliveUntil_)
        return;
    countSeen_ = counted;
    seenCount_ = count;
    int32_t serial = FindSessionKey(sessionName_);
    if (serial == 0) {
        if (sessionSerial_ != 0) key_.reset();
        sessionSerial_ = 0;
        return;
    }
    if (serial == sessionSerial_ && key_) {
        renewedAt_ = 0;   /* something changed: renew now, under the settings as they are */
        aliveUntil_ = 0;
        return;
    }
    auto key = std::make_unique<GuardedKey>();
    const KeychainHeader &header = db_->header();
    std::string check;
    if (ReadSessionKey(serial, *key) &&
        OpenSecret(*key, header.checkNonce, header.checkSealed, CheckAssociatedData(header.keychainId), check) &&
        check == CheckValue()) {
        key_ = std::move(key);
        sessionSerial_ = serial;
        renewedAt_ = 0;
        aliveUntil_ = 0;
    } else if (sessionSerial_ != 0) {
        key_.reset();
        sessionSerial_ = 0;
    }
    Wipe(check);
}

/*
** The key's lifetime in the keyring for the keychain's idle time-out, 0 for none. The kernel
** counts whole seconds from the current one, so a lifetime of n lasts more than n - 1 seconds:
** one more makes the keychain lock after more than its interval idle, within a second.
*/
unsigned KeychainState::sessionTimeout() {
    StoredSettings settings;
    if (db_->readSettings(settings) != errSecSuccess || !settings.useLockInterval ||
        settings.lockInterval >= static_cast<uint32_t>(INT_MAX))
        return 0;
    return settings.lockInterval + 1;
}

/*
** A use moves the session key's expiry on, at most once a second; the key then lives at least
** until its lifetime less the second the kernel may count short.
*/
void KeychainState::renewSessionKey() {
    if (sessionSerial_ == 0 || !key_ || !SessionShared()) return;
    int64_t now = static_cast<int64_t>(time(nullptr));
    if (now == renewedAt_) return;
    renewedAt_ = now;
    unsigned timeout = sessionTimeout();
    noteLifetime(now, timeout, RenewSessionKey(sessionSerial_, timeout));
}

/* The key, given timeout at from, lives at least until aliveUntil_; not known when it was not set. */
void KeychainState::noteLifetime(int64_t from, unsigned timeout, bool set) {
    aliveUntil_ = !set ? 0 : timeout == 0 ? INT64_MAX : from + static_cast<int64_t>(timeout) - 1;
}

/* The idle time-out of a key this process holds alone; the kernel expires the session's. */
void KeychainState::applyLockInterval() {
    if (!key_ || sessionSerial_ != 0) return;
    StoredSettings settings;
    if (db_->readSettings(settings) != errSecSuccess) return;
    if (settings.useLockInterval && Now() - lastUse_ >= static_cast<int64_t>(settings.lockInterval)) key_.reset();
}

OSStatus KeychainState::unlock(const std::string &password) {
    Database *db = nullptr;
    OSStatus status = connect(db);
    if (status != errSecSuccess) return status;
    const KeychainHeader &header = db->header();
    std::unique_ptr<GuardedKey> key = DeriveKey(password, header.kdf);
    if (!key) return errSecAllocate;
    std::string check;
    bool opened = OpenSecret(*key, header.checkNonce, header.checkSealed, CheckAssociatedData(header.keychainId), check);
    bool right = opened && check == CheckValue();
    Wipe(check);
    if (!right) return errSecAuthFailed;
    key_ = std::move(key);
    sessionSerial_ = 0;
    if (!sessionName_.empty() && SessionShared()) {
        renewedAt_ = static_cast<int64_t>(time(nullptr));
        unsigned timeout = sessionTimeout();
        sessionSerial_ = PublishSessionKey(sessionName_, *key_, timeout);
        noteLifetime(renewedAt_, timeout, sessionSerial_ != 0);
    }
    return errSecSuccess;
}

void KeychainState::adoptKey(std::unique_ptr<GuardedKey> key) {
    key_ = std::move(key);
    sessionSerial_ = 0;
}

void KeychainState::lock() {
    key_.reset();
    sessionSerial_ = 0;
    if (!sessionName_.empty() && SessionShared()) RevokeSessionKey(sessionName_);
}

void KeychainState::sleep() {
    if (!key_ || !db_) return;
    StoredSettings settings;
    // Settings that cannot be read count as asking for the lock.
    if (db_->readSettings(settings) != errSecSuccess || settings.lockOnSleep) lock();
}

void KeychainState::forget() {
    key_.reset();
    db_.reset();
    sessionName_.clear();
    sessionSerial_ = 0;
}

}  // namespace kcstore
