/*
** SecItem.h: the dictionary-based item calls of Keychain Services and the named
** constants that make up their query and attribute dictionaries.
**
** Every constant is an immortal CFString owned by the library: callers neither retain nor
** release it, and it compares equal (CFEqual) to any CFString of the same text, so a key
** built from text at run time finds the same dictionary entry as the constant.
**
** The four calls are declared weak. A program built against this header still loads
** against an older build of the library that lacks them; there the call's address is null,
** and a caller tests it before use:
**
**     if (SecItemCopyMatching == NULL) { ...the running system has no dictionary calls... }
*/
#ifndef SECURITY_SECITEM_H
#define SECURITY_SECITEM_H

#include <CoreFoundation/CoreFoundation.h>
#include <Security/SecBase.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Item classes and the class key. */
extern const CFStringRef kSecClass;
extern const CFStringRef kSecClassInternetPassword;
extern const CFStringRef kSecClassGenericPassword;
extern const CFStringRef kSecClassCertificate;
extern const CFStringRef kSecClassKey;
extern const CFStringRef kSecClassIdentity;

/* Attribute keys. */
extern const CFStringRef kSecAttrAccess;
extern const CFStringRef kSecAttrCreationDate;
extern const CFStringRef kSecAttrModificationDate;
extern const CFStringRef kSecAttrDescription;
extern const CFStringRef kSecAttrComment;
extern const CFStringRef kSecAttrCreator;
extern const CFStringRef kSecAttrType;
extern const CFStringRef kSecAttrLabel;
extern const CFStringRef kSecAttrIsInvisible;
extern const CFStringRef kSecAttrIsNegative;
extern const CFStringRef kSecAttrAccount;
extern const CFStringRef kSecAttrService;
extern const CFStringRef kSecAttrGeneric;
extern const CFStringRef kSecAttrSecurityDomain;
extern const CFStringRef kSecAttrServer;
extern const CFStringRef kSecAttrProtocol;
extern const CFStringRef kSecAttrAuthenticationType;
extern const CFStringRef kSecAttrPort;
extern const CFStringRef kSecAttrPath;
extern const CFStringRef kSecAttrSubject;
extern const CFStringRef kSecAttrIssuer;
extern const CFStringRef kSecAttrSerialNumber;
extern const CFStringRef kSecAttrSubjectKeyID;
extern const CFStringRef kSecAttrPublicKeyHash;
extern const CFStringRef kSecAttrCertificateType;
extern const CFStringRef kSecAttrCertificateEncoding;
extern const CFStringRef kSecAttrKeyClass;
extern const CFStringRef kSecAttrApplicationLabel;
extern const CFStringRef kSecAttrIsPermanent;
extern const CFStringRef kSecAttrApplicationTag;
extern const CFStringRef kSecAttrKeyType;
extern const CFStringRef kSecAttrPRF;
extern const CFStringRef kSecAttrSalt;
extern const CFStringRef kSecAttrRounds;
extern const CFStringRef kSecAttrKeySizeInBits;
extern const CFStringRef kSecAttrEffectiveKeySize;
extern const CFStringRef kSecAttrCanEncrypt;
extern const CFStringRef kSecAttrCanDecrypt;
extern const CFStringRef kSecAttrCanDerive;
extern const CFStringRef kSecAttrCanSign;
extern const CFStringRef kSecAttrCanVerify;
extern const CFStringRef kSecAttrCanWrap;
extern const CFStringRef kSecAttrCanUnwrap;

