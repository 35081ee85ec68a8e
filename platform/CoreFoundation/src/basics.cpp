/*
** basics.cpp: allocators, the null object, the two Booleans and numbers.
**
** A number keeps its value in one of the six fixed-size types (the C types map to the
** fixed-size type of their size on this machine) as a 64-bit integer or a double.
*/
#include "internal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace cf {

/* ---- Allocators: all take memory from the C heap, except the null allocator. */

namespace {

struct AllocatorBody {
    bool allocates;
};

StaticObject<AllocatorBody> gSystemAllocator  = {Header(kTypeAllocator | kImmortalFlag), {true}};
StaticObject<AllocatorBody> gMallocAllocator  = {Header(kTypeAllocator | kImmortalFlag), {true}};
StaticObject<AllocatorBody> gZoneAllocator    = {Header(kTypeAllocator | kImmortalFlag), {true}};
StaticObject<AllocatorBody> gNullAllocator    = {Header(kTypeAllocator | kImmortalFlag), {false}};
StaticObject<AllocatorBody> gContextAllocator = {Header(kTypeAllocator | kImmortalFlag), {true}};

bool allocates(CFAllocatorRef allocator) {
    return allocator == nullptr || body<AllocatorBody>(allocator)->allocates;
}

}  // namespace

const CFRuntimeTypeInfo kAllocatorTypeInfo = {0, "CFAllocator", nullptr, nullptr, nullptr, nullptr};

}  // namespace cf

using namespace cf;

const CFAllocatorRef kCFAllocatorDefault       = nullptr;
const CFAllocatorRef kCFAllocatorSystemDefault = reinterpret_cast<CFAllocatorRef>(&gSystemAllocator);
const CFAllocatorRef kCFAllocatorMalloc        = reinterpret_cast<CFAllocatorRef>(&gMallocAllocator);
const CFAllocatorRef kCFAllocatorMallocZone    = reinterpret_cast<CFAllocatorRef>(&gZoneAllocator);
const CFAllocatorRef kCFAllocatorNull          = reinterpret_cast<CFAllocatorRef>(&gNullAllocator);
const CFAllocatorRef kCFAllocatorUseContext    = reinterpret_cast<CFAllocatorRef>(&gContextAllocator);

CFTypeID CFAllocatorGetTypeID(void) { return kTypeAllocator; }

CFAllocatorRef CFAllocatorGetDefault(void) { return kCFAllocatorSystemDefault; }

void *CFAllocatorAllocate(CFAllocatorRef allocator, CFIndex size, CFOptionFlags) {
    if (size <= 0 || !allocates(allocator)) return nullptr;
    return std::malloc(static_cast<size_t>(size));
}

void *CFAllocatorReallocate(CFAllocatorRef allocator, void *ptr, CFIndex newsize, CFOptionFlags) {
    if (!allocates(allocator)) return nullptr;
    if (newsize <= 0) {
        std::free(ptr);
        return nullptr;
    }
    return std::realloc(ptr, static_cast<size_t>(newsize));
}

void CFAllocatorDeallocate(CFAllocatorRef allocator, void *ptr) {
    if (allocates(allocator)) std::free(ptr);
}

CFAllocatorRef CFGetAllocator(CFTypeRef cf) {
    if (cf == nullptr) fatal("CFGetAllocator", "called with NULL");
    return kCFAllocatorSystemDefault;
}

/* ---- The null object. */

namespace cf {
namespace {
CFStringRef nullDescription(CFTypeRef) { return makeStringUTF8("<null>"); }
StaticObject<char> gNull = {Header(kTypeNull | kImmortalFlag), 0};
}  // namespace
const CFRuntimeTypeInfo kNullTypeInfo = {0, "CFNull", nullptr, nullptr, nullptr, nullDescription};
}  // namespace cf

const CFNullRef kCFNull = reinterpret_cast<CFNullRef>(&gNull);

