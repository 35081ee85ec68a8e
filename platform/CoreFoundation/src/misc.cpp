/*
** misc.cpp: the smaller types: CFUUID, CFCharacterSet, CFBundle, CFAttributedString and
** CFError. Each can be made, compared, described and asked for its type.
*/
#include "internal.h"

#include <unicode/uchar.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <unistd.h>

namespace cf {
namespace {

/* ---- CFUUID. */

struct UUIDBody {
    // Plain bytes with no references or destructor, which is why kUUIDTypeInfo registers no
    // finalizer.
    CFUUIDBytes bytes;
};

Boolean uuidEqual(CFTypeRef a, CFTypeRef b) { return std::memcmp(&body<UUIDBody>(a)->bytes, &body<UUIDBody>(b)->bytes, 16) == 0; }
// Hashes the same 16 bytes that uuidEqual compares, so equal UUIDs hash alike.
CFHashCode uuidHash(CFTypeRef cf) { return hashBytes(&body<UUIDBody>(cf)->bytes, 16); }
CFStringRef uuidDescription(CFTypeRef cf) { return CFUUIDCreateString(nullptr, static_cast<CFUUIDRef>(cf)); }

/* ---- CFCharacterSet: a predefined class tested through ICU, or a list of ranges. */

struct CharacterSetBody {
    // Both sources are consulted: a character is in when the predefined class or one of the ranges
    // has it. The Create and Add calls below fill only ranges, and CFCharacterSetGetPredefined
    // sets only this field.
    CFCharacterSetPredefinedSet             predefined;   /* 0: use ranges */
    // Applied last, to the combined answer of predefined and ranges.
    bool                                    inverted;
    // Neither sorted nor merged. Overlaps and duplicates do not change an answer, they only
    // lengthen the scan in characterSetMember.
    std::vector<std::pair<UTF32Char, UTF32Char>> ranges;  /* inclusive */
};

// Answers for the bare class, before any inversion. An identifier without a case of its own has no
// members.
bool predefinedMember(CFCharacterSetPredefinedSet set, UTF32Char c) {
    UChar32 u = static_cast<UChar32>(c);
    switch (set) {
        case kCFCharacterSetControl:              return u_iscntrl(u);
        // Tab is a control character to ICU, not a space separator, so it has to be named beside
        // the category test. Line breaks stay out; the next set takes them in.
        case kCFCharacterSetWhitespace:           return c == ' ' || c == '\t' || u_charType(u) == U_SPACE_SEPARATOR;
        case kCFCharacterSetWhitespaceAndNewline: return u_isUWhiteSpace(u);
        case kCFCharacterSetDecimalDigit:         return u_isdigit(u);
        case kCFCharacterSetLetter:               return u_isalpha(u);
        case kCFCharacterSetLowercaseLetter:      return u_islower(u);
        case kCFCharacterSetUppercaseLetter:      return u_isupper(u);
        case kCFCharacterSetNonBase:              return u_getCombiningClass(u) != 0;
        // Any decomposition type counts, compatibility ones as well as canonical ones.
        case kCFCharacterSetDecomposable:         return u_getIntPropertyValue(u, UCHAR_DECOMPOSITION_TYPE) != U_DT_NONE;
        case kCFCharacterSetAlphaNumeric:         return u_isalnum(u);
        case kCFCharacterSetPunctuation:          return u_ispunct(u);
        case kCFCharacterSetIllegal:              return !u_isdefined(u);
        case kCFCharacterSetCapitalizedLetter:    return u_istitle(u);
        // Either test is enough: the Math property or one of the general categories for symbols.
        case kCFCharacterSetSymbol:               return u_hasBinaryProperty(u, UCHAR_MATH) || (U_GET_GC_MASK(u) & U_GC_S_MASK) != 0;
        case kCFCharacterSetNewline:              return c == '\n' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029 || c == 0x0B || c == 0x0C;
        default:                                  return false;
    }
}

bool characterSetMember(const CharacterSetBody *s, UTF32Char c) {
    bool in = false;
    if (s->predefined != 0) in = predefinedMember(s->predefined, c);
    for (const auto &r : s->ranges) in = in || (c >= r.first && c <= r.second);
    // Comparing with inverted flips the answer only for inverted sets. For the inverse of a..c,
    // 'b' gives in = true, and true != true is false; 'z' gives in = false, and false != true is
    // true.
    return in != s->inverted;
}

// The body was built by placement new and owns a vector, so its destructor has to be run
// explicitly or the ranges would leak.
void finalizeCharacterSet(CFTypeRef cf) { destroyBody<CharacterSetBody>(cf); }

CharacterSetBody *charset(CFCharacterSetRef s, const char *call) { return checked<CharacterSetBody>(s, kTypeCharacterSet, call); }

/* The predefined set of a set made from characters or ranges: none. */
constexpr CFCharacterSetPredefinedSet kNoPredefinedSet{};

// Gives an object owned by the caller, or NULL when creation fails. The result has the mutable
// pointer type even when isMutable is false, so that the Create calls can fill in the ranges
// before handing it out; whether later Add calls are accepted depends on the flag set by
// markMutable, not on the pointer type.
CFMutableCharacterSetRef makeCharacterSet(CFCharacterSetPredefinedSet predefined, bool inverted, bool isMutable) {
    CFTypeRef s = create<CharacterSetBody>(kTypeCharacterSet, CharacterSetBody{predefined, inverted, {}});
    if (s != nullptr && isMutable) markMutable(s);
    return static_cast<CFMutableCharacterSetRef>(const_cast<void *>(s));
}

// Adds each character of str as a range of one. It does not check mutability, because the Create
// calls use it on sets that are immutable to everyone else; the public Add call checks first.
void addString(CharacterSetBody *s, CFStringRef str) {
    const Units &u = unitsOf(str);
    for (size_t i = 0; i < u.size(); i++) {
        UTF32Char c = u[i];
        // A high surrogate followed by a low one is one character above U+FFFF. The units D83D
        // DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the ++i in the sum steps over
        // the second half. The bound on i + 1 keeps a high surrogate at the very end from reading
        // past the units; an unpaired half is added as its own value.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (u[++i] - 0xDC00);
        s->ranges.emplace_back(c, c);
    }
}

/* ---- CFBundle. */

struct BundleBody {
    // The reference is taken by CFBundleCreate and dropped by finalizeBundle.
    CFURLRef        url;          /* owned */
    CFDictionaryRef info;         /* owned, empty */
};

// The body holds raw references that no destructor would drop, so each is released by hand.
// Neither can be NULL, because CFBundleCreate makes no bundle without both.
void finalizeBundle(CFTypeRef cf) {
    CFRelease(body<BundleBody>(cf)->url);
    CFRelease(body<BundleBody>(cf)->info);
}
CFStringRef bundleDescription(CFTypeRef cf) {
    return CFStringCreateWithFormat(nullptr, nullptr, CFSTR("CFBundle <%@>"), body<BundleBody>(cf)->url);
}

/* ---- CFAttributedString. */

struct AttributedStringBody {
    CFStringRef     string;       /* owned */
    // One dictionary for the whole string; there are no separate runs of attributes.
    CFDictionaryRef attributes;   /* owned */
};

// Needs no NULL tests: CFAttributedStringCreate builds an object only when it has both parts.
void finalizeAttributedString(CFTypeRef cf) {
    CFRelease(body<AttributedStringBody>(cf)->string);
    CFRelease(body<AttributedStringBody>(cf)->attributes);
}
Boolean attributedStringEqual(CFTypeRef a, CFTypeRef b) {
    const AttributedStringBody *x = body<AttributedStringBody>(a), *y = body<AttributedStringBody>(b);
    return CFEqual(x->string, y->string) && CFEqual(x->attributes, y->attributes);
}
// The attributes are left out. Equal objects have equal strings and so still hash alike; strings
// that differ only in attributes share a hash and are told apart by attributedStringEqual.
CFHashCode attributedStringHash(CFTypeRef cf) { return CFHash(body<AttributedStringBody>(cf)->string); }
CFStringRef attributedStringDescription(CFTypeRef cf) {
    const AttributedStringBody *s = body<AttributedStringBody>(cf);
    return CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@{%@}"), s->string, s->attributes);
}

/* ---- CFError. */

struct ErrorBody {
    CFStringRef     domain;       /* owned */
    CFIndex         code;
    // Never NULL: CFErrorCreate puts an empty dictionary where the caller gave none, so the
    // finalizer, the comparison and the description can use it untested.
    CFDictionaryRef userInfo;     /* owned */
};

void finalizeError(CFTypeRef cf) {
    CFRelease(body<ErrorBody>(cf)->domain);
    CFRelease(body<ErrorBody>(cf)->userInfo);
}
Boolean errorEqual(CFTypeRef a, CFTypeRef b) {
    const ErrorBody *x = body<ErrorBody>(a), *y = body<ErrorBody>(b);
    // The code is compared first, as an integer test that can spare the two object comparisons.
    return x->code == y->code && CFEqual(x->domain, y->domain) && CFEqual(x->userInfo, y->userInfo);
}
// Leaves userInfo out, which is allowed because errors that errorEqual calls equal always agree in
// domain and code.
CFHashCode errorHash(CFTypeRef cf) { return CFHash(body<ErrorBody>(cf)->domain) ^ static_cast<CFHashCode>(body<ErrorBody>(cf)->code); }
CFStringRef errorDescription(CFTypeRef cf) { return CFErrorCopyDescription(static_cast<CFErrorRef>(const_cast<void *>(cf))); }

// A new dictionary owned by the caller, or NULL on failure. The key and value arrays may be NULL
// because the count is 0.
CFDictionaryRef emptyDictionary() {
    return CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
}

}  // namespace

const CFRuntimeTypeInfo kUUIDTypeInfo = {0, "CFUUID", nullptr, uuidEqual, uuidHash, uuidDescription};
const CFRuntimeTypeInfo kCharacterSetTypeInfo = {0, "CFCharacterSet", finalizeCharacterSet, nullptr, nullptr, nullptr};
const CFRuntimeTypeInfo kBundleTypeInfo = {0, "CFBundle", finalizeBundle, nullptr, nullptr, bundleDescription};
const CFRuntimeTypeInfo kAttributedStringTypeInfo = {0, "CFAttributedString", finalizeAttributedString, attributedStringEqual,
                                                     attributedStringHash, attributedStringDescription};
const CFRuntimeTypeInfo kErrorTypeInfo = {0, "CFError", finalizeError, errorEqual, errorHash, errorDescription};

}  // namespace cf

