/*
** keychain_services.h: the plug-in's binding to Keychain Services. Every plug-in file that
** calls the framework includes this header (and only through it the framework's own), so
** each call below is guarded without anything at the call site:
**
**  - Every function is bound weakly: the plug-in loads on a system that lacks any of them.
**    Calling a missing one gives errSecUnimplemented (-4), or null / 0 for the calls that
**    give no status (error texts, type identifiers), instead of a jump through null.
**  - A call of the plug-in whose host argument could not be read (a scoped view of
**    bridge/text.h failed to convert it: no memory) makes no Keychain Services call that acts
**    on keychains: each gives errSecAllocate (-108), which the caller stores in its Lasterror
**    as any status, so nothing is stored or searched with an argument that reads as empty.
**    Handing back what the framework gave (SecKeychainItemFreeContent) always goes through.
**
** A new Keychain Services function gets a weak declaration and a routing row below: a status
** call (KeychainStatusCall), a hand-back (KeychainHandBackCall) or a value call
** (KeychainValueCall); a new constant gets a name in KEYCHAIN_SERVICES_CONSTANTS. A test of
** the built plug-in fails while anything it imports from Security is bound strongly. A function pointer taken from one of them (&SecItemAdd) is the
** weak address itself; call it through KeychainStatusCall too.
**
** References the framework hands out (copy, create, open, find, add, next, SecItem results)
** belong to the caller, who releases them with CFRelease.
*/
#ifndef FRAME_KEYCHAIN_SERVICES_H
#define FRAME_KEYCHAIN_SERVICES_H

#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>

#include <type_traits>
#include <utility>

#include "frame/plugin_types.h"

#if defined(__APPLE__)
#define KC_WEAK_IMPORT __attribute__((weak_import))
#else
#define KC_WEAK_IMPORT __attribute__((weak))
#endif

/* Weak declarations: the address of a function the running framework lacks is null. */
extern "C" {
KC_WEAK_IMPORT decltype(SecKeychainOpen) SecKeychainOpen;
KC_WEAK_IMPORT decltype(SecKeychainCopyDefault) SecKeychainCopyDefault;
KC_WEAK_IMPORT decltype(SecKeychainCopyDomainDefault) SecKeychainCopyDomainDefault;
KC_WEAK_IMPORT decltype(SecKeychainSetDomainDefault) SecKeychainSetDomainDefault;
KC_WEAK_IMPORT decltype(SecKeychainSetDefault) SecKeychainSetDefault;
KC_WEAK_IMPORT decltype(SecKeychainDelete) SecKeychainDelete;
KC_WEAK_IMPORT decltype(SecKeychainLock) SecKeychainLock;
KC_WEAK_IMPORT decltype(SecKeychainLockAll) SecKeychainLockAll;
KC_WEAK_IMPORT decltype(SecKeychainUnlock) SecKeychainUnlock;
KC_WEAK_IMPORT decltype(SecKeychainGetStatus) SecKeychainGetStatus;
KC_WEAK_IMPORT decltype(SecKeychainGetPath) SecKeychainGetPath;
KC_WEAK_IMPORT decltype(SecKeychainCopySettings) SecKeychainCopySettings;
KC_WEAK_IMPORT decltype(SecKeychainSetSettings) SecKeychainSetSettings;
KC_WEAK_IMPORT decltype(SecKeychainGetVersion) SecKeychainGetVersion;
KC_WEAK_IMPORT decltype(SecKeychainGetUserInteractionAllowed) SecKeychainGetUserInteractionAllowed;
KC_WEAK_IMPORT decltype(SecKeychainSetUserInteractionAllowed) SecKeychainSetUserInteractionAllowed;
KC_WEAK_IMPORT decltype(SecKeychainGetPreferenceDomain) SecKeychainGetPreferenceDomain;
KC_WEAK_IMPORT decltype(SecKeychainSetPreferenceDomain) SecKeychainSetPreferenceDomain;
KC_WEAK_IMPORT decltype(SecKeychainCopySearchList) SecKeychainCopySearchList;
KC_WEAK_IMPORT decltype(SecKeychainSetSearchList) SecKeychainSetSearchList;
KC_WEAK_IMPORT decltype(SecKeychainCopyDomainSearchList) SecKeychainCopyDomainSearchList;
KC_WEAK_IMPORT decltype(SecKeychainSetDomainSearchList) SecKeychainSetDomainSearchList;
KC_WEAK_IMPORT decltype(SecKeychainFindGenericPassword) SecKeychainFindGenericPassword;
KC_WEAK_IMPORT decltype(SecKeychainFindInternetPassword) SecKeychainFindInternetPassword;
KC_WEAK_IMPORT decltype(SecKeychainAddGenericPassword) SecKeychainAddGenericPassword;
KC_WEAK_IMPORT decltype(SecKeychainAddInternetPassword) SecKeychainAddInternetPassword;
KC_WEAK_IMPORT decltype(SecKeychainItemCopyContent) SecKeychainItemCopyContent;
KC_WEAK_IMPORT decltype(SecKeychainItemFreeContent) SecKeychainItemFreeContent;
KC_WEAK_IMPORT decltype(SecKeychainItemModifyContent) SecKeychainItemModifyContent;
KC_WEAK_IMPORT decltype(SecKeychainItemModifyAttributesAndData) SecKeychainItemModifyAttributesAndData;
KC_WEAK_IMPORT decltype(SecKeychainItemDelete) SecKeychainItemDelete;
KC_WEAK_IMPORT decltype(SecKeychainItemCopyKeychain) SecKeychainItemCopyKeychain;
KC_WEAK_IMPORT decltype(SecKeychainItemCreatePersistentReference) SecKeychainItemCreatePersistentReference;
KC_WEAK_IMPORT decltype(SecKeychainItemCopyFromPersistentReference) SecKeychainItemCopyFromPersistentReference;
KC_WEAK_IMPORT decltype(SecKeychainSearchCreateFromAttributes) SecKeychainSearchCreateFromAttributes;
KC_WEAK_IMPORT decltype(SecKeychainSearchCopyNext) SecKeychainSearchCopyNext;
KC_WEAK_IMPORT decltype(SecItemAdd) SecItemAdd;
KC_WEAK_IMPORT decltype(SecItemCopyMatching) SecItemCopyMatching;
KC_WEAK_IMPORT decltype(SecItemUpdate) SecItemUpdate;
KC_WEAK_IMPORT decltype(SecItemDelete) SecItemDelete;
KC_WEAK_IMPORT decltype(SecCopyErrorMessageString) SecCopyErrorMessageString;
KC_WEAK_IMPORT decltype(SecKeychainGetTypeID) SecKeychainGetTypeID;
KC_WEAK_IMPORT decltype(SecKeychainItemGetTypeID) SecKeychainItemGetTypeID;
KC_WEAK_IMPORT decltype(SecKeychainSearchGetTypeID) SecKeychainSearchGetTypeID;
}

