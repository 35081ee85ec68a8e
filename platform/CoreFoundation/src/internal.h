/*
** internal.h: what the parts of the Core Foundation stand-in share and nobody else sees:
** the object header, the built-in type identifiers, the body of each object (the bytes after
** the header), fatal-error reporting and a few helpers between strings and std::string.
*/
#ifndef CF_INTERNAL_H
#define CF_INTERNAL_H

#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/CFRuntime.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace cf {

/* The runtime header at the start of every object. Constants made at compile time carry the
** immortal flag from the start and are never on the live list. */
struct Header {
    std::atomic<intptr_t> refs;
    uintptr_t             info;    /* type id in the low 16 bits, flags above; a narrow
                                    ** string's length from kNarrowShift up */
    Header               *prev;    /* live list, guarded by the runtime's lock */
    Header               *next;

    constexpr explicit Header(uintptr_t typeAndFlags)
        : refs(1), info(typeAndFlags), prev(nullptr), next(nullptr) {}
};
static_assert(sizeof(Header) == sizeof(CFRuntimeBase), "the header fills CFRuntimeBase");

constexpr uintptr_t kTypeMask      = 0xFFFF;
constexpr uintptr_t kImmortalFlag  = 0x10000;
constexpr uintptr_t kMutableFlag   = 0x20000;   /* collections, strings and data */
constexpr uintptr_t kNarrowFlag    = 0x40000;   /* strings in the 8-bit form (see Chars) */
constexpr unsigned  kNarrowShift   = 19;        /* ... whose length is kept above the flags */
constexpr size_t    kNarrowMax     = UINTPTR_MAX >> kNarrowShift;

/* Built-in type identifiers. Those a Mac program may have compiled in are the Mac's own
** (CF-855): CFAllocator 2, CFString 7, CFNull 16, CFSet 17, CFDictionary 18, CFArray 19,
** CFData 20, CFBoolean 21, CFNumber 22; the others take free numbers below 32. Types
** registered by other libraries start at kFirstDynamicType. */
enum : CFTypeID {
    kTypeAllocator        = 2,
    kTypeString           = 7,
    kTypeDate             = 8,
    kTypeTimeZone         = 9,
    kTypeURL              = 10,
    kTypeUUID             = 11,
    kTypeBag              = 12,
    kTypeCharacterSet     = 13,
    kTypeBundle           = 14,
    kTypeAttributedString = 15,
    kTypeNull             = 16,
    kTypeSet              = 17,
    kTypeDictionary       = 18,
    kTypeArray            = 19,
    kTypeData             = 20,
    kTypeBoolean          = 21,
    kTypeNumber           = 22,
    kTypeError            = 23,
    kBuiltinTypeEnd,
    kFirstDynamicType = 32,
    kMaxTypes = 1024
};

/* In a 64-bit process on a Mac, small numbers are tagged objects that compare through
** NSNumber, so CFEqual of a CFNumber 0 or 1 and the CFBoolean of the same value is true (and
** CFHash agrees: a Boolean hashes as its number); a 32-bit process compares them by type and
** finds them unequal. numberEqualsBoolean tells, for one number and one Boolean in either
** order, whether they hold the same value; false for any other pair. */
constexpr bool kNumbersMeetBooleans = sizeof(void *) == 8;
bool numberEqualsBoolean(CFTypeRef a, CFTypeRef b);

/*
** The braces of CFCopyDescription's debug form for the types that have one (as the Mac's
** CF-855 writes them): "{value = true}" for a Boolean, "{value = +5, type =
** kCFNumberSInt32Type}" for a number, "{length = 2, capacity = 2, bytes = 0x7077}" for data.
*/
std::string scalarDebugContents(CFTypeRef booleanOrNumber);
std::string dataDebugContents(CFTypeRef data);

