/*
** runtime.cpp: the object runtime. Objects are a Header followed by their type's bytes;
** references are counted atomically; the registry maps type ids to their callbacks; every
** object that is not a constant sits on the live list so tests can count and name them.
** Also the test-control interface (live counts, failure injection) and CFAllocator.
*/
#include "internal.h"

#include <CoreFoundation/CFTestControl.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace cf {

namespace {

/* Built-in registrations by id; constant-initialised, so usable during static init. */
const CFRuntimeTypeInfo *const kBuiltinTypes[kBuiltinTypeEnd] = {
    nullptr,                     /* 0: not a type */
    nullptr,                     /* 1: CFType */
    &kAllocatorTypeInfo,         /* 2 */
    nullptr, nullptr, nullptr, nullptr,
    &kStringTypeInfo,            /* 7 */
    &kDateTypeInfo,
    &kTimeZoneTypeInfo,
    &kURLTypeInfo,
    &kUUIDTypeInfo,
    &kBagTypeInfo,
    &kCharacterSetTypeInfo,
    &kBundleTypeInfo,
    &kAttributedStringTypeInfo,
    &kNullTypeInfo,              /* 16 */
    &kSetTypeInfo,
    &kDictionaryTypeInfo,
    &kArrayTypeInfo,
    &kDataTypeInfo,              /* 20 */
    &kBooleanTypeInfo,
    &kNumberTypeInfo,
    &kErrorTypeInfo,
};
// These four ids are the pins: a type inserted into the enum but not the table moves the ids after
// it, and the build stops here before a lookup can return another type's callbacks.
static_assert(kTypeString == 7 && kTypeNull == 16 && kTypeNumber == 22 && kTypeError == 23,
              "the table lists the types in the order of their ids");

// Indexed by the type id itself, with no offset. A slot is null until CFRuntimeRegisterType fills
// it, so an id that is not registered yet looks up as no type.
std::atomic<const CFRuntimeTypeInfo *> gDynamicTypes[kMaxTypes];
std::atomic<CFTypeID>                  gNextType{kFirstDynamicType};

/* The live list and the injection settings share one lock. */
std::mutex gLock;
// Newest object first, linked through the headers' own prev and next, so linking and unlinking
// need no allocation. Read and changed only with gLock held.
Header    *gLiveHead = nullptr;
CFIndex    gLiveCount = 0;

// Counts down over matching creations: skip of them go through, then fail of them return NULL.
// With skip 2 and fail 1, the third matching creation is the one that fails.
struct Injection {
    CFTypeID type;      /* 0: any */
    CFIndex  skip;
    CFIndex  fail;
    // Runs on across settings: CFTestFailAllocations leaves it alone, so a test compares the
    // values before and after.
    CFIndex  failedSoFar;
};
Injection gInjection = {0, 0, 0, 0};

// A depth rather than a flag, so nested ConstantScopes work; per thread, so a constant being made
// here does not shield creations on other threads.
thread_local int tMakingConstants = 0;

/* Decides under the lock whether this creation of typeID is to fail. */
bool injectedFailure(CFTypeID typeID) {
    // Constants are exempt because __CFStringMakeConstantString stops the process when it gets no
    // string. They use up neither skip nor fail.
    if (gInjection.fail <= 0 || tMakingConstants > 0) return false;
    if (gInjection.type != 0 && gInjection.type != typeID) return false;
    if (gInjection.skip > 0) {
        gInjection.skip--;
        return false;
    }
    gInjection.fail--;
    gInjection.failedSoFar++;
    return true;
}

// The caller holds gLock.
void linkLive(Header *h) {
    h->prev = nullptr;
    h->next = gLiveHead;
    if (gLiveHead != nullptr) gLiveHead->prev = h;
    gLiveHead = h;
    gLiveCount++;
}

// The caller holds gLock and h must be on the list. For an object that is not linked, both
// pointers are null and the head would be overwritten with null, losing the whole list; hence the
// immortal checks in CFRelease and CFRuntimeMakeImmortal.
void unlinkLive(Header *h) {
    if (h->prev != nullptr) h->prev->next = h->next;
    else gLiveHead = h->next;
    if (h->next != nullptr) h->next->prev = h->prev;
    h->prev = h->next = nullptr;
    gLiveCount--;
}

bool isImmortal(const Header *h) { return (h->info & kImmortalFlag) != 0; }

}  // namespace

