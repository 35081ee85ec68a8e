/*
** SecKeychain.h: keychains, their lock state and settings, the preference domains with
** their default keychain and search list, and the password calls.
**
** A keychain is one file. SecKeychainOpen makes a reference to any path; calls that need
** the file give errSecNoSuchKeychain while it is missing, except that the password finds
** pass over it (errSecItemNotFound) and the adds go to the default keychain instead. Lock
** state belongs to the file within this process: every reference to the same path sees
** it, and a keychain first used in a new process starts locked. Calls taking a keychain
** treat NULL as the default keychain of the current preference domain
** (errSecNoDefaultKeychain when there is none); the finds and searches treat NULL as its
** search list.
**
** Where this differs from a Mac: there is no login session. On a Mac the login keychain
** stays unlocked for the whole session and a locked keychain asks through a dialog; here
** lock state is per process and the password is asked for only on a terminal. Where a Mac
** would offer to make a login keychain (an add with no usable default), this library gives
** errSecNoDefaultKeychain.
**
** A path that does not begin with '/' names a file in $HOME/Library/Keychains.
*/
#ifndef SECURITY_SECKEYCHAIN_H
#define SECURITY_SECKEYCHAIN_H

#include <Security/SecKeychainItem.h>
#include <TargetConditionals.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Status bits of SecKeychainGetStatus. */
CF_ENUM(UInt32) {
    kSecUnlockStateStatus = 1,
    kSecReadPermStatus    = 2,
    kSecWritePermStatus   = 4
};

typedef CF_ENUM(int, SecPreferencesDomain) {
    kSecPreferencesDomainUser    = 0,
    kSecPreferencesDomainSystem  = 1,
    kSecPreferencesDomainCommon  = 2,
    kSecPreferencesDomainDynamic = 3
};

#define SEC_KEYCHAIN_SETTINGS_VERS1 1

/*
** A keychain's lock settings, kept in the keychain file. An unlocked keychain that has not
** been used for lockInterval seconds locks itself when useLockInterval is set; lockOnSleep
** locks it when the machine goes to sleep.
*/
typedef struct SecKeychainSettings {
    UInt32  version;          /* offset 0: SEC_KEYCHAIN_SETTINGS_VERS1 */
    Boolean lockOnSleep;      /* offset 4 */
    Boolean useLockInterval;  /* offset 5 */
    UInt32  lockInterval;     /* offset 8: seconds */
} SecKeychainSettings;