CFTypeID CFNullGetTypeID(void) { return kTypeNull; }

/* ---- Booleans. */

namespace cf {
namespace {
struct BooleanBody {
    bool value;
};
StaticObject<BooleanBody> gTrue  = {Header(kTypeBoolean | kImmortalFlag), {true}};
StaticObject<BooleanBody> gFalse = {Header(kTypeBoolean | kImmortalFlag), {false}};

CFHashCode booleanHash(CFTypeRef cf) { return body<BooleanBody>(cf)->value ? 1 : 0; }
CFStringRef booleanDescription(CFTypeRef cf) {
    return makeStringUTF8(body<BooleanBody>(cf)->value ? "true" : "false");
}
}  // namespace
const CFRuntimeTypeInfo kBooleanTypeInfo = {0, "CFBoolean", nullptr, nullptr, booleanHash, booleanDescription};
}  // namespace cf

const CFBooleanRef kCFBooleanTrue  = reinterpret_cast<CFBooleanRef>(&gTrue);
const CFBooleanRef kCFBooleanFalse = reinterpret_cast<CFBooleanRef>(&gFalse);

CFTypeID CFBooleanGetTypeID(void) { return kTypeBoolean; }

Boolean CFBooleanGetValue(CFBooleanRef boolean) {
    return checked<BooleanBody>(boolean, kTypeBoolean, "CFBooleanGetValue")->value;
}

/* ---- Numbers. */

namespace cf {
namespace {

/* Kept small, as numbers are many: the type in a byte and the value in one union. */
struct NumberBody {
    uint8_t type;           /* one of the fixed-size types 1 to 6 */
    bool    isFloat;
    union {
        int64_t i;          /* integer types */
        double  d;          /* float types */
    };

