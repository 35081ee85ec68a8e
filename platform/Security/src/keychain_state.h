/*
** keychain_state.h: what this process knows of each keychain file, keyed by its path: an
** open connection to the file, and, while the keychain is unlocked, its key. Lock state
** belongs to the file, so every reference to one path shares it. An unlocked keychain
** whose lock interval has passed since its last use locks itself when next touched.
**
** Nothing here is thread-safe on its own; the public calls serialise every use (see
** call_scope.h).
*/
#ifndef SECURITY_KEYCHAIN_STATE_H
#define SECURITY_KEYCHAIN_STATE_H

#include "file_watch.h"
#include "store_db.h"

#include <functional>
#include <memory>
#include <string>

namespace kcstore {

class KeychainState {
public:
    explicit KeychainState(std::string path) : path_(std::move(path)) {}

    const std::string &path() const { return path_; }

    /*
    ** The open file, reopened when the path names another file than before (the key then
    ** goes too; checked at the first connect of each public call, by a stat only when the
    ** path's watch cannot vouch for it, see file_watch.h); errSecNoSuchKeychain when there
    ** is no file. Applies the lock interval and counts as a use.
    */
    OSStatus connect(Database *&db);

    /* The open file, or null when none is open; not a use. */
    Database *openDatabase() const { return db_.get(); }
    bool unlocked() const { return key_ != nullptr; }
    const GuardedKey *key() const { return key_.get(); }
    /* Derives the key from password and checks it: errSecAuthFailed when wrong. */
    OSStatus unlock(const std::string &password);
    void adoptKey(std::unique_ptr<GuardedKey> key) { key_ = std::move(key); }
    void lock() { key_.reset(); }
    /* Locks when the keychain's settings ask for a lock on sleep. */
    void sleep();
    /* Closes the file and forgets the key (the file was deleted). */
    void forget();

private:
    void applyLockInterval();

    std::string               path_;
    std::unique_ptr<Database> db_;
    std::unique_ptr<GuardedKey> key_;
    int64_t                   lastUse_ = 0;
    uint64_t                  checkedCall_ = 0;   /* the call that last checked the path */
    FileWatch                 pathWatch_;   /* followed before each look at the path */
};

/* Marks the start of an outermost public call (see KeychainState::connect). */
void BeginCall();

/*
** The state of the keychain at path (absolute), made on first use; it lives until
** DropIdleState finds it holding nothing.
*/
KeychainState &StateFor(const std::string &path);
/* The state of path if this process keeps one, else null; makes none. */
KeychainState *ExistingState(const std::string &path);
/*
** Forgets the state of path when it holds no open file and no key, so paths that never
** opened (a missing file, a forged name) leave nothing behind. Any reference to that
** state is void afterwards.
*/
void DropIdleState(const std::string &path);
/* The keychains this process keeps state for. */
size_t StateCount();
/* Forgets every state (a fresh process); any reference to one is void afterwards. */
void DropAllStates();

/* Runs visit on every keychain this process has touched. */
void ForEachState(const std::function<void(KeychainState &)> &visit);

/* Seconds since 1970, moved on by the test clock. */
int64_t Now();
void AdvanceClock(int64_t seconds);
void ResetClock();

/* The check value sealed in every keychain's header, and its associated data. */
std::string CheckValue();
std::string CheckAssociatedData(const std::string &keychainId);

}  // namespace kcstore

#endif