/* Values of kSecAttrProtocol. */
extern const CFStringRef kSecAttrProtocolFTP;
extern const CFStringRef kSecAttrProtocolFTPAccount;
extern const CFStringRef kSecAttrProtocolHTTP;
extern const CFStringRef kSecAttrProtocolIRC;
extern const CFStringRef kSecAttrProtocolNNTP;
extern const CFStringRef kSecAttrProtocolPOP3;
extern const CFStringRef kSecAttrProtocolSMTP;
extern const CFStringRef kSecAttrProtocolSOCKS;
extern const CFStringRef kSecAttrProtocolIMAP;
extern const CFStringRef kSecAttrProtocolLDAP;
extern const CFStringRef kSecAttrProtocolAppleTalk;
extern const CFStringRef kSecAttrProtocolAFP;
extern const CFStringRef kSecAttrProtocolTelnet;
extern const CFStringRef kSecAttrProtocolSSH;
extern const CFStringRef kSecAttrProtocolFTPS;
extern const CFStringRef kSecAttrProtocolHTTPS;
extern const CFStringRef kSecAttrProtocolHTTPProxy;
extern const CFStringRef kSecAttrProtocolHTTPSProxy;
extern const CFStringRef kSecAttrProtocolFTPProxy;
extern const CFStringRef kSecAttrProtocolSMB;
extern const CFStringRef kSecAttrProtocolRTSP;
extern const CFStringRef kSecAttrProtocolRTSPProxy;
extern const CFStringRef kSecAttrProtocolDAAP;
extern const CFStringRef kSecAttrProtocolEPPC;
extern const CFStringRef kSecAttrProtocolIPP;
extern const CFStringRef kSecAttrProtocolNNTPS;
extern const CFStringRef kSecAttrProtocolLDAPS;
extern const CFStringRef kSecAttrProtocolTelnetS;
extern const CFStringRef kSecAttrProtocolIMAPS;
extern const CFStringRef kSecAttrProtocolIRCS;
extern const CFStringRef kSecAttrProtocolPOP3S;

/* Values of kSecAttrAuthenticationType. */
extern const CFStringRef kSecAttrAuthenticationTypeNTLM;
extern const CFStringRef kSecAttrAuthenticationTypeMSN;
extern const CFStringRef kSecAttrAuthenticationTypeDPA;
extern const CFStringRef kSecAttrAuthenticationTypeRPA;
extern const CFStringRef kSecAttrAuthenticationTypeHTTPBasic;
extern const CFStringRef kSecAttrAuthenticationTypeHTTPDigest;
extern const CFStringRef kSecAttrAuthenticationTypeHTMLForm;
extern const CFStringRef kSecAttrAuthenticationTypeDefault;

/* Values of kSecAttrKeyClass. */
extern const CFStringRef kSecAttrKeyClassPublic;
extern const CFStringRef kSecAttrKeyClassPrivate;
extern const CFStringRef kSecAttrKeyClassSymmetric;

/* Values of kSecAttrKeyType. */
extern const CFStringRef kSecAttrKeyTypeRSA;
extern const CFStringRef kSecAttrKeyTypeDSA;
extern const CFStringRef kSecAttrKeyTypeAES;
extern const CFStringRef kSecAttrKeyTypeDES;
extern const CFStringRef kSecAttrKeyType3DES;
extern const CFStringRef kSecAttrKeyTypeRC4;
extern const CFStringRef kSecAttrKeyTypeRC2;
extern const CFStringRef kSecAttrKeyTypeCAST;
extern const CFStringRef kSecAttrKeyTypeECDSA;

/* Values of kSecAttrPRF. */
extern const CFStringRef kSecAttrPRFHmacAlgSHA1;
extern const CFStringRef kSecAttrPRFHmacAlgSHA224;
extern const CFStringRef kSecAttrPRFHmacAlgSHA256;
extern const CFStringRef kSecAttrPRFHmacAlgSHA384;
extern const CFStringRef kSecAttrPRFHmacAlgSHA512;

/* Match keys and the values of kSecMatchLimit. */
extern const CFStringRef kSecMatchPolicy;
extern const CFStringRef kSecMatchItemList;
extern const CFStringRef kSecMatchSearchList;
extern const CFStringRef kSecMatchIssuers;
extern const CFStringRef kSecMatchEmailAddressIfPresent;
extern const CFStringRef kSecMatchSubjectContains;
extern const CFStringRef kSecMatchSubjectStartsWith;
extern const CFStringRef kSecMatchSubjectEndsWith;
extern const CFStringRef kSecMatchSubjectWholeString;
extern const CFStringRef kSecMatchCaseInsensitive;
extern const CFStringRef kSecMatchDiacriticInsensitive;
extern const CFStringRef kSecMatchWidthInsensitive;
extern const CFStringRef kSecMatchTrustedOnly;
extern const CFStringRef kSecMatchValidOnDate;
extern const CFStringRef kSecMatchLimit;
extern const CFStringRef kSecMatchLimitOne;
extern const CFStringRef kSecMatchLimitAll;