using namespace cf;

/* ---- CFUUID. */

CFTypeID CFUUIDGetTypeID(void) { return kTypeUUID; }

// Makes a random (version 4) UUID: 16 random bytes, of which six bits are then fixed to mark the
// version and variant.
CFUUIDRef CFUUIDCreate(CFAllocatorRef alloc) {
    // Allocated and never deleted, so a call made while static objects are being destroyed at exit
    // still finds a live mutex.
    static std::mutex *lock = new std::mutex;
    static std::mt19937_64 *generator = nullptr;
    UInt8 b[16];
    {
        // Covers both the first-use creation of the generator and each draw, since drawing changes
        // the generator's state. The bytes land in the local b, so the rest needs no lock.
        std::lock_guard<std::mutex> guard(*lock);
        if (generator == nullptr) generator = new std::mt19937_64(std::random_device{}());
        // Two draws of 8 bytes each fill b.
        for (int i = 0; i < 16; i += 8) {
            uint64_t r = (*generator)();
            std::memcpy(b + i, &r, 8);
        }
    }
    // The high four bits become 4, the version, and the low four stay random: 0xAB becomes 0x4B.
    b[6] = static_cast<UInt8>((b[6] & 0x0F) | 0x40);
    // The top two bits become binary 10, the variant, and the other six stay random: 0xFF becomes
    // 0xBF.
    b[8] = static_cast<UInt8>((b[8] & 0x3F) | 0x80);
    CFUUIDBytes bytes;
    std::memcpy(&bytes, b, 16);
    return CFUUIDCreateFromUUIDBytes(alloc, bytes);
}