// Does not return. Callers rely on that and go on without a second check after it.
void fatal(const char *call, const char *what) {
    std::fprintf(stderr, "CoreFoundation: %s: %s\n", call, what);
    std::fflush(stderr);
    std::abort();
}

// The end is tested by subtraction, so location + length cannot overflow; the location test before
// it keeps the subtraction from wrapping. With count 5, location 3 and length 3 is refused (3 >
// 2), while location 5 and length 0 is a valid empty range.
void checkRange(CFRange range, size_t count, const char *call, const char *what) {
    if (range.location < 0 || range.length < 0 || static_cast<size_t>(range.location) > count ||
        static_cast<size_t>(range.length) > count - static_cast<size_t>(range.location))
        fatal(call, what);
}

// NULL is accepted with a count of zero, so callers may pass an empty buffer without a pointer.
void checkBuffer(const void *p, CFIndex count, const char *call) {
    if (count < 0) fatal(call, "negative length");
    if (p == nullptr && count > 0) fatal(call, "NULL pointer with a length");
}

void checkCapacity(CFIndex capacity, const char *call) {
    if (capacity < 0) fatal(call, "negative capacity");
}

// A capacity of 0 sets no limit; a positive one may be reached but not passed.
void checkRoom(CFIndex capacity, size_t values, const char *call) {
    if (capacity > 0 && values > static_cast<size_t>(capacity)) fatal(call, "more values than the collection's capacity");
}

ConstantScope::ConstantScope() { tMakingConstants++; }
ConstantScope::~ConstantScope() { tMakingConstants--; }

void markMutable(CFTypeRef cf) { header(cf)->info |= kMutableFlag; }

// Null for every id without a registration: the gaps in the built-in table, dynamic ids not handed
// out, and ids from kMaxTypes up. The acquire load pairs with the release store in
// CFRuntimeRegisterType, so a thread that sees the pointer also sees the fields behind it.
const CFRuntimeTypeInfo *typeInfo(CFTypeID id) {
    if (id < kBuiltinTypeEnd) return kBuiltinTypes[id];
    if (id < kMaxTypes) return gDynamicTypes[id].load(std::memory_order_acquire);
    return nullptr;
}

namespace {
constexpr uint32_t kFNVPrime = 16777619u;
}  // namespace

// FNV-1a in 32 bits, however wide CFHashCode is. The result can be passed as the seed of a further
// call, which then gives the hash of both pieces joined; no bytes give the seed back.
CFHashCode hashBytes(const void *bytes, size_t length, CFHashCode seed) {
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    uint32_t h = static_cast<uint32_t>(seed);
    for (size_t i = 0; i < length; i++) h = (h ^ p[i]) * kFNVPrime;
    return h;
}

// Gives what hashBytes gives for the same text held as UniChars, without building that copy. Each
// unit is fed in the machine's byte order: 'A' goes in as 41 00 on a little-endian machine.
CFHashCode hashWidened(const UInt8 *chars, size_t count, CFHashCode seed) {
    uint32_t h = static_cast<uint32_t>(seed);
    for (size_t i = 0; i < count; i++) {
        const UniChar unit = chars[i];
        unsigned char inMemory[sizeof unit];
        std::memcpy(inMemory, &unit, sizeof unit);
        for (unsigned char b : inMemory) h = (h ^ b) * kFNVPrime;
    }
    return h;
}

}  // namespace cf

using namespace cf;

/* ---- Registration and instances. */

