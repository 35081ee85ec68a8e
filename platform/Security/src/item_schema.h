/*
** item_schema.h: what each item class holds. For every class: the attribute tags it has,
** its primary key (the attributes that make two items duplicates) and the attribute its
** label defaults to; for every tag: how its value is stored.
*/
#ifndef SECURITY_ITEM_SCHEMA_H
#define SECURITY_ITEM_SCHEMA_H

#include <Security/SecKeychainItem.h>

#include <cstdint>
#include <map>
#include <string>

namespace kcstore {

using Tag = uint32_t;
using AttributeMap = std::map<Tag, std::string>;   /* tag -> stored bytes */

enum class ValueKind { Bytes, Date, UInt32, SInt32 };

struct ClassInfo {
    SecItemClass itemClass;
    const Tag   *tags;        /* every tag the class has */
    size_t       tagCount;
    const Tag   *primary;     /* the primary key, in key order */
    size_t       primaryCount;
    Tag          labelSource; /* the label defaults to this attribute; 0: none */
};

/* The class description, or null for a class this store does not keep. */
const ClassInfo *FindClass(SecItemClass itemClass);

bool ClassHasTag(const ClassInfo &info, Tag tag);
ValueKind KindOfTag(Tag tag);

/* A value as given by a caller in its stored form: a 15-byte date gains its zero. */
std::string StoredForm(Tag tag, std::string value);

/* Whether value is a well-formed stored value for tag (numbers: 4 bytes; dates: 16). */
bool ValidValue(Tag tag, const std::string &value);

/*
** The primary key of an item as one byte string: each key attribute's length and bytes in
** key order, an attribute never set counting as the empty value (numbers as 0).
*/
std::string PrimaryKey(const ClassInfo &info, const AttributeMap &attributes);

/* The value an unset attribute counts as when matching: empty bytes, or 0 for numbers. */
std::string UnsetValue(Tag tag);

/* The stored form of a 32-bit number (native byte order, as callers pass it). */
std::string NumberValue(uint32_t value);

/* The keychain time-date text of the given time: "YYYYMMDDhhmmSSZ" and a zero, 16 bytes. */
std::string DateValue(int64_t unixSeconds);

}  // namespace kcstore

#endif