// Takes the bytes as they are, without looking at version or variant bits. The allocator is
// ignored.
CFUUIDRef CFUUIDCreateFromUUIDBytes(CFAllocatorRef, CFUUIDBytes bytes) {
    return static_cast<CFUUIDRef>(create<UUIDBody>(kTypeUUID, UUIDBody{bytes}));
}

// Accepts exactly the 8-4-4-4-12 form, in either letter case, and gives NULL for anything else,
// NULL input included. No braces or surrounding spaces are allowed.
CFUUIDRef CFUUIDCreateFromString(CFAllocatorRef alloc, CFStringRef uuidStr) {
    if (uuidStr == nullptr) return nullptr;
    std::string text = utf8Of(uuidStr);
    // With the length fixed at 36, the four hyphens leave 32 digits, so the loop stores exactly 16
    // bytes in b and reading text[i + 1] stays inside the text.
    if (text.size() != 36) return nullptr;
    UInt8 b[16];
    size_t k = 0;
    for (size_t i = 0; i < 36;) {
        // The hyphens sit at these offsets. Each group between them has an even number of digits,
        // so steps of two always land exactly on a hyphen or on the start of a pair.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i++] != '-') return nullptr;
            continue;
        }
        unsigned v;
        // Both digits are tested first because sscanf alone would also take leading spaces, a sign
        // or a single digit. The casts matter: isxdigit is undefined for negative char values,
        // which bytes of non-ASCII text can be.
        if (!std::isxdigit(static_cast<unsigned char>(text[i])) || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            std::sscanf(text.c_str() + i, "%2x", &v) != 1)
            return nullptr;
        b[k++] = static_cast<UInt8>(v);
        i += 2;
    }
    CFUUIDBytes bytes;
    std::memcpy(&bytes, b, 16);
    return CFUUIDCreateFromUUIDBytes(alloc, bytes);
}

