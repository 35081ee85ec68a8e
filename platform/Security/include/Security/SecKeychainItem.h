/*
** SecKeychainItem.h: keychain items, their classes and attribute tags, and the calls that
** read, change, delete and re-find an item.
**
** An item reference names one item of one keychain. The reference stays valid after the
** item is deleted; calls through it then give errSecItemNotFound, as the Mac's record
** lookup does.
*/
#ifndef SECURITY_SECKEYCHAINITEM_H
#define SECURITY_SECKEYCHAINITEM_H

#include <Security/SecBase.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Item classes and attribute tags are enumerations over FourCharCode (CF_ENUM): a code
** becomes one only by an explicit conversion. */
typedef CF_ENUM(FourCharCode, SecItemClass) {
    kSecInternetPasswordItemClass   = SEC_FOUR_CHAR_CODE('i', 'n', 'e', 't'),
    kSecGenericPasswordItemClass    = SEC_FOUR_CHAR_CODE('g', 'e', 'n', 'p'),
    kSecAppleSharePasswordItemClass = SEC_FOUR_CHAR_CODE('a', 's', 'h', 'p'),
    kSecCertificateItemClass        = 0x80001000
};

/*
** Attribute tags. Stored formats: creation and modification dates are the 16 bytes of
** "YYYYMMDDhhmmSSZ" and a zero; creator, type, protocol and port are 32-bit unsigned
** values; script code, invisible, negative and custom icon are 32-bit signed values;
** every other attribute (texts, authentication type, generic data) is plain bytes.
*/
typedef CF_ENUM(FourCharCode, SecItemAttr) {
    kSecCreationDateItemAttr       = SEC_FOUR_CHAR_CODE('c', 'd', 'a', 't'),
    kSecModDateItemAttr            = SEC_FOUR_CHAR_CODE('m', 'd', 'a', 't'),
    kSecDescriptionItemAttr        = SEC_FOUR_CHAR_CODE('d', 'e', 's', 'c'),
    kSecCommentItemAttr            = SEC_FOUR_CHAR_CODE('i', 'c', 'm', 't'),
    kSecCreatorItemAttr            = SEC_FOUR_CHAR_CODE('c', 'r', 't', 'r'),
    kSecTypeItemAttr               = SEC_FOUR_CHAR_CODE('t', 'y', 'p', 'e'),
    kSecScriptCodeItemAttr         = SEC_FOUR_CHAR_CODE('s', 'c', 'r', 'p'),
    kSecLabelItemAttr              = SEC_FOUR_CHAR_CODE('l', 'a', 'b', 'l'),
    kSecInvisibleItemAttr          = SEC_FOUR_CHAR_CODE('i', 'n', 'v', 'i'),
    kSecNegativeItemAttr           = SEC_FOUR_CHAR_CODE('n', 'e', 'g', 'a'),
    kSecCustomIconItemAttr         = SEC_FOUR_CHAR_CODE('c', 'u', 's', 'i'),
    kSecAccountItemAttr            = SEC_FOUR_CHAR_CODE('a', 'c', 'c', 't'),
    kSecServiceItemAttr            = SEC_FOUR_CHAR_CODE('s', 'v', 'c', 'e'),
    kSecGenericItemAttr            = SEC_FOUR_CHAR_CODE('g', 'e', 'n', 'a'),
    kSecSecurityDomainItemAttr     = SEC_FOUR_CHAR_CODE('s', 'd', 'm', 'n'),
    kSecServerItemAttr             = SEC_FOUR_CHAR_CODE('s', 'r', 'v', 'r'),
    kSecAuthenticationTypeItemAttr = SEC_FOUR_CHAR_CODE('a', 't', 'y', 'p'),
    kSecPortItemAttr               = SEC_FOUR_CHAR_CODE('p', 'o', 'r', 't'),
    kSecPathItemAttr               = SEC_FOUR_CHAR_CODE('p', 'a', 't', 'h'),
    kSecVolumeItemAttr             = SEC_FOUR_CHAR_CODE('v', 'l', 'm', 'e'),
    kSecAddressItemAttr            = SEC_FOUR_CHAR_CODE('a', 'd', 'd', 'r'),
    kSecSignatureItemAttr          = SEC_FOUR_CHAR_CODE('s', 's', 'i', 'g'),
    kSecProtocolItemAttr           = SEC_FOUR_CHAR_CODE('p', 't', 'c', 'l'),
    kSecCertificateType            = SEC_FOUR_CHAR_CODE('c', 't', 'y', 'p'),
    kSecCertificateEncoding        = SEC_FOUR_CHAR_CODE('c', 'e', 'n', 'c'),
    kSecCrlType                    = SEC_FOUR_CHAR_CODE('c', 'r', 't', 'p'),
    kSecCrlEncoding                = SEC_FOUR_CHAR_CODE('c', 'r', 'n', 'c'),
    kSecAlias                      = SEC_FOUR_CHAR_CODE('a', 'l', 'i', 's')
};

