/*
** keychain_state.h: what this process knows of each keychain file, keyed by its path: an
** open connection to the file, and, while the keychain is unlocked, its key. Lock state
** belongs to the file, so every reference to one path shares it.
**
** Where the session is shared (session_keyring.h), lock state is the user's: an unlock puts
** the key into the user keyring, a lock revokes it there, and the first connect of every
** public call follows the keyring: a key another process put there is taken (the keychain
** is unlocked here too), and a key revoked or expired there is dropped here, before the call
** reads or writes any secret. The keychain's idle time-out is the key's expiry, moved on when
** the keychain is used (at most once a second). While the session's change count stands
** still and the key's known lifetime has not run out, the key is known to live without a
** system call; otherwise the call asks the keyring. Where it is not shared, or for a key this
** process holds alone (the one SecKeychainCreate leaves), an unlocked keychain whose lock
** interval has passed since its last use in this process locks itself when next touched.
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
    ** is no file. The first connect of each public call also follows the session's key.
    ** Applies the lock interval and counts as a use.
    */
    OSStatus connect(Database *&db);

    /* The open file, or null when none is open; not a use. */
    Database *openDatabase() const { return db_.get(); }
    bool unlocked() const { return key_ != nullptr; }
    const GuardedKey *key() const { return key_.get(); }
    /*
    ** Derives the key from password and checks it: errSecAuthFailed when wrong. The key
    ** then goes to the session too, when it is shared.
    */
    OSStatus unlock(const std::string &password);
    /* Takes key as this process's own: the session is not told. */
    void adoptKey(std::unique_ptr<GuardedKey> key);
    /* Forgets the key, and revokes the session's key of this file for every process. */
    void lock();
    /* Locks when the keychain's settings ask for a lock on sleep. */
    void sleep();
    /* Closes the file and forgets the key here (the file was deleted or replaced). */
    void forget();

private:
    void applyLockInterval();
    void nameOpenFile();
    void followSession();
    void renewSessionKey();
    void noteLifetime(int64_t from, unsigned timeout, bool set);
    unsigned sessionTimeout();

    std::string               path_;
    std::unique_ptr<Database> db_;
    std::unique_ptr<GuardedKey> key_;
    int64_t                   lastUse_ = 0;
    uint64_t                  checkedCall_ = 0;   /* the call that last checked the path */
    std::string               sessionName_;       /* the open file's key name in the keyring; empty: not shared */
    int32_t                   sessionSerial_ = 0; /* the session key key_ came from or went to; 0: key_ is ours alone */
    int64_t                   renewedAt_ = 0;     /* when this process last moved the key's expiry on */
    int64_t                   aliveUntil_ = 0;    /* the session key lives at least until then, unless revoked */
    uint32_t                  seenCount_ = 0;     /* the session's change count when the key was last found alive */
    bool                      countSeen_ = false;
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
