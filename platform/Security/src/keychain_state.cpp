/*
** keychain_state.cpp: per-process lock state and connections of keychain files.
*/
#include "keychain_state.h"

#include "immortal.h"

#include <ctime>
#include <map>

namespace kcstore {
namespace {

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

std::string CheckValue() { return "keychain key check v1"; }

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
    }
    applyLockInterval();
    lastUse_ = Now();
    db = db_.get();
    return errSecSuccess;
}

void KeychainState::applyLockInterval() {
    if (!key_) return;
    StoredSettings settings;
    if (db_->readSettings(settings) != errSecSuccess) return;
    if (settings.useLockInterval && Now() - lastUse_ >= static_cast<int64_t>(settings.lockInterval)) lock();
}

OSStatus KeychainState::unlock(const std::string &password) {
    Database *db = nullptr;
    OSStatus status = connect(db);
    if (status != errSecSuccess) return status;
    const KeychainHeader &header = db->header();
    std::unique_ptr<GuardedKey> key = DeriveKey(password, header.kdf);
    if (!key) return errSecAllocate;
    std::string check;
    if (!OpenSecret(*key, header.checkNonce, header.checkSealed, CheckAssociatedData(header.keychainId), check) ||
        check != CheckValue())
        return errSecAuthFailed;
    key_ = std::move(key);
    return errSecSuccess;
}

void KeychainState::sleep() {
    if (!key_ || !db_) return;
    StoredSettings settings;
    if (db_->readSettings(settings) != errSecSuccess || settings.lockOnSleep) lock();
}

void KeychainState::forget() {
    key_.reset();
    db_.reset();
}

}  // namespace kcstore