CFStringRef CFUUIDCreateString(CFAllocatorRef, CFUUIDRef uuid) {
    const UInt8 *b = reinterpret_cast<const UInt8 *>(&checked<UUIDBody>(uuid, kTypeUUID, "CFUUIDCreateString")->bytes);
    // Room for 32 digits, 4 hyphens and the terminating zero, 37 bytes in all.
    char text[40];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1], b[2], b[3], b[4],
                  b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return makeStringUTF8(text);
}

CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid) { return checked<UUIDBody>(uuid, kTypeUUID, "CFUUIDGetUUIDBytes")->bytes; }

/* ---- CFCharacterSet. */

CFTypeID CFCharacterSetGetTypeID(void) { return kTypeCharacterSet; }

// Each predefined set is made on first request and then shared. Callers get it without a reference
// of their own, which works because the set is immortal.
CFCharacterSetRef CFCharacterSetGetPredefined(CFCharacterSetPredefinedSet theSetIdentifier) {
    static std::mutex *lock = new std::mutex;
    static CFCharacterSetRef sets[kCFCharacterSetNewline + 1];
    // Must come before the identifier is used as an index into sets.
    if (theSetIdentifier < kCFCharacterSetControl || theSetIdentifier > kCFCharacterSetNewline) return nullptr;
    std::lock_guard<std::mutex> guard(*lock);
    if (sets[theSetIdentifier] == nullptr) {
        // Keeps an injected failure meant for the caller's code from hitting this shared constant.
        ConstantScope constant;
        CFCharacterSetRef s = makeCharacterSet(theSetIdentifier, false, false);
        if (s == nullptr) return nullptr;
        CFRuntimeMakeImmortal(s);
        // Stored only once complete. When creation failed above, the slot is still NULL and the
        // next call tries again.
        sets[theSetIdentifier] = s;
    }
    return sets[theSetIdentifier];
}

CFCharacterSetRef CFCharacterSetCreateWithCharactersInString(CFAllocatorRef, CFStringRef theString) {
    if (theString == nullptr) return nullptr;
    CFMutableCharacterSetRef s = makeCharacterSet(kNoPredefinedSet, false, false);
    if (s != nullptr) addString(body<CharacterSetBody>(s), theString);
    return s;
}