/* Return keys: what SecItemCopyMatching and SecItemAdd hand back. */
extern const CFStringRef kSecReturnData;
extern const CFStringRef kSecReturnAttributes;
extern const CFStringRef kSecReturnRef;
extern const CFStringRef kSecReturnPersistentRef;

/* Value keys. */
extern const CFStringRef kSecValueData;
extern const CFStringRef kSecValueRef;
extern const CFStringRef kSecValuePersistentRef;

/* Use keys. */
extern const CFStringRef kSecUseItemList;
extern const CFStringRef kSecUseKeychain;
/*
** SecItemCopyMatching: finds the items that the query names.
**
** query, searching: kSecClass (required: -50 without it or for a value that names no
** class; certificates, keys and identities are never stored here, so they find nothing,
** -25300), attributes to match by value (texts as CFStrings only; numbers also as
** CFStrings of decimal digits; a port as its low 16 bits, so 70000 finds 4464 and the
** signed 16-bit -15536 finds 50000; a protocol text that is no protocol constant means 0),
** kSecMatchSearchList (CFArray of keychains; the search list without it) and
** kSecMatchItemList (CFArray of item references or persistent references, -50 for another
** type: only those of the matches are kept). kSecUseKeychain names where SecItemAdd adds
** and plays no part in a search.
**
** query, naming: kSecValueRef (an item), kSecValuePersistentRef (its persistent
** reference) or kSecUseItemList (a CFArray of either) names the items themselves. Such a
** query needs no class, its attributes are no criteria and no keychain is searched; items
** that no longer exist are not found.
**
** Either way: kSecMatchLimit (kSecMatchLimitOne by default and for any other text,
** kSecMatchLimitAll, or a CFNumber: 0 matches nothing) and the return keys, each a request
** only when its value is kCFBooleanTrue. Asking for the data with kSecMatchLimitAll gives
** -50; a numeric limit with the data gives an array of secrets.
**
** *result (may be null when result is null): with limit one, the value of the one return
** key asked for, or a CFDictionary when several are asked for (the keys kSecValueData,
** kSecValueRef, kSecValuePersistentRef and the attribute keys); with a larger limit, a
** CFArray of those. No return key means kSecReturnRef. An attribute dictionary leaves out
** texts of length 0, a protocol or authentication type that has no constant, and for an
** internet password a text that is not UTF-8, which a generic password's gives as kCFNull.
** The result is a new reference the caller releases. No match gives -25300 and leaves
** *result null.
*/
OSStatus SecItemCopyMatching(CFDictionaryRef query, CFTypeRef *result) __attribute__((weak));

/*
** SecItemAdd: adds one item to the keychain kSecUseKeychain names, else to the default
** keychain. attributes: kSecClass (required; certificates, keys and identities give -4),
** the attribute keys (as SecItemCopyMatching reads them; kSecAttrAccess, which takes a
** SecAccess, gives -50), kSecValueData with the secret as CFData or CFString. Primary-key
** texts that are missing are stored empty; an item with the same primary key gives
** -25299. When result is not null, *result receives what the return keys ask for (the item
** reference when none is given), owned by the caller.
**
** With kSecValueRef the new item is a copy of that item: its attributes, creation date and
** secret; the dictionary's attributes and data are ignored, and *result is a CFArray
** holding the copy's reference.
*/
OSStatus SecItemAdd(CFDictionaryRef attributes, CFTypeRef *result) __attribute__((weak));

/*
** SecItemUpdate and SecItemDelete act on the matches that query's match limit selects, as
** the file keychains do: the first match by default, every match with kSecMatchLimitAll.
** A query reads as SecItemCopyMatching reads it, naming its items too (SecItemDelete of
** {kSecValueRef: item} deletes that item). Several matches change all together or not at
** all. No match gives -25300.
**
** SecItemUpdate gives those items the attributes, and the secret kSecValueData (CFData
** only), of attributesToUpdate; a value of another type gives -50. SecItemDelete deletes
** them.
*/
OSStatus SecItemUpdate(CFDictionaryRef query, CFDictionaryRef attributesToUpdate) __attribute__((weak));

OSStatus SecItemDelete(CFDictionaryRef query) __attribute__((weak));

#ifdef __cplusplus
}
#endif

#endif /* SECURITY_SECITEM_H */