/* Protocol types: four-character codes, first character in the most significant byte, as an
** enumeration over FourCharCode. */
typedef CF_ENUM(FourCharCode, SecProtocolType) {
    kSecProtocolTypeAny        = 0,
    kSecProtocolTypeFTP        = SEC_FOUR_CHAR_CODE('f', 't', 'p', ' '),
    kSecProtocolTypeFTPAccount = SEC_FOUR_CHAR_CODE('f', 't', 'p', 'a'),
    kSecProtocolTypeHTTP       = SEC_FOUR_CHAR_CODE('h', 't', 't', 'p'),
    kSecProtocolTypeIRC        = SEC_FOUR_CHAR_CODE('i', 'r', 'c', ' '),
    kSecProtocolTypeNNTP       = SEC_FOUR_CHAR_CODE('n', 'n', 't', 'p'),
    kSecProtocolTypePOP3       = SEC_FOUR_CHAR_CODE('p', 'o', 'p', '3'),
    kSecProtocolTypeSMTP       = SEC_FOUR_CHAR_CODE('s', 'm', 't', 'p'),
    kSecProtocolTypeSOCKS      = SEC_FOUR_CHAR_CODE('s', 'o', 'x', ' '),
    kSecProtocolTypeIMAP       = SEC_FOUR_CHAR_CODE('i', 'm', 'a', 'p'),
    kSecProtocolTypeLDAP       = SEC_FOUR_CHAR_CODE('l', 'd', 'a', 'p'),
    kSecProtocolTypeAppleTalk  = SEC_FOUR_CHAR_CODE('a', 't', 'l', 'k'),
    kSecProtocolTypeAFP        = SEC_FOUR_CHAR_CODE('a', 'f', 'p', ' '),
    kSecProtocolTypeTelnet     = SEC_FOUR_CHAR_CODE('t', 'e', 'l', 'n'),
    kSecProtocolTypeSSH        = SEC_FOUR_CHAR_CODE('s', 's', 'h', ' '),
    kSecProtocolTypeFTPS       = SEC_FOUR_CHAR_CODE('f', 't', 'p', 's'),
    kSecProtocolTypeHTTPS      = SEC_FOUR_CHAR_CODE('h', 't', 'p', 's'),
    kSecProtocolTypeHTTPProxy  = SEC_FOUR_CHAR_CODE('h', 't', 'p', 'x'),
    kSecProtocolTypeHTTPSProxy = SEC_FOUR_CHAR_CODE('h', 't', 's', 'x'),
    kSecProtocolTypeFTPProxy   = SEC_FOUR_CHAR_CODE('f', 't', 'p', 'x'),
    kSecProtocolTypeSMB        = SEC_FOUR_CHAR_CODE('s', 'm', 'b', ' '),
    kSecProtocolTypeRTSP       = SEC_FOUR_CHAR_CODE('r', 't', 's', 'p'),
    kSecProtocolTypeRTSPProxy  = SEC_FOUR_CHAR_CODE('r', 't', 's', 'x'),
    kSecProtocolTypeDAAP       = SEC_FOUR_CHAR_CODE('d', 'a', 'a', 'p'),
    kSecProtocolTypeEPPC       = SEC_FOUR_CHAR_CODE('e', 'p', 'p', 'c'),
    kSecProtocolTypeIPP        = SEC_FOUR_CHAR_CODE('i', 'p', 'p', ' '),
    kSecProtocolTypeNNTPS      = SEC_FOUR_CHAR_CODE('n', 't', 'p', 's'),
    kSecProtocolTypeLDAPS      = SEC_FOUR_CHAR_CODE('l', 'd', 'p', 's'),
    kSecProtocolTypeTelnetS    = SEC_FOUR_CHAR_CODE('t', 'e', 'l', 's'),
    kSecProtocolTypeIMAPS      = SEC_FOUR_CHAR_CODE('i', 'm', 'p', 's'),
    kSecProtocolTypeIRCS       = SEC_FOUR_CHAR_CODE('i', 'r', 'c', 's'),
    kSecProtocolTypePOP3S      = SEC_FOUR_CHAR_CODE('p', 'o', 'p', 's')
};

/*
** Authentication types, unlike protocol types, are the word whose four bytes in memory
** order are the code's characters: the attribute is stored as those bytes. On a
** little-endian machine (this one) each value is therefore its code byte-swapped, so
** kSecAuthenticationTypeDefault is 0x746C6664 and the bytes stored for it read "dflt".
*/
#if TARGET_RT_LITTLE_ENDIAN
#define SEC_AUTHENTICATION_TYPE_CODE(a, b, c, d) SEC_FOUR_CHAR_CODE(d, c, b, a)
#else
#define SEC_AUTHENTICATION_TYPE_CODE(a, b, c, d) SEC_FOUR_CHAR_CODE(a, b, c, d)
#endif

typedef CF_ENUM(FourCharCode, SecAuthenticationType) {
    kSecAuthenticationTypeAny        = 0,
    kSecAuthenticationTypeNTLM       = SEC_AUTHENTICATION_TYPE_CODE('n', 't', 'l', 'm'),
    kSecAuthenticationTypeMSN        = SEC_AUTHENTICATION_TYPE_CODE('m', 's', 'n', 'a'),
    kSecAuthenticationTypeDPA        = SEC_AUTHENTICATION_TYPE_CODE('d', 'p', 'a', 'a'),
    kSecAuthenticationTypeRPA        = SEC_AUTHENTICATION_TYPE_CODE('r', 'p', 'a', 'a'),
    kSecAuthenticationTypeHTTPBasic  = SEC_AUTHENTICATION_TYPE_CODE('h', 't', 't', 'p'),
    kSecAuthenticationTypeHTTPDigest = SEC_AUTHENTICATION_TYPE_CODE('h', 't', 't', 'd'),
    kSecAuthenticationTypeHTMLForm   = SEC_AUTHENTICATION_TYPE_CODE('f', 'o', 'r', 'm'),
    kSecAuthenticationTypeDefault    = SEC_AUTHENTICATION_TYPE_CODE('d', 'f', 'l', 't')
};

