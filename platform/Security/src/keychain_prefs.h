/*
** keychain_prefs.h: the preference domains. Each domain has a default keychain and a
** search list, kept in a small text file: the user domain's in
** $HOME/Library/Preferences/keychain-domains/user.prefs, the others' in the folder that
** KC_SECURITY_PREFERENCES_DIR names (by default $HOME/Library/Preferences/keychain-domains).
** Files are replaced whole (written aside, then renamed), so a reader never sees half.
*/
#ifndef SECURITY_KEYCHAIN_PREFS_H
#define SECURITY_KEYCHAIN_PREFS_H

#include <Security/SecKeychain.h>

#include <string>
#include <vector>

namespace kcstore {

struct DomainPrefs {
    std::string              defaultPath;       /* empty: no default */
    bool                     searchListSet = false;
    std::vector<std::string> searchList;        /* keychain paths, in order */
};

bool ValidDomain(SecPreferencesDomain domain);

/*
** Reads a domain's preferences; a domain never written reads as empty. The file is parsed
** once and kept: it is read again when it has changed (a watch on it, see file_watch.h, so
** a change by another process is seen at this process's next call) or is not the same file
** (HOME or KC_SECURITY_PREFERENCES_DIR changed), and after every SaveDomain.
*/
OSStatus LoadDomain(SecPreferencesDomain domain, DomainPrefs &out);
/*
** The same without a copy: prefs and searchList (EffectiveSearchList of them) point at what
** is kept, valid until the next KeptDomain, LoadDomain or SaveDomain.
*/
OSStatus KeptDomain(SecPreferencesDomain domain, const DomainPrefs *&prefs, const std::vector<std::string> *&searchList);
OSStatus SaveDomain(SecPreferencesDomain domain, const DomainPrefs &prefs);

/* The search list in effect: the one set, or else the default keychain alone (if any). */
std::vector<std::string> EffectiveSearchList(const DomainPrefs &prefs);

/*
** The search list that SecKeychainCopySearchList and searches over "every keychain" see while
** domain is the current one. For the user domain, as on the Mac (Security-57740
** StorageManager): the dynamic domain's list, then the user's, then the common domain's,
** each keychain once. Any other domain: its own list.
*/
OSStatus CurrentSearchList(SecPreferencesDomain domain, std::vector<std::string> &out);
/* The same without a copy: list points at what is kept, valid until the preferences are next
** read or written (KeptDomain, LoadDomain, SaveDomain, CurrentSearchList). */
OSStatus KeptCurrentSearchList(SecPreferencesDomain domain, const std::vector<std::string> *&list);

/*
** What SecKeychainSetSearchList keeps of list while domain is the current one: for the user
** domain only the keychains that are not in the common or the dynamic domain's list (those
** come into the search list from there); for any other domain the whole list.
*/
OSStatus OwnPartOfSearchList(SecPreferencesDomain domain, std::vector<std::string> &list);

/* $HOME (or the password database's home folder when HOME is unset). */
std::string HomeFolder();

/* An absolute path for a keychain name: relative names live in $HOME/Library/Keychains. */
std::string KeychainPathFor(const std::string &name);

}  // namespace kcstore

#endif