    constexpr NumberBody(CFNumberType fixed, int64_t value) : type(static_cast<uint8_t>(fixed)), isFloat(false), i(value) {}
    constexpr NumberBody(CFNumberType fixed, double value) : type(static_cast<uint8_t>(fixed)), isFloat(true), d(value) {}
};

/* How each number type is read and written: its fixed-size type and size. */
struct NumberTypeRow {
    CFNumberType fixed;
    int          size;
    bool         isFloat;
};
constexpr int kCGFloatSize = sizeof(void *) == 4 ? 4 : 8;
constexpr int kLongSize    = static_cast<int>(sizeof(long));
constexpr int kIndexSize   = static_cast<int>(sizeof(CFIndex));
const NumberTypeRow kNumberTypes[kCFNumberMaxType + 1] = {
    /* 0, unused                */ {CFNumberType{},                            0,             false},
    /* kCFNumberSInt8Type       */ {kCFNumberSInt8Type,                        1,             false},
    /* kCFNumberSInt16Type      */ {kCFNumberSInt16Type,                       2,             false},
    /* kCFNumberSInt32Type      */ {kCFNumberSInt32Type,                       4,             false},
    /* kCFNumberSInt64Type      */ {kCFNumberSInt64Type,                       8,             false},
    /* kCFNumberFloat32Type     */ {kCFNumberFloat32Type,                      4,             true},
    /* kCFNumberFloat64Type     */ {kCFNumberFloat64Type,                      8,             true},
    /* kCFNumberCharType        */ {kCFNumberSInt8Type,                        1,             false},
    /* kCFNumberShortType       */ {kCFNumberSInt16Type,                       2,             false},
    /* kCFNumberIntType         */ {kCFNumberSInt32Type,                       4,             false},
    /* kCFNumberLongType        */ {sizeof(long) == 4 ? kCFNumberSInt32Type : kCFNumberSInt64Type,
                                                                               kLongSize,     false},
    /* kCFNumberLongLongType    */ {kCFNumberSInt64Type,                       8,             false},
    /* kCFNumberFloatType       */ {kCFNumberFloat32Type,                      4,             true},
    /* kCFNumberDoubleType      */ {kCFNumberFloat64Type,                      8,             true},
    /* kCFNumberCFIndexType     */ {sizeof(CFIndex) == 4 ? kCFNumberSInt32Type : kCFNumberSInt64Type,
                                                                               kIndexSize,    false},
    /* kCFNumberNSIntegerType   */ {sizeof(long) == 4 ? kCFNumberSInt32Type : kCFNumberSInt64Type,
                                                                               kLongSize,     false},
    /* kCFNumberCGFloatType     */ {kCGFloatSize == 4 ? kCFNumberFloat32Type : kCFNumberFloat64Type,
                                                                               kCGFloatSize,  true},
};

const NumberTypeRow *numberType(CFNumberType type) {
    if (type < 1 || type > kCFNumberMaxType) return nullptr;
    return &kNumberTypes[type];
}

int64_t readInteger(const void *p, int size) {
    switch (size) {
        case 1: { int8_t v;  std::memcpy(&v, p, 1); return v; }
        case 2: { int16_t v; std::memcpy(&v, p, 2); return v; }
        case 4: { int32_t v; std::memcpy(&v, p, 4); return v; }
        default: { int64_t v; std::memcpy(&v, p, 8); return v; }
    }
}

double readFloat(const void *p, int size) {
    if (size == 4) { float v; std::memcpy(&v, p, 4); return v; }
    double v;
    std::memcpy(&v, p, 8);
    return v;
}

/*
** Stores v in size bytes (wrapping as a C cast does); true when nothing was lost. The 8- and
** 16-bit types also take the unsigned values of their size (200 is the byte 0xC8) as exact.
*/
bool writeInteger(void *p, int size, int64_t v) {
    switch (size) {
        case 1: { int8_t w = static_cast<int8_t>(v);   std::memcpy(p, &w, 1); return v >= INT8_MIN && v <= UINT8_MAX; }
        case 2: { int16_t w = static_cast<int16_t>(v); std::memcpy(p, &w, 2); return v >= INT16_MIN && v <= UINT16_MAX; }
        case 4: { int32_t w = static_cast<int32_t>(v); std::memcpy(p, &w, 4); return w == v; }
        default: std::memcpy(p, &v, 8); return true;
    }
}

/* Truncates d toward zero into size bytes, saturating at the type's limits (NaN gives 0);
** true when nothing was lost. The 8- and 16-bit types take their unsigned range as writeInteger does. */
bool writeIntegerFromFloat(void *p, int size, double d) {
    long double lo = -std::ldexp(1.0L, size * 8 - 1), hi = std::ldexp(1.0L, size * 8 - 1) - 1;
    long double top = size < 4 ? std::ldexp(1.0L, size * 8) - 1 : hi;
    int64_t v;
    if (std::isnan(d)) v = 0;
    else if (d <= lo) v = static_cast<int64_t>(lo);
    else if (d > top) v = static_cast<int64_t>(hi);
    else v = static_cast<int64_t>(d);
    writeInteger(p, size, v);
    return !std::isnan(d) && static_cast<long double>(v) == static_cast<long double>(d);
}

bool writeFloat(void *p, int size, long double exact) {
    if (size == 4) {
        float f = static_cast<float>(exact);
        std::memcpy(p, &f, 4);
        return std::isnan(exact) || static_cast<long double>(f) == exact;
    }
    double d = static_cast<double>(exact);
    std::memcpy(p, &d, 8);
    return std::isnan(exact) || static_cast<long double>(d) == exact;
}

/* The value, exactly: long double holds every int64 and every double on this machine. */
long double exactValue(const NumberBody *n) {
    return n->isFloat ? static_cast<long double>(n->d) : static_cast<long double>(n->i);
}

/* Orders by value with NaN lowest; -0.0 comes before +0.0 (and before an integer 0), as the
** Mac's CFNumberCompare orders them, so the two zeros are not CFEqual either. */
CFComparisonResult compareNumbers(const NumberBody *a, const NumberBody *b) {
    long double x = exactValue(a), y = exactValue(b);
    bool xnan = std::isnan(x), ynan = std::isnan(y);
    if (xnan || ynan) {
        if (xnan && ynan) return kCFCompareEqualTo;
        return xnan ? kCFCompareLessThan : kCFCompareGreaterThan;
    }
    if (x < y) return kCFCompareLessThan;
    if (x > y) return kCFCompareGreaterThan;
    bool xneg = std::signbit(x), yneg = std::signbit(y);
    if (xneg != yneg) return xneg ? kCFCompareLessThan : kCFCompareGreaterThan;
    return kCFCompareEqualTo;
}

Boolean numberEqual(CFTypeRef a, CFTypeRef b) {
    return compareNumbers(body<NumberBody>(a), body<NumberBody>(b)) == kCFCompareEqualTo;
}

/* Integral values hash as their integer, so 5 and 5.0 agree. */
CFHashCode numberHash(CFTypeRef cf) {
    const NumberBody *n = body<NumberBody>(cf);
    int64_t integral = n->isFloat ? 0 : n->i;
    if (n->isFloat) {
        double d = n->d;
        if (std::isnan(d)) return 0x7FF80000u;
        if (d != std::trunc(d) || d < -9.2e18 || d > 9.2e18) return hashBytes(&d, sizeof d);
        integral = static_cast<int64_t>(d);
    }
    return static_cast<CFHashCode>(static_cast<uint64_t>(integral) ^ (static_cast<uint64_t>(integral) >> 32));
}

CFStringRef numberDescription(CFTypeRef cf) {
    const NumberBody *n = body<NumberBody>(cf);
    char text[48];
    if (!n->isFloat) std::snprintf(text, sizeof text, "%lld", static_cast<long long>(n->i));
    else if (std::isnan(n->d)) std::snprintf(text, sizeof text, "nan");
    else if (std::isinf(n->d)) std::snprintf(text, sizeof text, n->d > 0 ? "+infinity" : "-infinity");
    else {
        std::snprintf(text, sizeof text, "%.15g", n->d);
        if (std::strtod(text, nullptr) != n->d) std::snprintf(text, sizeof text, "%.17g", n->d);
    }
    return makeStringUTF8(text);
}

StaticObject<NumberBody> gPositiveInfinity = {Header(kTypeNumber | kImmortalFlag),
    NumberBody(kCFNumberFloat64Type, std::numeric_limits<double>::infinity())};
StaticObject<NumberBody> gNegativeInfinity = {Header(kTypeNumber | kImmortalFlag),
    NumberBody(kCFNumberFloat64Type, -std::numeric_limits<double>::infinity())};
StaticObject<NumberBody> gNaN = {Header(kTypeNumber | kImmortalFlag),
    NumberBody(kCFNumberFloat64Type, std::numeric_limits<double>::quiet_NaN())};

}  // namespace

const CFRuntimeTypeInfo kNumberTypeInfo = {0, "CFNumber", nullptr, numberEqual, numberHash, numberDescription};

namespace {
const char *const kFixedTypeNames[] = {"", "kCFNumberSInt8Type", "kCFNumberSInt16Type", "kCFNumberSInt32Type",
                                       "kCFNumberSInt64Type", "kCFNumberFloat32Type", "kCFNumberFloat64Type"};
}  // namespace

/* Floats as the Mac writes them: signed, with 20 decimals for 64-bit storage and 10 for 32. */
std::string scalarDebugContents(CFTypeRef cf) {
    if (typeOf(cf) == kTypeBoolean) return body<BooleanBody>(cf)->value ? "{value = true}" : "{value = false}";
    const NumberBody *n = body<NumberBody>(cf);
    char value[400];
    if (!n->isFloat) std::snprintf(value, sizeof value, "%+lld", static_cast<long long>(n->i));
    else if (std::isnan(n->d)) std::snprintf(value, sizeof value, "nan");
    else if (std::isinf(n->d)) std::snprintf(value, sizeof value, n->d > 0 ? "+infinity" : "-infinity");
    else if (n->d == 0) std::snprintf(value, sizeof value, std::signbit(n->d) ? "-0.0" : "+0.0");
    else std::snprintf(value, sizeof value, "%+.*f", n->type == kCFNumberFloat64Type ? 20 : 10, n->d);
    return std::string("{value = ") + value + ", type = " + kFixedTypeNames[n->type] + "}";
}

bool numberEqualsBoolean(CFTypeRef a, CFTypeRef b) {
    if (typeOf(a) == kTypeBoolean) std::swap(a, b);
    if (typeOf(a) != kTypeNumber || typeOf(b) != kTypeBoolean) return false;
    const NumberBody *n = body<NumberBody>(a);
    return !n->isFloat && n->i == (body<BooleanBody>(b)->value ? 1 : 0);
}

}  // namespace cf