CFTypeID CFRuntimeRegisterType(const CFRuntimeTypeInfo *info) {
    // The class name is required because debugHead prints it without a further test.
    if (info == nullptr || info->className == nullptr) return _kCFRuntimeNotATypeID;
    // Each caller gets its own id, even when threads register at once. Ids are not given back, and
    // the counter keeps running after the table is full.
    CFTypeID id = gNextType.fetch_add(1);
    if (id >= kMaxTypes) return _kCFRuntimeNotATypeID;
    // Only the pointer is kept, so info has to outlive every use of the type.
    gDynamicTypes[id].store(info, std::memory_order_release);
    return id;
}

const CFRuntimeTypeInfo *CFRuntimeGetTypeInfo(CFTypeID typeID) { return typeInfo(typeID); }

const char *CFRuntimeGetClassName(CFTypeID typeID) {
    const CFRuntimeTypeInfo *info = typeInfo(typeID);
    return info != nullptr ? info->className : nullptr;
}

CFTypeRef CFRuntimeCreateInstance(CFAllocatorRef, CFTypeID typeID, CFIndex extraBytes) {
    if (typeInfo(typeID) == nullptr || extraBytes < 0) return nullptr;
    // Keeps the size passed to calloc from wrapping round to a small block.
    if (static_cast<size_t>(extraBytes) > SIZE_MAX - sizeof(Header) - 16) return nullptr;
    {
        std::lock_guard<std::mutex> guard(gLock);
        // Asked only once the arguments have been accepted, so a malformed request does not use up
        // an injected failure.
        if (injectedFailure(typeID)) return nullptr;
    }
    // The zero fill is part of the contract: makeNarrow counts on it for the byte that ends its
    // text.
    void *memory = std::calloc(1, sizeof(Header) + static_cast<size_t>(extraBytes));
    if (memory == nullptr) return nullptr;
    Header *h = new (memory) Header(typeID);
    std::lock_guard<std::mutex> guard(gLock);
    linkLive(h);
    return h;
}

void *CFRuntimeGetExtraBytes(CFTypeRef cf) {
    if (cf == nullptr) fatal("CFRuntimeGetExtraBytes", "called with NULL");
    return body<void>(cf);
}

void CFRuntimeMakeImmortal(CFTypeRef cf) {
    if (cf == nullptr) fatal("CFRuntimeMakeImmortal", "called with NULL");
    Header *h = header(cf);
    std::lock_guard<std::mutex> guard(gLock);
    // A second call must stop here, since the object is already off the list and unlinking it
    // again would damage the list.
    if (isImmortal(h)) return;
    unlinkLive(h);
    h->info |= kImmortalFlag;
}

Boolean CFRuntimeIsImmortal(CFTypeRef cf) {
    if (cf == nullptr) fatal("CFRuntimeIsImmortal", "called with NULL");
    return isImmortal(header(cf));
}

/* ---- Operations on every object. */

CFTypeRef CFRetain(CFTypeRef cf) {
    if (cf == nullptr) fatal("CFRetain", "called with NULL");
    Header *h = header(cf);
    // Relaxed order is enough: the caller already holds a reference, and no other data is read on
    // the strength of the new count.
    if (!isImmortal(h)) h->refs.fetch_add(1, std::memory_order_relaxed);
    return cf;
}

void CFRelease(CFTypeRef cf) {
    if (cf == nullptr) fatal("CFRelease", "called with NULL");
    Header *h = header(cf);
    if (isImmortal(h)) return;
    // before is the count prior to this release: 2 leaves one owner, 1 makes this the last, 0 is
    // one release too many. The acquire and release order lets the last owner see what the others
    // wrote before they let go.
    intptr_t before = h->refs.fetch_sub(1, std::memory_order_acq_rel);
    if (before > 1) return;
    if (before < 1) fatal("CFRelease", "object released more often than retained");
    const CFRuntimeTypeInfo *info = typeInfo(h->info & kTypeMask);
    // Called without gLock: a finalizer may release further objects, and their CFRelease takes the
    // same non-recursive lock.
    if (info != nullptr && info->finalize != nullptr) info->finalize(cf);
    {
        std::lock_guard<std::mutex> guard(gLock);
        // Has to come before the free, so that no walk over the live list meets a header whose
        // memory is gone.
        unlinkLive(h);
    }
    // The header was built by placement new in calloc memory, so it is destroyed by hand and the
    // block goes to free, not delete.
    h->~Header();
    std::free(h);
}