/* The registrations of the built-in types, each defined beside its type's code. */
extern const CFRuntimeTypeInfo kNullTypeInfo, kAllocatorTypeInfo, kBooleanTypeInfo,
    kNumberTypeInfo, kStringTypeInfo, kDataTypeInfo, kArrayTypeInfo, kDictionaryTypeInfo,
    kDateTypeInfo, kTimeZoneTypeInfo, kURLTypeInfo, kUUIDTypeInfo, kSetTypeInfo, kBagTypeInfo,
    kCharacterSetTypeInfo, kBundleTypeInfo, kAttributedStringTypeInfo, kErrorTypeInfo;

/* While one lives on a thread, creations on that thread are never failed by injection:
** constants made on first use (CFSTR, predefined sets, the main bundle) must not take the
** failures a test meant for the code under test. */
class ConstantScope {
public:
    ConstantScope();
    ~ConstantScope();
    ConstantScope(const ConstantScope &) = delete;
    ConstantScope &operator=(const ConstantScope &) = delete;
};

/* Stops the process with "CoreFoundation: <call>: <what>" on standard error. */
[[noreturn]] void fatal(const char *call, const char *what);

/* Mutable collections are made with a capacity: the most values they may hold, 0 for no
** limit. checkCapacity stops the process when capacity is negative; checkRoom when holding
** `values` values would exceed it. */
void checkCapacity(CFIndex capacity, const char *call);
void checkRoom(CFIndex capacity, size_t values, const char *call);

/* Stops the process, as the Mac crashes there, when count is negative or p is NULL while
** count says there are values to read or write at it. */
void checkBuffer(const void *p, CFIndex count, const char *call);

/* Stops the process with what when range does not lie inside [0, count]. */
void checkRange(CFRange range, size_t count, const char *call, const char *what);

inline Header *header(CFTypeRef cf) { return static_cast<Header *>(const_cast<void *>(cf)); }
inline CFTypeID typeOf(CFTypeRef cf) { return header(cf)->info & kTypeMask; }
inline bool isMutable(CFTypeRef cf) { return (header(cf)->info & kMutableFlag) != 0; }
void markMutable(CFTypeRef cf);

/* The body of an object: the bytes after its header. */
template <class Body> inline Body *body(CFTypeRef cf) {
    return reinterpret_cast<Body *>(static_cast<char *>(const_cast<void *>(cf)) + sizeof(Header));
}

/* Checks that cf is a non-NULL object of type id (stops the process otherwise) and gives
** its body. */
template <class Body> inline Body *checked(CFTypeRef cf, CFTypeID id, const char *call) {
    if (cf == nullptr) fatal(call, "called with NULL");
    if (typeOf(cf) != id) fatal(call, "called with an object of another type");
    return body<Body>(cf);
}
/* The same for calls that change the object: it must also be mutable. */
template <class Body> inline Body *checkedMutable(CFTypeRef cf, CFTypeID id, const char *call) {
    Body *b = checked<Body>(cf, id, call);
    if (!isMutable(cf)) fatal(call, "called on an immutable object");
    return b;
}

/* A new object of a built-in type whose body is a Body constructed from args; NULL when the
** runtime refuses (injected failure, memory). */
template <class Body, class... Args> inline CFTypeRef create(CFTypeID id, Args &&...args) {
    CFTypeRef cf = CFRuntimeCreateInstance(nullptr, id, sizeof(Body));
    if (cf != nullptr) new (body<Body>(cf)) Body(static_cast<Args &&>(args)...);
    return cf;
}
template <class Body> inline void destroyBody(CFTypeRef cf) { body<Body>(cf)->~Body(); }

/* A constant object laid out as the runtime lays out objects, built at compile time. */
template <class Body> struct StaticObject {
    Header header;
    Body   value;
};

/* ---- Strings, for the other parts.
**
** A string has one of two forms, and every call behaves the same for both. An immutable
** string whose characters all lie below U+0100 and that has at most kNarrowMax of them is
** narrow: one byte per character right after its header, in the object's own block, and its
** length in the header's bits from kNarrowShift up (kNarrowFlag set). Every other string
** (each mutable one among them) is wide: its body is a StringBody holding UTF-16 units. */
using Units = std::vector<UniChar>;
struct StringBody {
    Units units;
};