/* The type of every item reference. */
CFTypeID SecKeychainItemGetTypeID(void);

/*
** Reads an item. Each output may be NULL to skip it:
**   itemClass  receives the item's class;
**   attrList   names the tags wanted (the caller owns the list and its array); each record's
**              length and data are filled, data with a buffer this library owns, or NULL
**              when the attribute was never set; a tag the class lacks gives errSecNoSuchAttr;
**   length, outData receive the secret, which needs the keychain unlocked (a locked one is
**              unlocked by asking the user when interaction is allowed, else
**              errSecInteractionNotAllowed).
** Hand the filled list and the secret back with SecKeychainItemFreeContent. On failure
** nothing is handed out.
*/
OSStatus SecKeychainItemCopyContent(SecKeychainItemRef itemRef, SecItemClass *itemClass,
                                    SecKeychainAttributeList *attrList, UInt32 *length,
                                    void **outData);

/* Frees what SecKeychainItemCopyContent or a find call filled in; either may be NULL. */
OSStatus SecKeychainItemFreeContent(SecKeychainAttributeList *attrList, void *data);

/*
** Changes an item in one step: every attribute of attrList (NULL for none) is set to its
** bytes, and when data is not NULL the secret becomes its length bytes. The modification
** date is set to now unless attrList sets it. A change that makes the item equal another
** in its primary key gives errSecDuplicateItem and changes nothing.
*/
OSStatus SecKeychainItemModifyContent(SecKeychainItemRef itemRef,
                                      const SecKeychainAttributeList *attrList,
                                      UInt32 length, const void *data);

/* The same change as SecKeychainItemModifyContent. */
OSStatus SecKeychainItemModifyAttributesAndData(SecKeychainItemRef itemRef,
                                                const SecKeychainAttributeList *attrList,
                                                UInt32 length, const void *data);

/*
** Creates an item of itemClass in keychain (NULL: the default keychain) from attrList and
** the secret of length bytes at data (NULL: an empty secret); a keychain whose file does
** not exist gives way to the default, as in SecKeychainAddGenericPassword. Creation and
** modification dates are set unless attrList gives them; the label defaults to the
** service (generic) or the server (internet), else the account. initialAccess is ignored.
** When itemRef is not NULL it receives a new reference to the item, owned by the caller.
*/
OSStatus SecKeychainItemCreateFromContent(SecItemClass itemClass, SecKeychainAttributeList *attrList,
                                          UInt32 length, const void *data,
                                          SecKeychainRef keychainRef, SecAccessRef initialAccess,
                                          SecKeychainItemRef *itemRef);

/* Deletes the item from its keychain. */
OSStatus SecKeychainItemDelete(SecKeychainItemRef itemRef);

/* A new reference to the keychain holding the item, owned by the caller. */
OSStatus SecKeychainItemCopyKeychain(SecKeychainItemRef itemRef, SecKeychainRef *keychainRef);

/*
** Opaque bytes naming the keychain and the item, good across processes and sessions, as a
** new CFData owned by the caller. The bytes carry a check: altered bytes are refused.
*/
OSStatus SecKeychainItemCreatePersistentReference(SecKeychainItemRef itemRef,
                                                  CFDataRef *persistentItemRef);

/*
** A new item reference (owned by the caller) from bytes made by
** SecKeychainItemCreatePersistentReference. Altered bytes give errSecParam, a keychain
** that is gone errSecNoSuchKeychain, an item that is gone errSecItemNotFound.
*/
OSStatus SecKeychainItemCopyFromPersistentReference(CFDataRef persistentItemRef,
                                                    SecKeychainItemRef *itemRef);

#ifdef __cplusplus
}
#endif

#endif /* SECURITY_SECKEYCHAINITEM_H */