/* The constants the plug-in reads, in the order of the module's accessors: item classes,
** attribute keys, protocols, authentication types, key classes, key types, pseudo-random
** functions, match, return, value and use keys. */
#define KEYCHAIN_SERVICES_CONSTANTS(X)                                                       \
  X(kSecClass) X(kSecClassInternetPassword) X(kSecClassGenericPassword)                      \
  X(kSecClassCertificate) X(kSecClassKey) X(kSecClassIdentity)                               \
                                                                                             \
  X(kSecAttrAccess) X(kSecAttrCreationDate) X(kSecAttrModificationDate)                      \
  X(kSecAttrDescription) X(kSecAttrComment) X(kSecAttrCreator) X(kSecAttrType)               \
  X(kSecAttrLabel) X(kSecAttrIsInvisible) X(kSecAttrIsNegative) X(kSecAttrAccount)           \
  X(kSecAttrService) X(kSecAttrGeneric) X(kSecAttrSecurityDomain) X(kSecAttrServer)          \
  X(kSecAttrProtocol) X(kSecAttrAuthenticationType) X(kSecAttrPort) X(kSecAttrPath)          \
  X(kSecAttrSubject) X(kSecAttrIssuer) X(kSecAttrSerialNumber) X(kSecAttrSubjectKeyID)       \
  X(kSecAttrPublicKeyHash) X(kSecAttrCertificateType) X(kSecAttrCertificateEncoding)         \
  X(kSecAttrKeyClass) X(kSecAttrApplicationLabel) X(kSecAttrIsPermanent)                     \
  X(kSecAttrApplicationTag) X(kSecAttrKeyType) X(kSecAttrPRF) X(kSecAttrSalt)                \
  X(kSecAttrRounds) X(kSecAttrKeySizeInBits) X(kSecAttrEffectiveKeySize)                     \
  X(kSecAttrCanEncrypt) X(kSecAttrCanDecrypt) X(kSecAttrCanDerive) X(kSecAttrCanSign)        \
  X(kSecAttrCanVerify) X(kSecAttrCanWrap) X(kSecAttrCanUnwrap)                               \
                                                                                             \
  X(kSecAttrProtocolFTP) X(kSecAttrProtocolFTPAccount) X(kSecAttrProtocolHTTP)               \
  X(kSecAttrProtocolIRC) X(kSecAttrProtocolNNTP) X(kSecAttrProtocolPOP3)                     \
  X(kSecAttrProtocolSMTP) X(kSecAttrProtocolSOCKS) X(kSecAttrProtocolIMAP)                   \
  X(kSecAttrProtocolLDAP) X(kSecAttrProtocolAppleTalk) X(kSecAttrProtocolAFP)                \
  X(kSecAttrProtocolTelnet) X(kSecAttrProtocolSSH) X(kSecAttrProtocolFTPS)                   \
  X(kSecAttrProtocolHTTPS) X(kSecAttrProtocolHTTPProxy) X(kSecAttrProtocolHTTPSProxy)        \
  X(kSecAttrProtocolFTPProxy) X(kSecAttrProtocolSMB) X(kSecAttrProtocolRTSP)                 \
  X(kSecAttrProtocolRTSPProxy) X(kSecAttrProtocolDAAP) X(kSecAttrProtocolEPPC)               \
  X(kSecAttrProtocolIPP) X(kSecAttrProtocolNNTPS) X(kSecAttrProtocolLDAPS)                   \
  X(kSecAttrProtocolTelnetS) X(kSecAttrProtocolIMAPS) X(kSecAttrProtocolIRCS)                \
  X(kSecAttrProtocolPOP3S)                                                                   \
                                                                                             \
  X(kSecAttrAuthenticationTypeNTLM) X(kSecAttrAuthenticationTypeMSN)                         \
  X(kSecAttrAuthenticationTypeDPA) X(kSecAttrAuthenticationTypeRPA)                          \
  X(kSecAttrAuthenticationTypeHTTPBasic) X(kSecAttrAuthenticationTypeHTTPDigest)             \
  X(kSecAttrAuthenticationTypeHTMLForm) X(kSecAttrAuthenticationTypeDefault)                 \
                                                                                             \
  X(kSecAttrKeyClassPublic) X(kSecAttrKeyClassPrivate) X(kSecAttrKeyClassSymmetric)          \
                                                                                             \
  X(kSecAttrKeyTypeRSA) X(kSecAttrKeyTypeDSA) X(kSecAttrKeyTypeAES) X(kSecAttrKeyTypeDES)    \
  X(kSecAttrKeyType3DES) X(kSecAttrKeyTypeRC4) X(kSecAttrKeyTypeRC2)                         \
  X(kSecAttrKeyTypeCAST) X(kSecAttrKeyTypeECDSA)                                             \
                                                                                             \
  X(kSecAttrPRFHmacAlgSHA1) X(kSecAttrPRFHmacAlgSHA224) X(kSecAttrPRFHmacAlgSHA256)          \
  X(kSecAttrPRFHmacAlgSHA384) X(kSecAttrPRFHmacAlgSHA512)                                    \
                                                                                             \
  X(kSecMatchPolicy) X(kSecMatchItemList) X(kSecMatchSearchList) X(kSecMatchIssuers)         \
  X(kSecMatchEmailAddressIfPresent) X(kSecMatchSubjectContains)                              \
  X(kSecMatchSubjectStartsWith) X(kSecMatchSubjectEndsWith) X(kSecMatchSubjectWholeString)   \
  X(kSecMatchCaseInsensitive) X(kSecMatchDiacriticInsensitive)                               \
  X(kSecMatchWidthInsensitive) X(kSecMatchTrustedOnly) X(kSecMatchValidOnDate)               \
  X(kSecMatchLimit) X(kSecMatchLimitOne) X(kSecMatchLimitAll)                                \
                                                                                             \
  X(kSecReturnData) X(kSecReturnAttributes) X(kSecReturnRef) X(kSecReturnPersistentRef)      \
                                                                                             \
  X(kSecValueData) X(kSecValueRef) X(kSecValuePersistentRef)                                 \
                                                                                             \
  X(kSecUseItemList) X(kSecUseKeychain)