/* The type of every keychain reference. */
CFTypeID SecKeychainGetTypeID(void);

/* Writes this library's version number, 0x02028000. */
OSStatus SecKeychainGetVersion(UInt32 *returnVers);

/*
** Creates a keychain file at pathName locked with the password of passwordLength bytes
** (promptUser: ask for it on the terminal instead; password may then be NULL). The new
** keychain is unlocked, added to the search list of the current domain, and keychain
** receives a new reference owned by the caller; when that domain has no default keychain,
** the new one becomes its default. errSecDuplicateKeychain when the file exists.
** initialAccess is ignored.
*/
OSStatus SecKeychainCreate(const char *pathName, UInt32 passwordLength, const void *password,
                           Boolean promptUser, SecAccessRef initialAccess, SecKeychainRef *keychain);

/*
** A new reference (owned by the caller) to the keychain at pathName; the file is not read. A
** path that does not begin with '/' is taken relative to $HOME/Library/Keychains/, so ""
** names that folder. A NULL pathName is a programming error that crashes on a Mac: this
** library stops the process with a message naming the call.
*/
OSStatus SecKeychainOpen(const char *pathName, SecKeychainRef *keychain);

/* Removes the keychain file and takes it out of every search list and default. */
OSStatus SecKeychainDelete(SecKeychainRef keychain);

OSStatus SecKeychainLock(SecKeychainRef keychain);
OSStatus SecKeychainLockAll(void);

/*
** Unlocks with the password of passwordLength bytes when usePassword is true; otherwise
** asks on the controlling terminal when user interaction is allowed and a terminal exists,
** else gives errSecInteractionNotAllowed. A wrong password gives errSecAuthFailed.
*/
OSStatus SecKeychainUnlock(SecKeychainRef keychain, UInt32 passwordLength, const void *password,
                           Boolean usePassword);

/*
** kSecUnlockStateStatus | kSecReadPermStatus | kSecWritePermStatus as they hold: an
** unlocked keychain in a writable file gives all three (7), a locked one only
** kSecReadPermStatus (2), an unlocked one in a read-only file 3.
*/
OSStatus SecKeychainGetStatus(SecKeychainRef keychain, SecKeychainStatus *keychainStatus);

/*
** Sets *ioPathLength to the path's byte count (no zero). If that count plus one exceeds the
** buffer's size (the value *ioPathLength had), gives errSecBufferTooSmall; otherwise copies
** the path and a terminating zero to pathName.
*/
OSStatus SecKeychainGetPath(SecKeychainRef keychain, UInt32 *ioPathLength, char *pathName);

/*
** Only settings of version SEC_KEYCHAIN_SETTINGS_VERS1 are read or written; a record of
** another version is left as it is and the call gives errSecSuccess.
*/
OSStatus SecKeychainCopySettings(SecKeychainRef keychain, SecKeychainSettings *outSettings);
OSStatus SecKeychainSetSettings(SecKeychainRef keychain, const SecKeychainSettings *newSettings);

/* The default keychain of the current domain (NULL clears it). */
OSStatus SecKeychainSetDefault(SecKeychainRef keychain);
OSStatus SecKeychainCopyDefault(SecKeychainRef *keychain);

/* Process-wide: whether calls may ask the user. Allowed at start. */
OSStatus SecKeychainGetUserInteractionAllowed(Boolean *state);
OSStatus SecKeychainSetUserInteractionAllowed(Boolean state);

/*
** Process-wide: the domain whose default and search list the calls above use. The dynamic
** domain cannot be made current (errSecInvalidPrefsDomain).
*/
OSStatus SecKeychainGetPreferenceDomain(SecPreferencesDomain *domain);
OSStatus SecKeychainSetPreferenceDomain(SecPreferencesDomain domain);