CFIndex CFGetRetainCount(CFTypeRef cf) {
    if (cf == nullptr) fatal("CFGetRetainCount", "called with NULL");
    Header *h = header(cf);
    if (isImmortal(h)) return LONG_MAX;
    return static_cast<CFIndex>(h->refs.load(std::memory_order_relaxed));
}

CFTypeID CFGetTypeID(CFTypeRef cf) {
    if (cf == nullptr) fatal("CFGetTypeID", "called with NULL");
    return typeOf(cf);
}

Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2) {
    if (cf1 == nullptr || cf2 == nullptr) fatal("CFEqual", "called with NULL");
    if (cf1 == cf2) return true;
    // Objects of different types are unequal, except that a number may equal a Boolean where
    // kNumbersMeetBooleans is set.
    if (typeOf(cf1) != typeOf(cf2)) return kNumbersMeetBooleans && numberEqualsBoolean(cf1, cf2);
    const CFRuntimeTypeInfo *info = typeInfo(typeOf(cf1));
    // A type without an equal callback has identity only, which was settled above.
    return info != nullptr && info->equal != nullptr && info->equal(cf1, cf2);
}

CFHashCode CFHash(CFTypeRef cf) {
    if (cf == nullptr) fatal("CFHash", "called with NULL");
    const CFRuntimeTypeInfo *info = typeInfo(typeOf(cf));
    if (info != nullptr && info->hash != nullptr) return info->hash(cf);
    // Hashing the address agrees with CFEqual for a type that compares by identity. The shift
    // drops low bits that alignment keeps at zero.
    return static_cast<CFHashCode>(reinterpret_cast<uintptr_t>(cf) >> 2);
}

namespace {

/* "<CFNumber 0x… [0x…]>": the class, the object's address and its allocator's. */
std::string debugHead(CFTypeRef cf, const CFRuntimeTypeInfo *info) {
    char text[160];
    // A very long class name is cut to fit the buffer.
    std::snprintf(text, sizeof text, "<%s %p [%p]>", info != nullptr ? info->className : "CFType", cf,
                  static_cast<const void *>(CFGetAllocator(cf)));
    return text;
}

}  // namespace

/*
** The debug form, as the Mac gives it: "<CFString 0x… [0x…]>{contents = "abc"}" and the like
** for strings, numbers, Booleans and data, the head alone for CFNull and for the types other
** libraries register (a keychain is "<SecKeychain 0x… [0x…]>"). The other built-in types
** (collections, dates, URLs, ...) give the text their formatting description gives.
*/
CFStringRef CFCopyDescription(CFTypeRef cf) {
    if (cf == nullptr) fatal("CFCopyDescription", "called with NULL");
    const CFTypeID type = typeOf(cf);
    const CFRuntimeTypeInfo *info = typeInfo(type);
    switch (type) {
        case kTypeBoolean:
        case kTypeNumber: return makeStringUTF8(debugHead(cf, info) + scalarDebugContents(cf));
        case kTypeData:   return makeStringUTF8(debugHead(cf, info) + dataDebugContents(cf));
        case kTypeString:
            return makeStringUTF8(debugHead(cf, info) + "{contents = \"" + utf8Of(static_cast<CFStringRef>(cf)) + "\"}");
        default: break;
    }
    // Strings must not get this far: their callback returns the string itself, without the debug
    // head.
    if (type < kBuiltinTypeEnd && type != kTypeNull && info != nullptr && info->copyDescription != nullptr)
        return info->copyDescription(cf);
    return makeStringUTF8(debugHead(cf, info));
}