/* The type an SDK gives every one of the constants alike: CFTypeRef up to the 10.10 SDK,
** CFStringRef after. It is read off kSecClass, which every SDK since 10.6 declares, so a
** constant an older SDK lacks is declared with the same type. Every value is a CFString. */
using KeychainServicesKey = std::remove_const_t<decltype(kSecClass)>;

/* Weak declarations of the constants; on a system without them their addresses are null. */
#define KC_WEAK_CONSTANT(name) KC_WEAK_IMPORT extern const KeychainServicesKey name;
extern "C" {
KEYCHAIN_SERVICES_CONSTANTS(KC_WEAK_CONSTANT)
}
#undef KC_WEAK_CONSTANT

/* The constant at address, or null where the running system lacks it. Code that reads a
** constant only after a presence test of the dictionary calls may read it directly, but only
** a constant of the deployment target's system: on macOS 10.6, which has the four calls, 31 of
** the constants (kSecUseKeychain among them) are missing until 10.7.
**
** Clang's availability check (-Wunguarded-availability) takes only __builtin_available as a
** guard, which cannot test a constant's weak address on every compiler that targets 10.6. So
** a read of a constant newer than the deployment target goes through this function and sits
** between KC_BEGIN_WEAK_CONSTANT_READS and KC_END_WEAK_CONSTANT_READS, which silence that
** check for the lines between them alone: their guard is the address test here. */
inline CFStringRef KeychainServicesConstant(const KeychainServicesKey *address) {
  return address != nullptr ? static_cast<CFStringRef>(*address) : nullptr;
}

