/*
** sec_session.h: steps the public calls share: the process-wide settings (user
** interaction, preference domain), finding the keychain a call means, opening it, and
** making sure it is unlocked before a secret is read or written.
*/
#ifndef SECURITY_SEC_SESSION_H
#define SECURITY_SEC_SESSION_H

#include "keychain_prefs.h"
#include "keychain_state.h"
#include "sec_objects.h"

#include <string>
#include <vector>

namespace kcstore {

bool InteractionAllowed();
void SetInteractionAllowed(bool allowed);
/* What the Mac gives (Security-57740) where a call's result pointer is NULL in
** SecKeychainSearchCreateFromAttributes and SecKeychainItemCopyKeychain: status 4. */
constexpr OSStatus kNullResultPointer = 4;

SecPreferencesDomain CurrentDomain();
void SetCurrentDomain(SecPreferencesDomain domain);

/* The path of keychain, or of the current domain's default when it is null;
** errSecInvalidKeychain when keychain is no keychain reference (as on the Mac). */
OSStatus KeychainOrDefault(SecKeychainRef keychain, std::string &path);

/*
** The path an add writes to: as KeychainOrDefault, except that a keychain whose file does
** not exist gives way to the default. When that too is missing: errSecNoDefaultKeychain,
** or errSecInteractionNotAllowed when the user may not be asked (the real system would
** offer to make a login keychain then). A null keychain with no default set at all gives
** errSecNoDefaultKeychain.
*/
OSStatus KeychainForAdd(SecKeychainRef keychain, std::string &path);

/* An open keychain: its process state and its file. */
struct OpenKeychain {
    KeychainState *state = nullptr;
    Database      *db = nullptr;
};
/* Opens the keychain at path; on failure out is empty and a state left idle is dropped. */
OSStatus Connect(const std::string &path, OpenKeychain &out);

/*
** One change of several items, all or nothing: while a ChangeBatch lives, every keychain
** that Connect opens holds its changes in one transaction. commit() makes them permanent
** and gives the first failure; a batch that goes without commit() undoes them. Only the
** outermost batch acts; one made inside it is a no-op. Keychains commit one after the
** other, so only a failure to commit one of several files can leave the others changed.
*/
class ChangeBatch {
public:
    ChangeBatch();
    ~ChangeBatch();
    ChangeBatch(const ChangeBatch &) = delete;
    ChangeBatch &operator=(const ChangeBatch &) = delete;

    OSStatus commit();
    /* Makes the changes of state's keychain part of this batch (done by Connect). */
    void join(KeychainState &state);

private:
    OSStatus end(bool commit);

    bool                         outermost_;
    std::vector<KeychainState *> joined_;
};

/*
** Makes sure the keychain is unlocked: a locked one is unlocked with the password the user
** gives on the terminal when interaction is allowed, else errSecInteractionNotAllowed.
*/
OSStatus EnsureUnlocked(OpenKeychain &open);


/*
** The keychain paths a find or search covers: one keychain, a CFArray of them (other
** values skipped) or, for null, the current domain's search list.
*/
OSStatus KeychainsToSearch(CFTypeRef keychainOrArray, std::vector<std::string> &paths);
/*
** The same without copying the search list: list points at the kept search list for null
** (valid until the preferences are next read or written, see KeptDomain), else at given,
** which is filled as above.
*/
OSStatus KeychainsToSearch(CFTypeRef keychainOrArray, std::vector<std::string> &given,
                           const std::vector<std::string> *&list);

/*
** The associated data that binds a sealed secret to its item: the keychain, the item's
** uid, its class and its primary key (as PrimaryKey gives it). A secret moved to another
** row, or a row whose class or key attributes were altered, fails to open.
*/
std::string ItemAssociatedData(const std::string &keychainId, const std::string &uid, SecItemClass itemClass,
                               const std::string &primaryKey);

/* A secret handed to a caller: freed (and wiped) by SecKeychainItemFreeContent. */
void *NewSecretBuffer(const std::string &bytes);
/* Frees a buffer from NewSecretBuffer or NewAttributeBuffer; false if it is not one. */
bool FreeHandedOut(void *data);
void *NewAttributeBuffer(const std::string &bytes);

}  // namespace kcstore

#endif