CFCharacterSetRef CFCharacterSetCreateWithCharactersInRange(CFAllocatorRef, CFRange theRange) {
    // A negative location or length gives NULL, whereas length 0 is valid and gives an empty set.
    if (theRange.location < 0 || theRange.length < 0) return nullptr;
    CFMutableCharacterSetRef s = makeCharacterSet(kNoPredefinedSet, false, false);
    // Ranges are stored with an inclusive end: {65, 26} becomes 65 to 90. Length 0 has to be
    // skipped, since its end would fall one below its start, and at location 0 would wrap round to
    // the largest value and match every character.
    if (s != nullptr && theRange.length > 0)
        body<CharacterSetBody>(s)->ranges.emplace_back(theRange.location, theRange.location + theRange.length - 1);
    return s;
}

CFMutableCharacterSetRef CFCharacterSetCreateMutable(CFAllocatorRef) { return makeCharacterSet(kNoPredefinedSet, false, true); }

// The result is a separate immutable set: the ranges are copied, so later additions to theSet do
// not reach it. Inverting twice gives back the original membership.
CFCharacterSetRef CFCharacterSetCreateInvertedSet(CFAllocatorRef, CFCharacterSetRef theSet) {
    const CharacterSetBody *from = charset(theSet, "CFCharacterSetCreateInvertedSet");
    CFMutableCharacterSetRef s = makeCharacterSet(from->predefined, !from->inverted, false);
    if (s != nullptr) body<CharacterSetBody>(s)->ranges = from->ranges;
    return s;
}

// Tests a single UTF-16 unit. Half of a surrogate pair is looked up as its own value, so
// characters above U+FFFF need CFCharacterSetIsLongCharacterMember.
Boolean CFCharacterSetIsCharacterMember(CFCharacterSetRef theSet, UniChar theChar) {
    return characterSetMember(charset(theSet, "CFCharacterSetIsCharacterMember"), theChar);
}

Boolean CFCharacterSetIsLongCharacterMember(CFCharacterSetRef theSet, UTF32Char theChar) {
    return characterSetMember(charset(theSet, "CFCharacterSetIsLongCharacterMember"), theChar);
}

void CFCharacterSetAddCharactersInString(CFMutableCharacterSetRef theSet, CFStringRef theString) {
    addString(checkedMutable<CharacterSetBody>(theSet, kTypeCharacterSet, "CFCharacterSetAddCharactersInString"), theString);
}

void CFCharacterSetAddCharactersInRange(CFMutableCharacterSetRef theSet, CFRange theRange) {
    CharacterSetBody *s = checkedMutable<CharacterSetBody>(theSet, kTypeCharacterSet, "CFCharacterSetAddCharactersInRange");
    // Negative locations and empty or negative lengths are ignored without an error, unlike in the
    // Create call, which reports negative ones with NULL.
    if (theRange.location >= 0 && theRange.length > 0)
        s->ranges.emplace_back(theRange.location, theRange.location + theRange.length - 1);
}

/* ---- CFBundle. */

CFTypeID CFBundleGetTypeID(void) { return kTypeBundle; }

CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef bundleURL) {
    if (bundleURL == nullptr) return nullptr;
    CFDictionaryRef info = emptyDictionary();
    if (info == nullptr) return nullptr;
    // The retain gives the bundle its own reference to the URL; the caller keeps the one it had.
    // The reference to info simply passes into the body.
    CFTypeRef b = create<BundleBody>(kTypeBundle, BundleBody{static_cast<CFURLRef>(CFRetain(bundleURL)), info});
    // No object exists whose finalizer could drop these references, so both are given back here,
    // and NULL is returned below.
    if (b == nullptr) {
        CFRelease(bundleURL);
        CFRelease(info);
    }
    return static_cast<CFBundleRef>(const_cast<void *>(b));
}