#if defined(__clang__)
#define KC_BEGIN_WEAK_CONSTANT_READS \
  _Pragma("clang diagnostic push") _Pragma("clang diagnostic ignored \"-Wunguarded-availability\"")
#define KC_END_WEAK_CONSTANT_READS _Pragma("clang diagnostic pop")
#else
#define KC_BEGIN_WEAK_CONSTANT_READS
#define KC_END_WEAK_CONSTANT_READS
#endif

/* A call that acts on keychains or items: -4 when missing; not made when the plug-in call
** under way could not read an argument (-108, memory ran out) or convert one (-50); else the
** framework's status. */
template <typename Function, typename... Args>
inline OSStatus KeychainStatusCall(Function *function, Args &&...args) {
  if (function == nullptr) return errSecUnimplemented;
  if (const std::int32_t marked = PluginCallArgumentStatus()) return static_cast<OSStatus>(marked);
  return function(std::forward<Args>(args)...);
}

/* A call that hands back what the framework gave: made whenever the function exists. */
template <typename Function, typename... Args>
inline OSStatus KeychainHandBackCall(Function *function, Args &&...args) {
  if (function == nullptr) return errSecUnimplemented;
  return function(std::forward<Args>(args)...);
}

/* A call that gives a value, not a status: the value's empty form (null, 0) when missing. */
template <typename Function, typename... Args>
inline auto KeychainValueCall(Function *function, Args &&...args) -> decltype(function(std::forward<Args>(args)...)) {
  if (function == nullptr) return {};
  return function(std::forward<Args>(args)...);
}