/* The characters of a string in either form, read in place: valid while the string lives
** and is not changed. */
class Chars {
public:
    Chars(const UInt8 *narrow, size_t length) : narrow_(narrow), wide_(nullptr), length_(length) {}
    Chars(const UniChar *wide, size_t length) : narrow_(nullptr), wide_(wide), length_(length) {}

    size_t size() const { return length_; }
    bool empty() const { return length_ == 0; }
    bool isNarrow() const { return narrow_ != nullptr; }
    const UInt8 *narrow() const { return narrow_; }   /* NULL for the wide form */
    const UniChar *wide() const { return wide_; }     /* NULL for the narrow form */
    UniChar operator[](size_t i) const { return narrow_ != nullptr ? narrow_[i] : wide_[i]; }
    /* The count characters from from on, in the same form. */
    Chars part(size_t from, size_t count) const {
        return narrow_ != nullptr ? Chars(narrow_ + from, count) : Chars(wide_ + from, count);
    }
    /* Writes count characters from from on as UTF-16 units to out. */
    void copy(size_t from, size_t count, UniChar *out) const;
    /* The units of count characters from from on (all by default). */
    Units units(size_t from = 0, size_t count = SIZE_MAX) const;

private:
    const UInt8   *narrow_;
    const UniChar *wide_;
    size_t         length_;
};

/* The characters of s; stops the process when s is NULL or no string, naming call. */
Chars charsOf(CFStringRef s, const char *call = "CFString");
/* A copy of the UTF-16 units of s. */
Units unitsOf(CFStringRef s, const char *call = "CFString");
/* A new immutable string owned by the caller, or NULL: narrow when its units allow. */
CFStringRef makeString(Units units);
CFStringRef makeStringUTF8(const std::string &text);
/* A new mutable string (always wide) owned by the caller, or NULL. */
CFMutableStringRef makeMutableString(Units units);
/* UTF-8 of s; unpaired surrogates become U+FFFD. */
std::string utf8Of(CFStringRef s);
Units unitsOfUTF8(const std::string &text, bool *ok);
std::string utf8OfUnits(const Units &units);
/* The formatting description of cf (what %@ shows: a string's own text, a number's value)
** as UTF-8 text; the debug form for a type without a description of its own. */
std::string describe(CFTypeRef cf);
/* The description a collection gives of one of its values: what the value's description
** callback makes of it (released here; CFCopyDescription stands for the formatting form), or
** its address when the collection has none. */
std::string describeWith(CFStringRef (*copyDescription)(const void *value), const void *value);

/* Retain and release through optional callbacks. */
template <class CB> inline const void *retainWith(const CB &cb, const void *v) {
    return cb.retain ? cb.retain(nullptr, v) : v;
}
template <class CB> inline void releaseWith(const CB &cb, const void *v) {
    if (cb.release) cb.release(nullptr, v);
}
template <class CB> inline bool equalWith(const CB &cb, const void *a, const void *b) {
    return a == b || (cb.equal != nullptr && cb.equal(a, b));
}
template <class CB> inline CFHashCode hashWith(const CB &cb, const void *v) {
    return cb.hash ? cb.hash(v) : static_cast<CFHashCode>(reinterpret_cast<uintptr_t>(v) >> 2);
}

/* Mixes bytes into a hash (FNV-1a). */
CFHashCode hashBytes(const void *bytes, size_t length, CFHashCode seed = 2166136261u);
/* Mixes count 8-bit characters into a hash as hashBytes mixes their UTF-16 units as they lie
** in memory, so that a string hashes alike in either form. */
CFHashCode hashWidened(const UInt8 *chars, size_t count, CFHashCode seed = 2166136261u);

}  // namespace cf

#endif /* CF_INTERNAL_H */