// The bundle is the folder of the running executable, made on first call and shared afterwards.
// The caller does not own the result.
CFBundleRef CFBundleGetMainBundle(void) {
    static std::mutex *lock = new std::mutex;
    static CFBundleRef main = nullptr;
    std::lock_guard<std::mutex> guard(*lock);
    if (main != nullptr) return main;
    ConstantScope constant;
    char path[4096];
    // readlink writes no terminating zero and returns the length, so the string below is built
    // from n. On failure the folder falls back to "/".
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string folder = n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string("/");
    // Cuts after the last slash and keeps it: "/opt/app/bin/tool" has it at offset 12, so the
    // first 13 characters remain, "/opt/app/bin/". The fallback "/" stays unchanged.
    folder = folder.substr(0, folder.find_last_of('/') + 1);
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(folder.data()),
                                                           static_cast<CFIndex>(folder.size()), true);
    if (url == nullptr) return nullptr;
    CFBundleRef b = CFBundleCreate(nullptr, url);
    // CFBundleCreate has retained the URL itself, so this reference is dropped whether or not the
    // bundle was made.
    CFRelease(url);
    if (b == nullptr) return nullptr;
    CFRuntimeMakeImmortal(b);
    // The objects reachable from the bundle are marked one by one, as they live as long as it does
    // and callers can obtain them through it.
    CFRuntimeMakeImmortal(body<BundleBody>(b)->url);
    CFRuntimeMakeImmortal(CFURLGetString(body<BundleBody>(b)->url));
    CFRuntimeMakeImmortal(body<BundleBody>(b)->info);
    // Set last, so the early returns above leave it NULL and a later call starts afresh.
    main = b;
    return main;
}

// The caller owns the returned reference and must release it.
CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle) {
    return static_cast<CFURLRef>(CFRetain(checked<BundleBody>(bundle, kTypeBundle, "CFBundleCopyBundleURL")->url));
}

// The answer is NULL for every bundle, but the argument is still checked, so NULL or an object of
// another type stops the process.
CFStringRef CFBundleGetIdentifier(CFBundleRef bundle) {
    checked<BundleBody>(bundle, kTypeBundle, "CFBundleGetIdentifier");
    return nullptr;
}

// Borrowed from the bundle: valid only while the bundle lives, and not to be released by the
// caller.
CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle) {
    return checked<BundleBody>(bundle, kTypeBundle, "CFBundleGetInfoDictionary")->info;
}

/* ---- CFAttributedString. */

CFTypeID CFAttributedStringGetTypeID(void) { return kTypeAttributedString; }

// Stores copies of both arguments, so changing a mutable original later does not alter the
// attributed string. NULL attributes become an empty dictionary; a NULL string gives NULL.
CFAttributedStringRef CFAttributedStringCreate(CFAllocatorRef, CFStringRef str, CFDictionaryRef attributes) {
    if (str == nullptr) return nullptr;
    CFStringRef s = CFStringCreateCopy(nullptr, str);
    CFDictionaryRef a = attributes != nullptr ? CFDictionaryCreateCopy(nullptr, attributes) : emptyDictionary();
    // Once created, the object owns s and a. In every other case, including when only one copy
    // succeeded, the block below releases whatever was made.
    CFTypeRef as = (s != nullptr && a != nullptr) ? create<AttributedStringBody>(kTypeAttributedString, AttributedStringBody{s, a}) : nullptr;
    if (as == nullptr) {
        if (s != nullptr) CFRelease(s);
        if (a != nullptr) CFRelease(a);
    }
    return static_cast<CFAttributedStringRef>(as);
}

CFAttributedStringRef CFAttributedStringCreateCopy(CFAllocatorRef alloc, CFAttributedStringRef aStr) {
    const AttributedStringBody *s = checked<AttributedStringBody>(aStr, kTypeAttributedString, "CFAttributedStringCreateCopy");
    return CFAttributedStringCreate(alloc, s->string, s->attributes);
}

CFStringRef CFAttributedStringGetString(CFAttributedStringRef aStr) {
    return checked<AttributedStringBody>(aStr, kTypeAttributedString, "CFAttributedStringGetString")->string;
}

CFIndex CFAttributedStringGetLength(CFAttributedStringRef aStr) { return CFStringGetLength(CFAttributedStringGetString(aStr)); }

