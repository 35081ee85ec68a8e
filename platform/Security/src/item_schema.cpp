/*
** item_schema.cpp: the classes this store keeps and the stored form of each attribute.
*/
#include "item_schema.h"

#include <cstring>
#include <ctime>

namespace kcstore {
namespace {

/* Attributes every password class has. */
#define KC_COMMON_TAGS                                                            \
    kSecCreationDateItemAttr, kSecModDateItemAttr, kSecDescriptionItemAttr,       \
    kSecCommentItemAttr, kSecCreatorItemAttr, kSecTypeItemAttr,                   \
    kSecScriptCodeItemAttr, kSecLabelItemAttr, kSecInvisibleItemAttr,             \
    kSecNegativeItemAttr, kSecCustomIconItemAttr, kSecAccountItemAttr

const Tag kGenericTags[] = {KC_COMMON_TAGS, kSecServiceItemAttr, kSecGenericItemAttr};
const Tag kInternetTags[] = {KC_COMMON_TAGS, kSecSecurityDomainItemAttr, kSecServerItemAttr,
                             kSecProtocolItemAttr, kSecAuthenticationTypeItemAttr,
                             kSecPortItemAttr, kSecPathItemAttr};
const Tag kAppleShareTags[] = {KC_COMMON_TAGS, kSecVolumeItemAttr, kSecAddressItemAttr,
                               kSecSignatureItemAttr, kSecServerItemAttr, kSecProtocolItemAttr};

// The order within the key arrays is part of the stored format. PrimaryKey joins the values in
// this order, and the result both indexes the item and is bound into its sealed secret, so after a
// reordering existing items would no longer be found by key or opened.
const Tag kGenericKey[] = {kSecAccountItemAttr, kSecServiceItemAttr};
const Tag kInternetKey[] = {kSecAccountItemAttr, kSecSecurityDomainItemAttr, kSecServerItemAttr,
                            kSecProtocolItemAttr, kSecAuthenticationTypeItemAttr,
                            kSecPortItemAttr, kSecPathItemAttr};
// Server and protocol belong to the class but not to its key, so two items differing only in those
// count as duplicates.
const Tag kAppleShareKey[] = {kSecAccountItemAttr, kSecVolumeItemAttr, kSecAddressItemAttr,
                              kSecSignatureItemAttr};

// Works on true arrays only; given a pointer it would yield a wrong count.
#define KC_COUNT(a) (sizeof(a) / sizeof((a)[0]))

const ClassInfo kClasses[] = {
    {kSecGenericPasswordItemClass,    kGenericTags,    KC_COUNT(kGenericTags),
     kGenericKey,    KC_COUNT(kGenericKey),    kSecServiceItemAttr},
    {kSecInternetPasswordItemClass,   kInternetTags,   KC_COUNT(kInternetTags),
     kInternetKey,   KC_COUNT(kInternetKey),   kSecServerItemAttr},
    {kSecAppleSharePasswordItemClass, kAppleShareTags, KC_COUNT(kAppleShareTags),
     kAppleShareKey, KC_COUNT(kAppleShareKey), kSecVolumeItemAttr},
};

struct TagKind {
    Tag       tag;
    ValueKind kind;
};

// Lists only tags whose values have a fixed form. A tag missing here is treated as Bytes and its
// values go unchecked, so a new number or date attribute needs a row.
const TagKind kTagKinds[] = {
    {kSecCreationDateItemAttr, ValueKind::Date},
    {kSecModDateItemAttr,      ValueKind::Date},
    {kSecCreatorItemAttr,      ValueKind::UInt32},
    {kSecTypeItemAttr,         ValueKind::UInt32},
    {kSecProtocolItemAttr,     ValueKind::UInt32},
    {kSecPortItemAttr,         ValueKind::UInt32},
    {kSecScriptCodeItemAttr,   ValueKind::SInt32},
    {kSecInvisibleItemAttr,    ValueKind::SInt32},
    {kSecNegativeItemAttr,     ValueKind::SInt32},
    {kSecCustomIconItemAttr,   ValueKind::SInt32},
};

/* Appends length as 4 bytes, most significant first. */
void AppendLength(std::string &out, size_t length) {
    // The shifts fix the byte order whatever the machine: 300 becomes 00 00 01 2C.
    const char bytes[4] = {static_cast<char>((length >> 24) & 0xFF), static_cast<char>((length >> 16) & 0xFF),
                           static_cast<char>((length >> 8) & 0xFF), static_cast<char>(length & 0xFF)};
    out.append(bytes, sizeof bytes);
}

}  // namespace

const ClassInfo *FindClass(SecItemClass itemClass) {
    for (const ClassInfo &info : kClasses)
        if (info.itemClass == itemClass) return &info;
    // Callers have to test for null; a pointer that is returned refers to the static table and is
    // never freed.
    return nullptr;
}

bool ClassHasTag(const ClassInfo &info, Tag tag) {
    for (size_t i = 0; i < info.tagCount; i++)
        if (info.tags[i] == tag) return true;
    return false;
}

ValueKind KindOfTag(Tag tag) {
    for (const TagKind &row : kTagKinds)
        if (row.tag == tag) return row.kind;
    return ValueKind::Bytes;
}

std::string StoredForm(Tag tag, std::string value) {
    // Only the 15-byte form is completed. Any other wrong length passes through unchanged for
    // ValidValue to refuse.
    if (KindOfTag(tag) == ValueKind::Date && value.size() == 15) value.push_back('\0');
    return value;
}

bool ValidValue(Tag tag, const std::string &value) {
    switch (KindOfTag(tag)) {
    case ValueKind::Bytes:  return true;
    // An empty date is accepted, while an empty number is not: numbers must always bring their 4
    // bytes.
    case ValueKind::Date:   return value.size() == 16 || value.empty();
    case ValueKind::UInt32:
    case ValueKind::SInt32: return value.size() == 4;
    }
    return false;
}

std::string UnsetValue(Tag tag) {
    ValueKind kind = KindOfTag(tag);
    return kind == ValueKind::UInt32 || kind == ValueKind::SInt32 ? NumberValue(0) : std::string();
}

// Each value follows its length, so neighbouring values cannot run together: "ab", "c" and "a",
// "bc" give different keys. For a generic item with account "ann" and no service the key is 00 00
// 00 03, "ann", 00 00 00 00, which is 11 bytes.
std::string PrimaryKey(const ClassInfo &info, const AttributeMap &attributes) {
    size_t size = 0;
    for (size_t i = 0; i < info.primaryCount; i++) {
        auto found = attributes.find(info.primary[i]);
        size += 4 + (found != attributes.end() ? found->second.size() : UnsetValue(info.primary[i]).size());
    }
    std::string key, unset;
    key.reserve(size);   /* one allocation */
    for (size_t i = 0; i < info.primaryCount; i++) {
        auto found = attributes.find(info.primary[i]);
        // Kept in a string outside the expression so that value can refer to it, or to the map's
        // own entry, without a copy.
        if (found == attributes.end()) unset = UnsetValue(info.primary[i]);
        const std::string &value = found != attributes.end() ? found->second : unset;
        AppendLength(key, value.size());
        key += value;
    }
    return key;
}

std::string NumberValue(uint32_t value) {
    std::string out(4, '\0');
    // Copies the bytes in the machine's own order, unlike AppendLength: on a little-endian machine
    // 443 is stored as BB 01 00 00.
    std::memcpy(&out[0], &value, 4);
    return out;
}

std::string DateValue(int64_t unixSeconds) {
    time_t t = static_cast<time_t>(unixSeconds);
    struct tm parts;
    // Converts to UTC, which the Z in the text stands for, and writes into a local struct rather
    // than the shared one gmtime uses.
    gmtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%SZ", &parts);
    // Takes exactly 15 characters and adds the zero, giving the 16 bytes ValidValue expects; time
    // 0 becomes "19700101000000Z" and a zero.
    return std::string(text, 15) + std::string(1, '\0');
}

}  // namespace kcstore
