/*
** SecBase.h: the basic types of Keychain Services and the status codes its calls return.
**
** Every call that returns an OSStatus gives errSecSuccess (0) on success and one of the
** negative codes below otherwise. SecCopyErrorMessageString turns a code into a sentence.
** Keychains, items and searches are Core Foundation objects: CFRetain, CFRelease and
** CFGetTypeID work on them, and what a Copy or Create call hands out belongs to the caller.
*/
#ifndef SECURITY_SECBASE_H
#define SECURITY_SECBASE_H

#include <CoreFoundation/CoreFoundation.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A four-character code with its first character in the most significant byte. */
#define SEC_FOUR_CHAR_CODE(a, b, c, d) \
    ((UInt32)(((UInt32)(a) << 24) | ((UInt32)(b) << 16) | ((UInt32)(c) << 8) | (UInt32)(d)))

typedef struct OpaqueSecKeychainRef       *SecKeychainRef;
typedef struct OpaqueSecKeychainItemRef   *SecKeychainItemRef;
typedef struct OpaqueSecKeychainSearchRef *SecKeychainSearchRef;
typedef struct OpaqueSecAccessRef         *SecAccessRef;

typedef OSType SecKeychainAttrType;

/* One attribute of an item: a four-character tag, the value's byte count and its bytes. */
typedef struct SecKeychainAttribute {
    SecKeychainAttrType tag;     /* offset 0 */
    UInt32              length;  /* offset 4: bytes at data */
    void               *data;    /* offset 8: null or length bytes */
} SecKeychainAttribute;
typedef SecKeychainAttribute *SecKeychainAttributePtr;

/* A run of attributes: count records at attr. */
typedef struct SecKeychainAttributeList {
    UInt32                count;  /* offset 0 */
    SecKeychainAttribute *attr;   /* offset 4 */
} SecKeychainAttributeList;

/* The tags of an item class's attributes and each one's stored format, count of each. The
** calls that fill one are not part of this library; the record is declared for its layout. */
typedef struct SecKeychainAttributeInfo {
    UInt32  count;   /* offset 0 */
    UInt32 *tag;     /* offset 4: count attribute tags */
    UInt32 *format;  /* offset 8: count formats, in the order of tag */
} SecKeychainAttributeInfo;

typedef UInt32 SecKeychainStatus;

/* Status codes. The values are those of the macOS Security framework; in C++ the constants
** are of an enumeration over OSStatus. */
CF_ENUM(OSStatus) {
    errSecSuccess                = 0,
    errSecUnimplemented          = -4,
    errSecDskFull                = -34,
    errSecIO                     = -36,
    errSecOpWr                   = -49,
    errSecParam                  = -50,
    errSecWrPerm                 = -61,
    errSecAllocate               = -108,
    errSecUserCanceled           = -128,
    errSecBadReq                 = -909,
    errSecNotAvailable           = -25291,
    errSecReadOnly               = -25292,
    errSecAuthFailed             = -25293,
    errSecNoSuchKeychain         = -25294,
    errSecInvalidKeychain        = -25295,
    errSecDuplicateKeychain      = -25296,
    errSecDuplicateCallback      = -25297,
    errSecInvalidCallback        = -25298,
    errSecDuplicateItem          = -25299,
    errSecItemNotFound           = -25300,
    errSecBufferTooSmall         = -25301,
    errSecDataTooLarge           = -25302,
    errSecNoSuchAttr             = -25303,
    errSecInvalidItemRef         = -25304,
    errSecInvalidSearchRef       = -25305,
    errSecNoSuchClass            = -25306,
    errSecNoDefaultKeychain      = -25307,
    errSecInteractionNotAllowed  = -25308,
    errSecReadOnlyAttr           = -25309,
    errSecWrongSecVersion        = -25310,
    errSecKeySizeNotAllowed      = -25311,
    errSecNoStorageModule        = -25312,
    errSecNoCertificateModule    = -25313,
    errSecNoPolicyModule         = -25314,
    errSecInteractionRequired    = -25315,
    errSecDataNotAvailable       = -25316,
    errSecDataNotModifiable      = -25317,
    errSecCreateChainFailed      = -25318,
    errSecInvalidPrefsDomain     = -25319,
    errSecInDarkWake             = -25320,
    errSecDecode                 = -26275,
    errSecMissingEntitlement     = -34018
};

/*
** A new string describing status, owned by the caller (CFRelease); never NULL. Every code
** above has a sentence of its own; any other code gives "OSStatus " and the code in
** decimal ("OSStatus 123456789"). reserved must be NULL.
*/
CFStringRef SecCopyErrorMessageString(OSStatus status, void *reserved);

#ifdef __cplusplus
}
#endif

#endif /* SECURITY_SECBASE_H */