/* Routing: each call by its platform name goes through its guard. */
#define SecKeychainOpen(...)                            KeychainStatusCall(&SecKeychainOpen, __VA_ARGS__)
#define SecKeychainCopyDefault(...)                     KeychainStatusCall(&SecKeychainCopyDefault, __VA_ARGS__)
#define SecKeychainCopyDomainDefault(...)               KeychainStatusCall(&SecKeychainCopyDomainDefault, __VA_ARGS__)
#define SecKeychainSetDomainDefault(...)                KeychainStatusCall(&SecKeychainSetDomainDefault, __VA_ARGS__)
#define SecKeychainSetDefault(...)                      KeychainStatusCall(&SecKeychainSetDefault, __VA_ARGS__)
#define SecKeychainDelete(...)                          KeychainStatusCall(&SecKeychainDelete, __VA_ARGS__)
#define SecKeychainLock(...)                            KeychainStatusCall(&SecKeychainLock, __VA_ARGS__)
#define SecKeychainLockAll()                            KeychainStatusCall(&SecKeychainLockAll)
#define SecKeychainUnlock(...)                          KeychainStatusCall(&SecKeychainUnlock, __VA_ARGS__)
#define SecKeychainGetStatus(...)                       KeychainStatusCall(&SecKeychainGetStatus, __VA_ARGS__)
#define SecKeychainGetPath(...)                         KeychainStatusCall(&SecKeychainGetPath, __VA_ARGS__)
#define SecKeychainCopySettings(...)                    KeychainStatusCall(&SecKeychainCopySettings, __VA_ARGS__)
#define SecKeychainSetSettings(...)                     KeychainStatusCall(&SecKeychainSetSettings, __VA_ARGS__)
#define SecKeychainGetVersion(...)                      KeychainStatusCall(&SecKeychainGetVersion, __VA_ARGS__)
#define SecKeychainGetUserInteractionAllowed(...)       KeychainStatusCall(&SecKeychainGetUserInteractionAllowed, __VA_ARGS__)
#define SecKeychainSetUserInteractionAllowed(...)       KeychainStatusCall(&SecKeychainSetUserInteractionAllowed, __VA_ARGS__)
#define SecKeychainGetPreferenceDomain(...)             KeychainStatusCall(&SecKeychainGetPreferenceDomain, __VA_ARGS__)
#define SecKeychainSetPreferenceDomain(...)             KeychainStatusCall(&SecKeychainSetPreferenceDomain, __VA_ARGS__)
#define SecKeychainCopySearchList(...)                  KeychainStatusCall(&SecKeychainCopySearchList, __VA_ARGS__)
#define SecKeychainSetSearchList(...)                   KeychainStatusCall(&SecKeychainSetSearchList, __VA_ARGS__)
#define SecKeychainCopyDomainSearchList(...)            KeychainStatusCall(&SecKeychainCopyDomainSearchList, __VA_ARGS__)
#define SecKeychainSetDomainSearchList(...)             KeychainStatusCall(&SecKeychainSetDomainSearchList, __VA_ARGS__)
#define SecKeychainFindGenericPassword(...)             KeychainStatusCall(&SecKeychainFindGenericPassword, __VA_ARGS__)
#define SecKeychainFindInternetPassword(...)            KeychainStatusCall(&SecKeychainFindInternetPassword, __VA_ARGS__)
#define SecKeychainAddGenericPassword(...)              KeychainStatusCall(&SecKeychainAddGenericPassword, __VA_ARGS__)
#define SecKeychainAddInternetPassword(...)             KeychainStatusCall(&SecKeychainAddInternetPassword, __VA_ARGS__)
#define SecKeychainItemCopyContent(...)                 KeychainStatusCall(&SecKeychainItemCopyContent, __VA_ARGS__)
#define SecKeychainItemFreeContent(...)                 KeychainHandBackCall(&SecKeychainItemFreeContent, __VA_ARGS__)
#define SecKeychainItemModifyContent(...)               KeychainStatusCall(&SecKeychainItemModifyContent, __VA_ARGS__)
#define SecKeychainItemModifyAttributesAndData(...)     KeychainStatusCall(&SecKeychainItemModifyAttributesAndData, __VA_ARGS__)
#define SecKeychainItemDelete(...)                      KeychainStatusCall(&SecKeychainItemDelete, __VA_ARGS__)
#define SecKeychainItemCopyKeychain(...)                KeychainStatusCall(&SecKeychainItemCopyKeychain, __VA_ARGS__)
#define SecKeychainItemCreatePersistentReference(...)   KeychainStatusCall(&SecKeychainItemCreatePersistentReference, __VA_ARGS__)
#define SecKeychainItemCopyFromPersistentReference(...) KeychainStatusCall(&SecKeychainItemCopyFromPersistentReference, __VA_ARGS__)
#define SecKeychainSearchCreateFromAttributes(...)      KeychainStatusCall(&SecKeychainSearchCreateFromAttributes, __VA_ARGS__)
#define SecKeychainSearchCopyNext(...)                  KeychainStatusCall(&SecKeychainSearchCopyNext, __VA_ARGS__)
#define SecItemAdd(...)                                 KeychainStatusCall(&SecItemAdd, __VA_ARGS__)
#define SecItemCopyMatching(...)                        KeychainStatusCall(&SecItemCopyMatching, __VA_ARGS__)
#define SecItemUpdate(...)                              KeychainStatusCall(&SecItemUpdate, __VA_ARGS__)
#define SecItemDelete(...)                              KeychainStatusCall(&SecItemDelete, __VA_ARGS__)
#define SecCopyErrorMessageString(...)                  KeychainValueCall(&SecCopyErrorMessageString, __VA_ARGS__)
#define SecKeychainGetTypeID()                          KeychainValueCall(&SecKeychainGetTypeID)
#define SecKeychainItemGetTypeID()                      KeychainValueCall(&SecKeychainItemGetTypeID)
#define SecKeychainSearchGetTypeID()                    KeychainValueCall(&SecKeychainSearchGetTypeID)

/* True when the running system has the named dictionary item call. */
bool SecItemAddPresent();
/* True when it can also add to a named keychain: SecItemAdd and kSecUseKeychain, which came
** one system later (10.7), are both there. */
bool SecItemAddToKeychainPresent();
bool SecItemCopyMatchingPresent();
bool SecItemUpdatePresent();
bool SecItemDeletePresent();

#endif /* FRAME_KEYCHAIN_SERVICES_H */