CFStringRef CFCopyTypeIDDescription(CFTypeID type_id) {
    const char *name = CFRuntimeGetClassName(type_id);
    return name != nullptr ? makeStringUTF8(name) : nullptr;
}

void CFShow(CFTypeRef obj) {
    // describe, not CFCopyDescription, so a string is shown as its bare text.
    std::string text = obj != nullptr ? describe(obj) : "(null)";
    std::fprintf(stderr, "%s\n", text.c_str());
}

const double kCFCoreFoundationVersionNumber = 1153.18;

/* ---- Test control. */

CFIndex CFTestLiveObjectCount(void) {
    std::lock_guard<std::mutex> guard(gLock);
    return gLiveCount;
}

CFIndex CFTestLiveObjectCountOfType(CFTypeID typeID) {
    std::lock_guard<std::mutex> guard(gLock);
    CFIndex count = 0;
    for (Header *h = gLiveHead; h != nullptr; h = h->next)
        if ((h->info & kTypeMask) == typeID) count++;
    return count;
}

void CFTestEnumerateLiveObjects(CFTestLiveObjectVisitor visitor, void *context) {
    if (visitor == nullptr) return;
    /* Names are read under the lock: once it is let go, another thread may free an object
    ** on the list, so nothing after this point reads through the pointers. */
    std::vector<std::pair<Header *, const char *>> objects;
    {
        std::lock_guard<std::mutex> guard(gLock);
        for (Header *h = gLiveHead; h != nullptr; h = h->next) {
            const char *name = CFRuntimeGetClassName(h->info & kTypeMask);
            objects.emplace_back(h, name != nullptr ? name : "CFType");
        }
    }
    // With the lock released, the visitor may itself create and release objects.
    for (const auto &object : objects) visitor(object.first, object.second, context);
}

// Gives text such as "CFString 3, CFArray 1", and returns its full length without the zero byte
// even when the buffer holds less. A NULL buffer just measures.
CFIndex CFTestDescribeLiveObjects(char *buffer, CFIndex bufferSize) {
    std::map<std::string, CFIndex> byClass;
    {
        std::lock_guard<std::mutex> guard(gLock);
        for (Header *h = gLiveHead; h != nullptr; h = h->next) {
            const char *name = CFRuntimeGetClassName(h->info & kTypeMask);
            byClass[name != nullptr ? name : "CFType"]++;
        }
    }
    std::vector<std::pair<std::string, CFIndex>> rows(byClass.begin(), byClass.end());
    // The rows come out of the map in name order and the sort is stable, so classes with equal
    // counts stay alphabetical.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto &a, const auto &b) { return a.second > b.second; });
    std::string text;
    for (const auto &row : rows) {
        if (!text.empty()) text += ", ";
        text += row.first + " " + std::to_string(row.second);
    }
    if (buffer != nullptr && bufferSize > 0) {
        // One byte is kept for the zero: a buffer of 10 takes at most 9 characters.
        size_t n = std::min(text.size(), static_cast<size_t>(bufferSize - 1));
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return static_cast<CFIndex>(text.size());
}

// Replaces the earlier setting outright; negative numbers count as 0, and type 0 matches every
// type.
void CFTestFailAllocations(CFTypeID typeID, CFIndex skip, CFIndex count) {
    std::lock_guard<std::mutex> guard(gLock);
    gInjection.type = typeID;
    gInjection.skip = skip > 0 ? skip : 0;
    gInjection.fail = count > 0 ? count : 0;
}

void CFTestFailNextAllocations(CFIndex count) { CFTestFailAllocations(0, 0, count); }

void CFTestResetFailures(void) { CFTestFailAllocations(0, 0, 0); }

CFIndex CFTestInjectedFailureCount(void) {
    std::lock_guard<std::mutex> guard(gLock);
    return gInjection.failedSoFar;
}
