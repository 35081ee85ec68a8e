/*
** session_keyring.h: keychain keys shared by every process of the user through the kernel's
** user keyring (@u, libkeyutils), which is what makes a keychain unlocked in one process
** unlocked in all of them. Each key is a key of type "user" named after the keychain file
** (its device, inode and identifier and the salt its key was derived with, never its path),
** readable and changeable by this user's processes only, expiring after the keychain's idle
** time-out and revoked by a lock. It holds the derived key, never the password.
**
** Where the kernel refuses the key calls (a sandbox that forbids them, a user-mode emulator
** that does not pass them on) or KC_SECURITY_SESSION=off asks for it, nothing is shared: lock
** state stays in each process, as SessionShared() then tells.
*/
#ifndef SECURITY_SESSION_KEYRING_H
#define SECURITY_SESSION_KEYRING_H

#include "store_crypto.h"

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace kcstore {

/* Whether keys go to the user keyring; decided at the first use after a reset. */
bool SessionShared();
/* Decides again at the next use (KC_SECURITY_SESSION may have changed). */
void ForgetSessionChoice();
/* Shares keys from now on (when the kernel answers) or keeps them in this process (tests). */
void ChooseSession(bool shared);

/* The name of the session key of the keychain file (device, inode) holding these values. */
std::string SessionKeyName(dev_t device, ino_t inode, const std::string &keychainId, const std::string &salt);

/*
** The serial of the live key called name in the user keyring, or 0 when there is none (never
** unlocked, locked, expired). One system call: the per-call check of every process.
*/
int32_t FindSessionKey(const std::string &name);

/* Reads the key with serial straight into key's guarded memory; false unless it holds kKeyBytes. */
bool ReadSessionKey(int32_t serial, GuardedKey &key);

/*
** Puts key into the user keyring as name, expiring timeout seconds after (0: never), and
** revokes the key it displaces. The key is made and given its permissions and expiry in this
** process's own keyring, and only then linked to the user keyring: a process killed half-way
** leaves nothing behind. Its serial, or 0 when the kernel refused (then nothing is shared).
*/
int32_t PublishSessionKey(const std::string &name, const GuardedKey &key, unsigned timeout);

/* Moves the key's expiry to timeout seconds from now (0: never); false when the key is gone. */
bool RenewSessionKey(int32_t serial, unsigned timeout);

/*
** The session's change count, shared by the user's processes (a word in /dev/shm, owner
** only): every revocation, a key displaced by a new unlock and a change of settings move it
** on, after the change. A process that saw the count unchanged since it last found its key
** alive, within the key's known lifetime, knows the key still lives without asking the
** kernel; any change sends it back to the keyring. False when there is no such count (then
** every call asks the keyring).
*/
bool SessionChangeCount(uint32_t &count);
void AdvanceSessionChangeCount();

/* Revokes the key called name, for every process at once, and takes it out of the keyring. */
void RevokeSessionKey(const std::string &name);
/* Revokes every keychain key of the user keyring, of keychains this process knows or not. */
void RevokeAllSessionKeys();

}  // namespace kcstore

#endif
