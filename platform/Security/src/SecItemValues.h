/*
** SecItemValues.h: the attribute values of the dictionary item calls. Each attribute key
** has a row saying which tag it stands for, how its value is stored in the tag's record and
** which Core Foundation type stands for it there; the functions turn dictionary values into
** stored bytes and stored bytes back into new Core Foundation values.
*/
#ifndef SECURITY_SECITEMVALUES_H
#define SECURITY_SECITEMVALUES_H

#include <Security/Security.h>

#include <string>
#include <vector>

namespace kcstore {
namespace secitem {

/* --------------------------------------------------------- attribute formats ---- */

/* How an attribute's value is stored in its record and which CF type stands for it. */
enum AttrFormat {
    kFormatText,      // UTF-8 bytes; CFString only (bytes that are not UTF-8 come back as kCFNull)
    kFormatBytes,     // bytes; CFData (CFString accepted as UTF-8)
    kFormatDate,      // "YYYYMMDDhhmmSSZ" and a zero; CFDate
    kFormatCode,      // 32-bit unsigned four-character code; CFNumber (four-character CFString accepted)
    kFormatNumber,    // 32-bit unsigned holding 16 bits (the port); CFNumber or a CFString of
                      // decimal digits, either kept as its low 16 bits (-15536 is 50000)
    kFormatFlag,      // 32-bit signed 0 or 1; CFBoolean (CFNumber accepted)
    kFormatFourChar,  // 32-bit four-character code, first character most significant (the
                      // protocol); a protocol constant's text (any other CFString is 0) or a
                      // CFNumber; read back only as a protocol constant
    kFormatAuthType   // 32-bit word whose bytes in memory are the characters; its four-character
                      // CFString (CFNumber accepted); read back only as an authentication-type
                      // constant
};

enum : unsigned { kGeneric = 1, kInternet = 2, kBoth = kGeneric | kInternet };

struct AttrRow {
    const CFStringRef *key;
    SecItemAttr        tag;
    AttrFormat         format;
    unsigned           classes;  // kGeneric, kInternet or both
};

/* The item attributes the dictionary calls read and write, in the order results list them. */
inline const AttrRow kAttrRows[] = {
    { &kSecAttrCreationDate,       kSecCreationDateItemAttr,       kFormatDate,     kBoth     },
    { &kSecAttrModificationDate,   kSecModDateItemAttr,            kFormatDate,     kBoth     },
    { &kSecAttrDescription,        kSecDescriptionItemAttr,        kFormatText,     kBoth     },
    { &kSecAttrComment,            kSecCommentItemAttr,            kFormatText,     kBoth     },
    { &kSecAttrCreator,            kSecCreatorItemAttr,            kFormatCode,     kBoth     },
    { &kSecAttrType,               kSecTypeItemAttr,               kFormatCode,     kBoth     },
    { &kSecAttrLabel,              kSecLabelItemAttr,              kFormatText,     kBoth     },
    { &kSecAttrIsInvisible,        kSecInvisibleItemAttr,          kFormatFlag,     kBoth     },
    { &kSecAttrIsNegative,         kSecNegativeItemAttr,           kFormatFlag,     kBoth     },
    { &kSecAttrAccount,            kSecAccountItemAttr,            kFormatText,     kBoth     },
    { &kSecAttrService,            kSecServiceItemAttr,            kFormatText,     kGeneric  },
    { &kSecAttrGeneric,            kSecGenericItemAttr,            kFormatBytes,    kGeneric  },
    { &kSecAttrSecurityDomain,     kSecSecurityDomainItemAttr,     kFormatText,     kInternet },
    { &kSecAttrServer,             kSecServerItemAttr,             kFormatText,     kInternet },
    { &kSecAttrProtocol,           kSecProtocolItemAttr,           kFormatFourChar, kInternet },
    { &kSecAttrAuthenticationType, kSecAuthenticationTypeItemAttr, kFormatAuthType, kInternet },
    { &kSecAttrPort,               kSecPortItemAttr,               kFormatNumber,   kInternet },
    { &kSecAttrPath,               kSecPathItemAttr,               kFormatText,     kInternet },
};

struct ClassRow {
    const CFStringRef *name;
    SecItemClass       itemClass;  // 0: a class the store does not keep
    unsigned           mask;
    SecItemAttr        labelSource;  // the attribute a missing label is taken from
};

inline const ClassRow kClassRows[] = {
    { &kSecClassGenericPassword,  kSecGenericPasswordItemClass,  kGeneric,  kSecServiceItemAttr },
    { &kSecClassInternetPassword, kSecInternetPasswordItemClass, kInternet, kSecServerItemAttr  },
    { &kSecClassCertificate,      SecItemClass{},                0,         SecItemAttr{}       },
    { &kSecClassKey,              SecItemClass{},                0,         SecItemAttr{}       },
    { &kSecClassIdentity,         SecItemClass{},                0,         SecItemAttr{}       },
};
inline bool HasType(CFTypeRef value, CFTypeID type) { return value && CFGetTypeID(value) == type; }

/* The bytes of a CFData. */
bool DataBytes(CFDataRef data, std::string *bytes);

/* Text (as UTF-8) or data as bytes; false for any other type. */
bool TextOrDataBytes(CFTypeRef value, std::string *bytes);

/* A Boolean-like value (CFBoolean, or CFNumber: nonzero is true) as 0 or 1; false for another type. */
bool FlagWord(CFTypeRef value, UInt32 *word);

/* The stored bytes of an attribute value; false when the value's type does not fit. */
bool EncodeValue(AttrFormat format, CFTypeRef value, std::string *bytes);

/* A new CF value (caller releases) for an attribute record, or null for none: kCFNull for
** text bytes that are not UTF-8, none for a protocol or authentication type without a
** constant. Null with *lost set when the value was not made for want of memory. */
CFTypeRef NewAttributeValue(AttrFormat format, const SecKeychainAttribute &attr, bool *lost);

/* ------------------------------------------------------------ attribute lists ---- */

/* Attribute records whose bytes it owns; list() stays valid until the next add(). */
class AttributeSet {
public:
    void add(SecItemAttr tag, std::string bytes) {
        for (Entry &entry : entries_)
            if (entry.tag == tag) { entry.bytes = std::move(bytes); return; }
        entries_.push_back(Entry{ tag, std::move(bytes) });
    }
    bool has(SecItemAttr tag) const {
        for (const Entry &entry : entries_) if (entry.tag == tag) return true;
        return false;
    }
    const std::string *find(SecItemAttr tag) const {
        for (const Entry &entry : entries_) if (entry.tag == tag) return &entry.bytes;
        return nullptr;
    }

    /* The records as a list for the classic calls, or null when there are none. */
    SecKeychainAttributeList *list() {
        records_.clear();
        for (Entry &entry : entries_)
            records_.push_back(SecKeychainAttribute{ entry.tag, static_cast<UInt32>(entry.bytes.size()),
                                                     &entry.bytes[0] });
        list_.count = static_cast<UInt32>(records_.size());
        list_.attr = records_.empty() ? nullptr : records_.data();
        return records_.empty() ? nullptr : &list_;
    }

private:
    struct Entry { SecItemAttr tag; std::string bytes; };
    std::vector<Entry> entries_;
    std::vector<SecKeychainAttribute> records_;
    SecKeychainAttributeList list_ = { 0, nullptr };
};

/* Reads every attribute key of the class from dict into attrs; -50 for a value of the wrong
** type (kSecAttrAccess included, whose SecAccess values cannot be made here). */
OSStatus ReadAttributes(CFDictionaryRef dict, unsigned classMask, AttributeSet *attrs);

}  // namespace secitem
}  // namespace kcstore

#endif
