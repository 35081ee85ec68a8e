/*
** SecurityTestControl.h: test control of the Keychain Services stand-in. Only tests use
** this header; programs and the plug-in never do.
**
**  - a recorder of the calls the library received, with their arguments as received: off
**    until a test turns it on, it keeps the latest 1024 calls and of each argument its
**    first 4096 bytes, and zeroes what it drops;
**  - a forced status for the next call of a named function (the call then does nothing
**    else: its outputs stay as the caller preset them);
**  - a scripted answer in place of the terminal password question;
**  - a clock that tests move on, and a simulated sleep, for the lock settings;
**  - a reset of all process state;
**  - and, through CFTestControl.h, the live-object count of Core Foundation.
**
** Two more builds of the library stand for older systems; a test puts one's folder first on
** LD_LIBRARY_PATH (each has the same file name and soname): lib/legacy lacks the four SecItem
** calls, and lib/partial does not export a few calls and constants (partial.map), among them
** kSecUseKeychain, so that a weak reference to it reads as null, as on macOS 10.6.
*/
#ifndef SECURITY_SECURITYTESTCONTROL_H
#define SECURITY_SECURITYTESTCONTROL_H

#include <CoreFoundation/CFTestControl.h>
#include <Security/Security.h>

#ifdef __cplusplus

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace SecTest {

/*
** One argument as received, named as in the public headers. A pointer with a length
** (texts, data) is one argument named after the pointer: present tells a null pointer
** from an empty value, number holds the length and bytes the bytes it pointed at. A
** number (port, protocol, Boolean, domain) has present true and its value in number. An
** output pointer records only present. A keychain records its path in bytes; a CFArray of
** keychains records its count in number and the paths, one per line, in bytes. An
** attribute list records its count as "attrList", then one argument per attribute named
** "attr." plus the four-character tag, like a text. Of any argument's bytes only the
** first 4096 are kept (number still holds a text's whole length).
*/
struct Argument {
    std::string name;
    bool        present = false;
    std::string bytes;
    int64_t     number = 0;
};

struct Call {
    std::string           function;
    std::vector<Argument> arguments;
    OSStatus              status = 0;
    /* The argument of that name, or null. */
    const Argument *argument(const std::string &name) const;
};

/*
** Turns the recorder on (with nothing recorded) or off (the records wiped and freed).
** ResetAll turns it off, as it is in a fresh process.
*/
void SetCallRecording(bool on);
/* The calls received since the last clear (the latest 1024), oldest first. */
std::vector<Call> RecordedCalls();
/* Only those of one function. */
std::vector<Call> RecordedCalls(const std::string &function);
void ClearRecordedCalls();

/* The next call of function returns status without doing anything else. */
void ForceNextStatus(const std::string &function, OSStatus status);

/*
** Answers the password question instead of the terminal: the answerer fills answer and
** returns errSecSuccess, or returns a status (errSecUserCanceled...). An empty function
** puts the terminal back.
*/
using PasswordAnswerer = std::function<OSStatus(const std::string &question, std::string &answer)>;
void SetPasswordAnswerer(PasswordAnswerer answerer);

/* How many keychains the library keeps process state for (open files, lock state). */
size_t KeptKeychainCount();

/* Moves the keychains' clock on, as if that many seconds had passed. */
void AdvanceClock(int64_t seconds);
/* Acts as if the machine went to sleep: keychains set to lock on sleep lock. */
void SimulateSleep();

/*
** From the next call on, shares keychain keys with the user's other processes through the
** kernel's user keyring (true, when the kernel allows it), or keeps them in this process
** (false), whatever KC_SECURITY_SESSION says; ResetAll decides again from that variable.
** True when keys are now shared.
*/
bool ShareSession(bool shared);

/*
** Runs observer each time the library frees a keychain item reference, inside the call that
** lets the reference go; an empty function stops it. ResetAll stops it.
*/
void SetItemReleaseObserver(std::function<void()> observer);

/*
** How long the latest outermost public call of this process waited for keychain files that
** other processes held locked, in milliseconds of the clock (benchmarks).
*/
double LastCallLockWaitMs();

/*
** The name of the SQLite VFS that keychain files are read and written through: it writes
** and compares each page's check. A test that alters a file behind the library's back opens
** it with this VFS (sqlite3_open_v2's last argument), so that what it writes reads back as
** written, not as damage.
*/
const char *KeychainFileVfs();

/*
** From now on the process is killed (SIGKILL) at its n-th change (n from 0) to any file
** through that VFS: a write, truncation, flush or deletion of a keychain file, its journal
** or a temporary file. Negative: never.
*/
void KillAtFileChange(long n);

/*
** Back to a fresh process: recorder off and wiped, forced statuses cleared, no release
** observer, user interaction
** allowed, user preference domain, clock and answerer restored, every keychain locked
** and its file closed. Files on disk are untouched.
*/
void ResetAll();

}  // namespace SecTest

#endif /* __cplusplus */

#endif /* SECURITY_SECURITYTESTCONTROL_H */
