/*
** wrapper.h: the instance data shared by the wrapper classes KeychainZEK, KeychainItemZEK and
** KeychainSearchZEK, the wrapping functions, and the settings value class KeychainSettingsZEK.
**
** A wrapper holds exactly one Core Foundation reference to its Handle: the wrapping function
** retains it, the destructor releases it. Whoever hands a reference to a wrapping function
** keeps its own and releases it itself. A wrapper whose Handle is 0 is unbound: its methods set
** its Lasterror to -1 and return their empty results without calling Keychain Services.
*/
#ifndef KEYCHAIN_WRAPPER_H
#define KEYCHAIN_WRAPPER_H

#include <cstddef>
#include <cstdint>

#include "frame/keychain_services.h"
#include "frame/plugin_types.h"

/* Instance data of the three wrapper classes (declared data size 20 bytes). */
struct WrapperData {
  CFTypeRef Handle;          /* offset 0: the wrapped reference; 0 when unbound */
  std::int32_t Lasterror;    /* offset 4: status of this object's last call; -1 while one runs */
};
static_assert(offsetof(WrapperData, Handle) == 0 && offsetof(WrapperData, Lasterror) == 4 &&
              sizeof(CFTypeRef) == 4, "WrapperData: Handle at 0, Lasterror at 4, 32 bits each");

/* Instance data of KeychainSettingsZEK, read and written by the host's standard access. The
** order differs from SecKeychainSettings, so the two are only ever copied field by field. */
struct KeychainSettingsData {
  std::uint32_t version;      /* offset 0 */
  Boolean lockOnSleep;        /* offset 4 */
  std::uint32_t lockInterval; /* offset 8 */
  Boolean useLockInterval;    /* offset 12 */
};
static_assert(offsetof(KeychainSettingsData, version) == 0 &&
              offsetof(KeychainSettingsData, lockOnSleep) == 4 &&
              offsetof(KeychainSettingsData, lockInterval) == 8 &&
              offsetof(KeychainSettingsData, useLockInterval) == 12,
              "KeychainSettingsData: version 0, lockOnSleep 4, lockInterval 8, useLockInterval 12");

/* The data of an object of the class, at the offset the host wrote into the class record.
** The object must not be nil. */
WrapperData *KeychainData(REALobject keychain);
WrapperData *KeychainItemData(REALobject item);
WrapperData *KeychainSearchData(REALobject search);
KeychainSettingsData *KeychainSettingsDataOf(REALobject settings);

/*
** The prologue of every wrapper method: sets the object's Lasterror to -1 and gives its data
** when the object is bound, or null when it wraps nothing (the method then returns its empty
** result at once).
*/
WrapperData *BeginMethod(WrapperData *data);

/*
** The keychain reference of a KeychainZEK passed as an argument, read at the fixed byte
** offset 24 of the host object; null for nil and for an unbound object. Borrowed.
*/
SecKeychainRef KeychainArgument(REALobject keychain);

/*
** New wrapper objects around ref, each retaining ref once; nil for a null ref or when the host
** makes no instance. The object carries one host reference for the caller; the caller keeps
** and releases its own reference to ref.
*/
REALobject NewKeychainZEK(SecKeychainRef keychain);
REALobject NewKeychainItemZEK(SecKeychainItemRef item);
REALobject NewKeychainSearchZEK(SecKeychainSearchRef search);

/*
** Wrap a reference that the caller owns (from a find, add, open, create or copy call) and
** release it, so that the new wrapper holds the only reference; nil (and nothing released)
** for null. When the host makes no wrapper the reference is still released.
*/
REALobject AdoptKeychain(SecKeychainRef keychain);
REALobject AdoptKeychainItem(SecKeychainItemRef item);
REALobject AdoptKeychainSearch(SecKeychainSearchRef search);

/* Class destructors: release Handle if it is not 0, then set it to 0. */
void KeychainDestructor(REALobject keychain);
void KeychainItemDestructor(REALobject item);
void KeychainSearchDestructor(REALobject search);

/* KeychainSettingsZEK: the constructor sets version 1; the other fields stay 0. */
void KeychainSettingsConstructor(REALobject settings);

/* A new KeychainSettingsZEK holding the record's four fields; nil when the host makes none. */
REALobject NewKeychainSettingsZEK(SecKeychainSettings settings);

/* The record of a KeychainSettingsZEK's four fields; all zero (version 0) for nil. */
SecKeychainSettings GetSecKeychainSettingsRef(REALobject settings);

#endif /* KEYCHAIN_WRAPPER_H */