const CFNumberRef kCFNumberPositiveInfinity = reinterpret_cast<CFNumberRef>(&gPositiveInfinity);
const CFNumberRef kCFNumberNegativeInfinity = reinterpret_cast<CFNumberRef>(&gNegativeInfinity);
const CFNumberRef kCFNumberNaN              = reinterpret_cast<CFNumberRef>(&gNaN);

CFTypeID CFNumberGetTypeID(void) { return kTypeNumber; }

/*
** An integer from -1 to 12 is made an SInt32 number whatever type was asked for: the Mac
** hands out one shared SInt32 number for each of these values. Ours are new objects, each
** released on its own, so that a leaked one still shows in the live-object count.
*/
CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType theType, const void *valuePtr) {
    const NumberTypeRow *row = numberType(theType);
    if (row == nullptr) return nullptr;
    if (valuePtr == nullptr) fatal("CFNumberCreate", "called with a NULL value pointer");
    NumberBody n = row->isFloat ? NumberBody(row->fixed, readFloat(valuePtr, row->size))
                                : NumberBody(row->fixed, readInteger(valuePtr, row->size));
    if (!row->isFloat && n.i >= -1 && n.i <= 12) n.type = static_cast<uint8_t>(kCFNumberSInt32Type);
    return static_cast<CFNumberRef>(create<NumberBody>(kTypeNumber, n));
}