/*
** Search lists are CFArrays of SecKeychainRef; a copied list is owned by the caller.
** Setting one keeps only the keychain references it holds, in order.
*/
OSStatus SecKeychainCopySearchList(CFArrayRef *searchList);
OSStatus SecKeychainSetSearchList(CFArrayRef searchList);
/*
** The calls naming a domain give errSecInvalidPrefsDomain for one that does not exist; the
** dynamic domain has a search list to copy (empty) but no default and no list to set, so
** the other three give errSecInvalidPrefsDomain for it.
*/
OSStatus SecKeychainCopyDomainSearchList(SecPreferencesDomain domain, CFArrayRef *searchList);
OSStatus SecKeychainSetDomainSearchList(SecPreferencesDomain domain, CFArrayRef searchList);
OSStatus SecKeychainCopyDomainDefault(SecPreferencesDomain domain, SecKeychainRef *keychain);
OSStatus SecKeychainSetDomainDefault(SecPreferencesDomain domain, SecKeychainRef keychain);

/*
** Adds a password item to keychain (NULL: the default keychain). A text is set only when
** both its pointer and its length are non-zero; otherwise the attribute stays unset, which
** counts as the empty value. Port, protocol and authentication type are stored as given.
** The item's creator is 'aapl', its creation and modification dates now, and its label the
** service (generic) or server (internet), or the account when that is unset. A keychain
** whose file does not exist gives way to the default keychain; with no default file
** either, errSecInteractionNotAllowed when user interaction is not allowed, else
** errSecNoDefaultKeychain. The primary key (generic: account and service; internet:
** account, security domain, server, protocol, authentication type, port, path) must be
** new, else errSecDuplicateItem. itemRef (may be NULL) receives a new reference owned by
** the caller.
*/
OSStatus SecKeychainAddGenericPassword(SecKeychainRef keychain,
                                       UInt32 serviceNameLength, const char *serviceName,
                                       UInt32 accountNameLength, const char *accountName,
                                       UInt32 passwordLength, const void *passwordData,
                                       SecKeychainItemRef *itemRef);
OSStatus SecKeychainAddInternetPassword(SecKeychainRef keychain,
                                        UInt32 serverNameLength, const char *serverName,
                                        UInt32 securityDomainLength, const char *securityDomain,
                                        UInt32 accountNameLength, const char *accountName,
                                        UInt32 pathLength, const char *path,
                                        UInt16 port, SecProtocolType protocol,
                                        SecAuthenticationType authenticationType,
                                        UInt32 passwordLength, const void *passwordData,
                                        SecKeychainItemRef *itemRef);

/*
** Finds the first matching password item in keychainOrArray (a keychain, a CFArray of
** them, or NULL for the search list); keychains that cannot be opened (a missing or
** damaged file) are passed over. A text is a criterion only when both its pointer and its
** length are non-zero; port, protocol and authentication type 0 match any value. When
** passwordData is not NULL it receives the secret (free it with
** SecKeychainItemFreeContent); passwordLength, when not NULL, receives its byte count, and
** asking for the length alone still reads the secret. itemRef (may be NULL) receives a new
** reference owned by the caller. errSecItemNotFound when nothing matches.
*/
OSStatus SecKeychainFindGenericPassword(CFTypeRef keychainOrArray,
                                        UInt32 serviceNameLength, const char *serviceName,
                                        UInt32 accountNameLength, const char *accountName,
                                        UInt32 *passwordLength, void **passwordData,
                                        SecKeychainItemRef *itemRef);
OSStatus SecKeychainFindInternetPassword(CFTypeRef keychainOrArray,
                                         UInt32 serverNameLength, const char *serverName,
                                         UInt32 securityDomainLength, const char *securityDomain,
                                         UInt32 accountNameLength, const char *accountName,
                                         UInt32 pathLength, const char *path,
                                         UInt16 port, SecProtocolType protocol,
                                         SecAuthenticationType authenticationType,
                                         UInt32 *passwordLength, void **passwordData,
                                         SecKeychainItemRef *itemRef);

#ifdef __cplusplus
}
#endif

#endif /* SECURITY_SECKEYCHAIN_H */
