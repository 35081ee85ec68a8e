/*
** item_format.cpp: printing an item's class, attributes and secret.
*/
#include "item_format.h"

#include <cstring>
#include <vector>

namespace sectool {
namespace {

// Turns a keychain item into text, reading through Keychain Services and writing through stdio.
// PrintItem reads the item's class first, because the class picks the table of attributes to ask
// for; ReadFields then copies those attributes out, and PrintField writes a line for each in table
// order. Numbers, blobs and the class code share one quoting routine when they are shown as text.
// Secrets take a separate path through CopySecret, so printing an item does not read its secret.
enum class Kind { Blob, TimeDate, UInt32, SInt32 };

/* One printed attribute: its tag, the name as printed and its type. The label and the alias
** are printed by their number in the Mac's schema, the others by their code. */
struct Field {
    FourCharCode tag;
    const char  *name;
    Kind         kind;
};

// Packs four characters into one code, the first in the top byte: "acct" gives 0x61636374. The
// parameter is an array of five chars, so a literal of another length does not compile. The casts
// to unsigned char keep a character above 0x7F from spreading its sign over the higher bytes.
constexpr FourCharCode Code(const char (&text)[5]) {
    return (static_cast<FourCharCode>(static_cast<unsigned char>(text[0])) << 24) |
           (static_cast<FourCharCode>(static_cast<unsigned char>(text[1])) << 16) |
           (static_cast<FourCharCode>(static_cast<unsigned char>(text[2])) << 8) |
           static_cast<FourCharCode>(static_cast<unsigned char>(text[3]));
}

// The code has to be a string literal: it is joined at compile time with the quotes that are
// printed around it.
#define KC_FIELD(code, kind) {Code(code), "\"" code "\"", Kind::kind}
#define KC_FIELDS_HEAD                                   \
    {Code("labl"), "0x00000007 ", Kind::Blob},           \
    {Code("alis"), "0x00000008 ", Kind::Blob},           \
    KC_FIELD("acct", Blob)

// Table order is output order. After the shared head the codes run alphabetically in all three
// tables, so a new attribute belongs at its place in that order.
const Field kGenericFields[] = {
    KC_FIELDS_HEAD,           KC_FIELD("cdat", TimeDate), KC_FIELD("crtr", UInt32),
    KC_FIELD("cusi", SInt32), KC_FIELD("desc", Blob),     KC_FIELD("gena", Blob),
    KC_FIELD("icmt", Blob),   KC_FIELD("invi", SInt32),   KC_FIELD("mdat", TimeDate),
    KC_FIELD("nega", SInt32), KC_FIELD("prot", Blob),     KC_FIELD("scrp", SInt32),
    KC_FIELD("svce", Blob),   KC_FIELD("type", UInt32),
};
const Field kInternetFields[] = {
    KC_FIELDS_HEAD,           KC_FIELD("atyp", Blob),     KC_FIELD("cdat", TimeDate),
    KC_FIELD("crtr", UInt32), KC_FIELD("cusi", SInt32),   KC_FIELD("desc", Blob),
    KC_FIELD("icmt", Blob),   KC_FIELD("invi", SInt32),   KC_FIELD("mdat", TimeDate),
    KC_FIELD("nega", SInt32), KC_FIELD("path", Blob),     KC_FIELD("port", UInt32),
    KC_FIELD("prot", Blob),   KC_FIELD("ptcl", UInt32),   KC_FIELD("scrp", SInt32),
    KC_FIELD("sdmn", Blob),   KC_FIELD("srvr", Blob),     KC_FIELD("type", UInt32),
};
const Field kAppleShareFields[] = {
    KC_FIELDS_HEAD,           KC_FIELD("addr", Blob),     KC_FIELD("cdat", TimeDate),
    KC_FIELD("crtr", UInt32), KC_FIELD("cusi", SInt32),   KC_FIELD("desc", Blob),
    KC_FIELD("icmt", Blob),   KC_FIELD("invi", SInt32),   KC_FIELD("mdat", TimeDate),
    KC_FIELD("nega", SInt32), KC_FIELD("prot", Blob),     KC_FIELD("ptcl", UInt32),
    KC_FIELD("scrp", SInt32), KC_FIELD("srvr", Blob),     KC_FIELD("ssig", Blob),
    KC_FIELD("type", UInt32), KC_FIELD("vlme", Blob),
};

struct ClassFields {
    SecItemClass itemClass;
    const Field *fields;
    size_t       count;
};

// Each count is taken from its array, so a table can grow without an edit here. An item whose
// class has no row is printed without attribute lines.
const ClassFields kClassFields[] = {
    {kSecGenericPasswordItemClass,    kGenericFields,    sizeof kGenericFields / sizeof kGenericFields[0]},
    {kSecInternetPasswordItemClass,   kInternetFields,   sizeof kInternetFields / sizeof kInternetFields[0]},
    {kSecAppleSharePasswordItemClass, kAppleShareFields, sizeof kAppleShareFields / sizeof kAppleShareFields[0]},
};

const char *KindName(Kind kind) {
    switch (kind) {
    case Kind::Blob:     return "blob";
    case Kind::TimeDate: return "timedate";
    case Kind::UInt32:   return "uint32";
    case Kind::SInt32:   return "sint32";
    }
    // Reached only by a value outside the enumeration.
    return "blob";
}

/* As the Mac tool's print_buffer counts them: a backslash is no printable byte. */
bool Printable(unsigned char c) { return c >= 0x20 && c < 0x7F && c != '\\'; }

// An empty string passes, so an empty value is printed as "" and not as hexadecimal.
bool AllPrintable(const std::string &bytes) {
    for (unsigned char c : bytes)
        if (!Printable(c)) return false;
    return true;
}

void PrintQuoted(FILE *to, const std::string &bytes) {
    std::fputc('"', to);
    for (unsigned char c : bytes) {
        if (c == '"') std::fputs("\\\"", to);
        else if (Printable(c)) std::fputc(c, to);
        else std::fprintf(to, "\\%03o", c);
    }
    std::fputc('"', to);
}

/* A number: its four bytes, most significant first, in the form of any other value. */
void PrintWord(FILE *to, const std::string &bytes) {
    UInt32 word = 0;
    std::memcpy(&word, bytes.data(), 4);
    std::string code;
    for (int shift = 24; shift >= 0; shift -= 8) code.push_back(static_cast<char>((word >> shift) & 0xFF));
    PrintValue(to, code);
}

/* The attributes of one item, read in one call, or one by one when the keychain lacks some
** of them (errSecNoSuchAttr: shown as unset). Missing values are null entries. */
OSStatus ReadFields(SecKeychainItemRef item, const ClassFields &fields, std::vector<const std::string *> &values,
                    std::vector<std::string> &storage) {
    std::vector<SecKeychainAttribute> records(fields.count);
    // The entries of values will point into storage, so it gets its full size now. The caller must
    // keep it alive and unresized while it uses values.
    storage.assign(fields.count, std::string());
    values.assign(fields.count, nullptr);
    // Fetches count attributes from index first on. The records are filled afresh on each call,
    // because an earlier one leaves pointers to freed data in them.
    auto take = [&](size_t first, size_t count) -> OSStatus {
        for (size_t i = first; i < first + count; i++) records[i] = {fields.fields[i].tag, 0, nullptr};
        SecKeychainAttributeList list = {static_cast<UInt32>(count), &records[first]};
        OSStatus status = SecKeychainItemCopyContent(item, nullptr, &list, nullptr, nullptr);
        if (status != errSecSuccess) return status;
        for (size_t i = first; i < first + count; i++) {
            // Null data means the attribute is unset: its entry stays null and is shown as <NULL>,
            // unlike an empty value.
            if (records[i].data == nullptr) continue;
            storage[i].assign(static_cast<const char *>(records[i].data), records[i].length);
            values[i] = &storage[i];
        }
        SecKeychainItemFreeContent(&list, nullptr);
        return errSecSuccess;
    };
    OSStatus status = take(0, fields.count);
    if (status != errSecNoSuchAttr) return status;
    // One absent attribute fails the whole call, so each is asked for alone. For the 16 generic
    // attributes that makes 17 calls in the worst case.
    for (size_t i = 0; i < fields.count; i++) {
        status = take(i, 1);
        if (status != errSecSuccess && status != errSecNoSuchAttr) return status;
    }
    return errSecSuccess;
}

void PrintField(FILE *to, const Field &field, const std::string *value) {
    std::fprintf(to, "    %s<%s>=", field.name, KindName(field.kind));
    // Only a value of exactly four bytes is read as a number; any other length is printed like a
    // blob.
    bool word = field.kind == Kind::UInt32 || field.kind == Kind::SInt32;
    if (value == nullptr) std::fputs("<NULL>", to);
    else if (word && value->size() == 4) PrintWord(to, *value);
    else PrintValue(to, *value);
    std::fputc('\n', to);
}

void PrintClass(FILE *to, SecItemClass itemClass) {
    std::string code;
    for (int shift = 24; shift >= 0; shift -= 8) code.push_back(static_cast<char>((itemClass >> shift) & 0xFF));
    std::fputs("class: ", to);
    if (AllPrintable(code)) PrintQuoted(to, code);
    else std::fprintf(to, "0x%08lX", static_cast<unsigned long>(itemClass));
    std::fputc('\n', to);
}

}  // namespace

/*
** The Mac tool's print_buffer: bytes of which any is unprintable show as hexadecimal followed
** by a space; bytes of which any is printable show quoted (after one more space when the
** hexadecimal came first), unprintable ones as octal escapes: "0x00000050  "\000\000\000P"".
*/
void PrintValue(FILE *to, const std::string &bytes) {
    bool printable = false, unprintable = false;
    for (unsigned char c : bytes) (Printable(c) ? printable : unprintable) = true;
    if (unprintable) {
        std::fputs("0x", to);
        for (unsigned char c : bytes) std::fprintf(to, "%02X", c);
        std::fputc(' ', to);
    }
    if (!printable) return;
    if (unprintable) std::fputc(' ', to);
    PrintQuoted(to, bytes);
}

std::string BareSecret(const std::string &secret) {
    bool text = true;   /* here a backslash is text: only print_buffer counts it as unprintable */
    for (unsigned char c : secret) text = text && c >= 0x20 && c < 0x7F;
    if (text) return secret;
    std::string hex;
    char digits[3];
    for (unsigned char c : secret) {
        std::snprintf(digits, sizeof digits, "%02x", c);
        hex += digits;
    }
    return hex;
}

OSStatus CopySecret(Tool &tool, SecKeychainItemRef item, std::string &secret) {
    UInt32 length = 0;
    void *data = nullptr;
    OSStatus status = SecKeychainItemCopyContent(item, nullptr, nullptr, &length, &data);
    if (status != errSecSuccess) return Report(tool, "SecKeychainItemCopyContent", status);
    secret.assign(static_cast<const char *>(data), length);
    // The secret has been copied, so the buffer the keychain allocated can go back.
    SecKeychainItemFreeContent(nullptr, data);
    return errSecSuccess;
}

OSStatus PrintItem(Tool &tool, SecKeychainItemRef item) {
    SecItemClass itemClass = static_cast<SecItemClass>(0);
    OSStatus status = SecKeychainItemCopyContent(item, &itemClass, nullptr, nullptr, nullptr);
    if (status != errSecSuccess) return Report(tool, "SecKeychainItemCopyContent", status);
    CFOwner<SecKeychainRef> keychain;
    status = SecKeychainItemCopyKeychain(item, keychain.out());
    if (status != errSecSuccess) return Report(tool, "SecKeychainItemCopyKeychain", status);
    // Written before the attributes are read, so a failure in ReadFields leaves these first lines
    // in the output.
    std::fprintf(tool.out, "keychain: \"%s\"\nversion: 512\n", KeychainPath(keychain.get()).c_str());
    PrintClass(tool.out, itemClass);
    std::fputs("attributes:\n", tool.out);
    for (const ClassFields &fields : kClassFields) {
        if (fields.itemClass != itemClass) continue;
        std::vector<const std::string *> values;
        std::vector<std::string> storage;
        status = ReadFields(item, fields, values, storage);
        if (status != errSecSuccess) return Report(tool, "SecKeychainItemCopyContent", status);
        for (size_t i = 0; i < fields.count; i++) PrintField(tool.out, fields.fields[i], values[i]);
    }
    return errSecSuccess;
}

}  // namespace sectool