CFNumberType CFNumberGetType(CFNumberRef number) {
    return static_cast<CFNumberType>(checked<NumberBody>(number, kTypeNumber, "CFNumberGetType")->type);
}

CFIndex CFNumberGetByteSize(CFNumberRef number) {
    return numberType(static_cast<CFNumberType>(checked<NumberBody>(number, kTypeNumber, "CFNumberGetByteSize")->type))->size;
}

Boolean CFNumberIsFloatType(CFNumberRef number) {
    return checked<NumberBody>(number, kTypeNumber, "CFNumberIsFloatType")->isFloat;
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void *valuePtr) {
    const NumberBody *n = checked<NumberBody>(number, kTypeNumber, "CFNumberGetValue");
    const NumberTypeRow *row = numberType(theType);
    if (row == nullptr) return false;
    if (valuePtr == nullptr) fatal("CFNumberGetValue", "called with a NULL value pointer");
    if (row->isFloat) return writeFloat(valuePtr, row->size, exactValue(n));
    if (n->isFloat) return writeIntegerFromFloat(valuePtr, row->size, n->d);
    return writeInteger(valuePtr, row->size, n->i);
}

CFComparisonResult CFNumberCompare(CFNumberRef number, CFNumberRef otherNumber, void *) {
    return compareNumbers(checked<NumberBody>(number, kTypeNumber, "CFNumberCompare"),
                          checked<NumberBody>(otherNumber, kTypeNumber, "CFNumberCompare"));
}