CFDictionaryRef CFAttributedStringGetAttributes(CFAttributedStringRef aStr, CFIndex loc, CFRange *effectiveRange) {
    const AttributedStringBody *s = checked<AttributedStringBody>(aStr, kTypeAttributedString, "CFAttributedStringGetAttributes");
    CFIndex length = CFStringGetLength(s->string);
    // loc must name an existing character, so loc equal to length is refused, and on an empty
    // string every loc stops the process.
    if (loc < 0 || loc >= length) fatal("CFAttributedStringGetAttributes", "location outside the string");
    // Since the attributes cover the whole string, the effective range is the full string whatever
    // loc is.
    if (effectiveRange != nullptr) *effectiveRange = CFRangeMake(0, length);
    return s->attributes;
}

/* ---- CFError. */

const CFErrorDomain kCFErrorDomainPOSIX    = CFSTR("NSPOSIXErrorDomain");
const CFErrorDomain kCFErrorDomainOSStatus = CFSTR("NSOSStatusErrorDomain");
const CFErrorDomain kCFErrorDomainMach     = CFSTR("NSMachErrorDomain");
const CFErrorDomain kCFErrorDomainCocoa    = CFSTR("NSCocoaErrorDomain");
// The key CFErrorCopyDescription looks up in userInfo.
const CFStringRef kCFErrorLocalizedDescriptionKey = CFSTR("NSLocalizedDescription");
const CFStringRef kCFErrorDescriptionKey          = CFSTR("NSDescription");
const CFStringRef kCFErrorUnderlyingErrorKey      = CFSTR("NSUnderlyingError");

CFTypeID CFErrorGetTypeID(void) { return kTypeError; }

// Copies the domain and userInfo, with the same ownership rules as CFAttributedStringCreate: the
// error takes over both copies on success, and they are released here on failure. A NULL domain
// gives NULL.
CFErrorRef CFErrorCreate(CFAllocatorRef, CFErrorDomain domain, CFIndex code, CFDictionaryRef userInfo) {
    if (domain == nullptr) return nullptr;
    CFStringRef d = CFStringCreateCopy(nullptr, domain);
    CFDictionaryRef info = userInfo != nullptr ? CFDictionaryCreateCopy(nullptr, userInfo) : emptyDictionary();
    CFTypeRef e = (d != nullptr && info != nullptr) ? create<ErrorBody>(kTypeError, ErrorBody{d, code, info}) : nullptr;
    if (e == nullptr) {
        if (d != nullptr) CFRelease(d);
        if (info != nullptr) CFRelease(info);
    }
    return static_cast<CFErrorRef>(const_cast<void *>(e));
}

CFErrorDomain CFErrorGetDomain(CFErrorRef err) { return checked<ErrorBody>(err, kTypeError, "CFErrorGetDomain")->domain; }

CFIndex CFErrorGetCode(CFErrorRef err) { return checked<ErrorBody>(err, kTypeError, "CFErrorGetCode")->code; }

// Retained for the caller, unlike the domain from CFErrorGetDomain, which is only borrowed.
// Without user info the result is an empty dictionary, not NULL.
CFDictionaryRef CFErrorCopyUserInfo(CFErrorRef err) {
    return static_cast<CFDictionaryRef>(CFRetain(checked<ErrorBody>(err, kTypeError, "CFErrorCopyUserInfo")->userInfo));
}

// Both branches give the caller a reference to release: the text found in userInfo is retained,
// the built one is new. errorDescription relies on this too.
CFStringRef CFErrorCopyDescription(CFErrorRef err) {
    const ErrorBody *e = checked<ErrorBody>(err, kTypeError, "CFErrorCopyDescription");
    const void *text = CFDictionaryGetValue(e->userInfo, kCFErrorLocalizedDescriptionKey);
    // userInfo may hold any object under this key, so the type is checked before the cast; a value
    // that is no string falls through to the generated text.
    if (text != nullptr && CFGetTypeID(text) == kTypeString) return static_cast<CFStringRef>(CFRetain(text));
    // Code 2 in the POSIX domain ends in "(NSPOSIXErrorDomain error 2.)". The cast to long makes
    // the argument match %ld.
    return CFStringCreateWithFormat(nullptr, nullptr, CFSTR("The operation couldn\xE2\x80\x99t be completed. (%@ error %ld.)"),
                                    e->domain, static_cast<long>(e->code));
}
