/*
** number_test.cpp: Booleans, the null object and numbers: storage types, conversions with
** their lossy flag, comparison and equality across types.
*/
#include "cf_test_support.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using Numbers = CFTest;

// The two Booleans must be unequal to each other, and the null object must carry a type ID of its
// own, so code that switches on CFGetTypeID can tell a null from false.
TEST_F(Numbers, BooleansAndNullAreConstantsOfTheirOwnTypes) {
    EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
    EXPECT_FALSE(CFBooleanGetValue(kCFBooleanFalse));
    EXPECT_FALSE(CFEqual(kCFBooleanTrue, kCFBooleanFalse));
    EXPECT_NE(CFGetTypeID(kCFNull), CFGetTypeID(kCFBooleanFalse));
    EXPECT_EQ(Describe(kCFBooleanTrue), "true");
}

TEST_F(Numbers, EachTypeIsKeptInItsFixedSizeType) {
    // "created" is the type asked for, "kept" the one CFNumberGetType must report, and "size" its
    // width in bytes. isFloat both picks the input buffer and is the expected answer of
    // CFNumberIsFloatType.
    struct Row { CFNumberType created; CFNumberType kept; CFIndex size; bool isFloat; };
    /* long, CFIndex, NSInteger and CGFloat are a word wide: 4 bytes on i386, 8 on LP64. */
    constexpr bool lp64 = sizeof(long) == 8;
    // On LP64 a kCFNumberLongType is therefore expected back as SInt64 of 8 bytes, and on i386 as
    // SInt32 of 4 bytes.
    constexpr CFNumberType word = lp64 ? kCFNumberSInt64Type : kCFNumberSInt32Type;
    constexpr CFNumberType wordFloat = lp64 ? kCFNumberFloat64Type : kCFNumberFloat32Type;
    const Row rows[] = {
        {kCFNumberSInt8Type,     kCFNumberSInt8Type,   1, false},
        {kCFNumberSInt16Type,    kCFNumberSInt16Type,  2, false},
        {kCFNumberSInt32Type,    kCFNumberSInt32Type,  4, false},
        {kCFNumberSInt64Type,    kCFNumberSInt64Type,  8, false},
        {kCFNumberFloat32Type,   kCFNumberFloat32Type, 4, true},
        {kCFNumberFloat64Type,   kCFNumberFloat64Type, 8, true},
        {kCFNumberCharType,      kCFNumberSInt8Type,   1, false},
        {kCFNumberShortType,     kCFNumberSInt16Type,  2, false},
        {kCFNumberIntType,       kCFNumberSInt32Type,  4, false},
        {kCFNumberLongType,      word,                 sizeof(long), false},
        {kCFNumberLongLongType,  kCFNumberSInt64Type,  8, false},
        {kCFNumberFloatType,     kCFNumberFloat32Type, 4, true},
        {kCFNumberDoubleType,    kCFNumberFloat64Type, 8, true},
        {kCFNumberCFIndexType,   word,                 sizeof(long), false},
        {kCFNumberNSIntegerType, word,                 sizeof(long), false},
        {kCFNumberCGFloatType,   wordFloat,            sizeof(long), true},
    };
    /* 100 in every integer size (little-endian), 0 for the floats: outside the values that
    ** come back as SInt32 whatever was asked for. */
    unsigned char hundred[8] = {100};
    // All-zero bytes read as 0.0 in both float widths, so one 8-byte buffer serves Float32 and
    // Float64 alike.
    unsigned char zeros[8] = {0};
    for (const Row &row : rows) {
        // CFNumberCreate takes only as many bytes as the created type is wide. The buffer starts
        // with 100 and the rest is zero, so reads of 1, 2, 4 and 8 bytes all give 100.
        CFOwned<CFNumberRef> n(CFNumberCreate(nullptr, row.created, row.isFloat ? zeros : hundred));
        ASSERT_TRUE(n) << row.created;
        EXPECT_EQ(CFNumberGetType(n), row.kept) << row.created;
        EXPECT_EQ(CFNumberGetByteSize(n), row.size) << row.created;
        EXPECT_EQ((bool)CFNumberIsFloatType(n), row.isFloat) << row.created;
    }
    // 0 and 17 lie just below and just above the 16 type codes in the table. A code outside them
    // must give NULL, and since nothing was created there is nothing to release.
    EXPECT_EQ(CFNumberCreate(nullptr, (CFNumberType)0, zeros), nullptr);
    EXPECT_EQ(CFNumberCreate(nullptr, (CFNumberType)17, zeros), nullptr);
}

/* As on a Mac, an integer from -1 to 12 is an SInt32 of 4 bytes whatever type was asked for. */
TEST_F(Numbers, SmallIntegersAreSInt32WhateverTheType) {
    struct Row { CFNumberType created; int64_t value; CFNumberType kept; CFIndex size; };
    // The rows sit on both edges of the range: -1 and 12 are the last values kept as SInt32, while
    // -2 and 13 are the first that keep the type asked for. So 13 takes 8 bytes as SInt64 but 1
    // byte as SInt8.
    const Row rows[] = {
        {kCFNumberSInt64Type,    5,  kCFNumberSInt32Type,  4},
        {kCFNumberSInt64Type,   -1,  kCFNumberSInt32Type,  4},
        {kCFNumberSInt64Type,   12,  kCFNumberSInt32Type,  4},
        {kCFNumberLongLongType,  0,  kCFNumberSInt32Type,  4},
        {kCFNumberSInt8Type,     7,  kCFNumberSInt32Type,  4},
        {kCFNumberSInt16Type,   12,  kCFNumberSInt32Type,  4},
        {kCFNumberSInt64Type,   13,  kCFNumberSInt64Type,  8},
        {kCFNumberSInt64Type,   -2,  kCFNumberSInt64Type,  8},
        {kCFNumberSInt8Type,    13,  kCFNumberSInt8Type,   1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.value);
        unsigned char bytes[8];
        std::memcpy(bytes, &row.value, 8);   /* little-endian: the low bytes fit every size */
        CFOwned<CFNumberRef> n(CFNumberCreate(nullptr, row.created, bytes));
        ASSERT_TRUE(n);
        EXPECT_EQ(CFNumberGetType(n), row.kept);
        EXPECT_EQ(CFNumberGetByteSize(n), row.size);
        // Reading back at full width shows that the change of storage keeps value and sign: -1,
        // held in 4 bytes, must return as -1 and not as 4294967295.
        int64_t back = 0;
        EXPECT_TRUE(CFNumberGetValue(n, kCFNumberSInt64Type, &back));
        EXPECT_EQ(back, row.value);
    }
    // 1.0 has a value inside -1 to 12, yet it must stay a Float64: the rule looks at the type
    // asked for as well as the value.
    const double one = 1.0;
    CFOwned<CFNumberRef> real(CFNumberCreate(nullptr, kCFNumberFloat64Type, &one));
    EXPECT_EQ(CFNumberGetType(real), kCFNumberFloat64Type) << "floats are not affected";
}

/* A value made as one type and read back as another. */
struct Conversion {
    CFNumberType from;
    double       value;       /* the value created (exact in the from type) */
    CFNumberType to;
    double       expected;    /* what the read stores */
    // The Boolean that CFNumberGetValue must return. False does not mean that nothing was stored:
    // "expected" is checked in lossy rows too.
    bool         lossless;
};

// Writes value into out in the layout CFNumberCreate reads for that type. The value must fit the
// type, since casting an out-of-range double to an integer is undefined in C++. Types without a
// case are written as an 8-byte double, so out needs room for 8 bytes. memcpy is used because out
// is a plain byte buffer with no promised alignment.
void Store(CFNumberType type, double value, void *out) {
    switch (type) {
        case kCFNumberSInt8Type:   { int8_t v = (int8_t)value;   std::memcpy(out, &v, 1); break; }
        case kCFNumberSInt16Type:  { int16_t v = (int16_t)value; std::memcpy(out, &v, 2); break; }
        case kCFNumberSInt32Type:  { int32_t v = (int32_t)value; std::memcpy(out, &v, 4); break; }
        case kCFNumberSInt64Type:  { int64_t v = (int64_t)value; std::memcpy(out, &v, 8); break; }
        case kCFNumberFloat32Type: { float v = (float)value;     std::memcpy(out, &v, 4); break; }
        default:                   { std::memcpy(out, &value, 8); break; }
    }
}

// The inverse of Store: it picks up just the bytes of the given type and widens them to double, so
// that one column of expected values serves every target type. Widening an SInt64 is exact only up
// to 2^53 in magnitude.
double Load(CFNumberType type, const void *in) {
    switch (type) {
        case kCFNumberSInt8Type:   { int8_t v;  std::memcpy(&v, in, 1); return v; }
        case kCFNumberSInt16Type:  { int16_t v; std::memcpy(&v, in, 2); return v; }
        case kCFNumberSInt32Type:  { int32_t v; std::memcpy(&v, in, 4); return v; }
        case kCFNumberSInt64Type:  { int64_t v; std::memcpy(&v, in, 8); return (double)v; }
        case kCFNumberFloat32Type: { float v;   std::memcpy(&v, in, 4); return v; }
        default:                   { double v;  std::memcpy(&v, in, 8); return v; }
    }
}

TEST_F(Numbers, ReadingAsAnotherTypeConvertsAndReportsLoss) {
    // Integer sources keep their low bits: 300 is 0x12C, and its low byte 0x2C is 44. For 8 and 16
    // bits a value that fits the unsigned range counts as lossless, so 200 reads as 200 - 256 =
    // -56 with true, while 256 needs a ninth bit and fails. 70000 gives 70000 - 65536 = 4464.
    // Double sources beyond that range saturate instead: 300.0 gives 127, where the integer 300
    // gives 44.
    const Conversion rows[] = {
        {kCFNumberSInt16Type,  5,              kCFNumberSInt32Type,  5,              true},
        {kCFNumberSInt32Type,  -7,             kCFNumberSInt8Type,   -7,             true},
        {kCFNumberSInt32Type,  300,            kCFNumberSInt8Type,   44,             false},   /* wraps as a C cast */
        {kCFNumberSInt32Type,  70000,          kCFNumberSInt16Type,  4464,           false},
        {kCFNumberSInt32Type,  200,            kCFNumberSInt8Type,   -56,            true},    /* unsigned bits of the size */
        {kCFNumberSInt32Type,  255,            kCFNumberSInt8Type,   -1,             true},
        {kCFNumberSInt32Type,  256,            kCFNumberSInt8Type,   0,              false},
        {kCFNumberSInt32Type,  -129,           kCFNumberSInt8Type,   127,            false},
        {kCFNumberSInt32Type,  50000,          kCFNumberSInt16Type,  -15536,         true},
        {kCFNumberSInt32Type,  65535,          kCFNumberSInt16Type,  -1,             true},
        {kCFNumberSInt32Type,  65536,          kCFNumberSInt16Type,  0,              false},
        {kCFNumberSInt64Type,  -32769,         kCFNumberSInt16Type,  32767,          false},
        {kCFNumberSInt64Type,  4294967295.,    kCFNumberSInt32Type,  -1,             false},   /* not for 32 bits */
        {kCFNumberFloat64Type, 200.0,          kCFNumberSInt8Type,   -56,            true},
        {kCFNumberFloat64Type, 300.0,          kCFNumberSInt8Type,   127,            false},   /* saturates */
        {kCFNumberSInt64Type,  1099511627776., kCFNumberSInt32Type,  0,              false},   /* 2^40 */
        {kCFNumberSInt64Type,  1099511627776., kCFNumberFloat64Type, 1099511627776., true},
        {kCFNumberSInt64Type,  16777217,       kCFNumberFloat32Type, 16777216,       false},   /* 2^24 + 1 */
        {kCFNumberSInt32Type,  16777216,       kCFNumberFloat32Type, 16777216,       true},
        {kCFNumberFloat64Type, 2.5,            kCFNumberSInt32Type,  2,              false},
        {kCFNumberFloat64Type, -2.5,           kCFNumberSInt32Type,  -2,             false},
        {kCFNumberFloat64Type, 42.0,           kCFNumberSInt8Type,   42,             true},
        {kCFNumberFloat64Type, 1e10,           kCFNumberSInt32Type,  2147483647,     false},   /* saturates */
        {kCFNumberFloat64Type, -1e10,          kCFNumberSInt32Type,  -2147483648.,   false},
        {kCFNumberFloat64Type, 0.1,            kCFNumberFloat32Type, (double)0.1f,   false},
        {kCFNumberFloat64Type, 0.5,            kCFNumberFloat32Type, 0.5,            true},
        {kCFNumberFloat32Type, 0.1f,           kCFNumberFloat64Type, (double)0.1f,   true},
        {kCFNumberFloat64Type, 1e300,          kCFNumberFloat32Type, INFINITY,       false},
    };
    for (const Conversion &row : rows) {
        // Eight bytes hold the widest type in the table. Out is left unset because Load reads only
        // the bytes of the target type, which the call under test has to fill.
        unsigned char in[8], out[8];
        Store(row.from, row.value, in);
        CFOwned<CFNumberRef> n(CFNumberCreate(nullptr, row.from, in));
        ASSERT_TRUE(n);
        EXPECT_EQ((bool)CFNumberGetValue(n, row.to, out), row.lossless) << row.value << " as type " << row.to;
        // Exact comparison of doubles works here because the table spells out the rounded result,
        // such as (double)0.1f for 0.1 read as Float32, and INFINITY for 1e300, which is beyond
        // the range of a float.
        EXPECT_EQ(Load(row.to, out), row.expected) << row.value << " as type " << row.to;
    }
}

TEST_F(Numbers, NaNReadsAsZeroWithLoss) {
    // Starting from 99 proves that the call itself wrote the 0, even though it reports loss.
    int32_t i = 99;
    double d = 0;
    EXPECT_FALSE(CFNumberGetValue(kCFNumberNaN, kCFNumberSInt32Type, &i));
    EXPECT_EQ(i, 0);
    // A double can hold NaN, so this read is lossless. The value has to be checked with isnan,
    // because NaN compares unequal even to itself.
    EXPECT_TRUE(CFNumberGetValue(kCFNumberNaN, kCFNumberDoubleType, &d));
    EXPECT_TRUE(std::isnan(d));
    // 99 is not a number type, so the read fails whatever the number holds.
    EXPECT_FALSE(CFNumberGetValue(kCFNumberNaN, (CFNumberType)99, &d));
}

/* An integer number of the given width, made from the integer itself (never through a double,
   which cannot hold every 64-bit value). */
CFNumberRef NewInt(int64_t v, CFNumberType type) {
    // CFNumberCreate reads exactly the width of the type through the pointer, so each width gets a
    // local of its own size. The caller must pass a v that fits the type and owns the result. A
    // type without a case here produces an SInt64.
    switch (type) {
        case kCFNumberSInt8Type:  { int8_t x = (int8_t)v;   return CFNumberCreate(nullptr, type, &x); }
        case kCFNumberSInt16Type: { int16_t x = (int16_t)v; return CFNumberCreate(nullptr, type, &x); }
        case kCFNumberSInt32Type: { int32_t x = (int32_t)v; return CFNumberCreate(nullptr, type, &x); }
        default:                  return CFNumberCreate(nullptr, kCFNumberSInt64Type, &v);
    }
}

// The caller owns the result. The Float64 type matches the 8 bytes of v.
CFNumberRef NewDouble(double v) { return CFNumberCreate(nullptr, kCFNumberFloat64Type, &v); }

TEST_F(Numbers, EqualValuesAreEqualAcrossTypesAndHashAlike) {
    // 5 lies within -1 to 12, so i8 and i64 are both kept as SInt32. The comparison that crosses
    // storage types is the one with the double 5.0.
    CFOwned<CFNumberRef> i8(NewInt(5, kCFNumberSInt8Type)), i64(NewInt(5, kCFNumberSInt64Type)), d(NewDouble(5.0));
    CFOwned<CFNumberRef> half(NewDouble(5.5)), big(NewInt(INT64_MAX, kCFNumberSInt64Type));
    // As doubles, INT64_MAX and INT64_MAX - 1 both round to 2^63, so a comparison that went
    // through double would call them equal.
    int64_t nearBig = INT64_MAX - 1;
    CFOwned<CFNumberRef> big2(CFNumberCreate(nullptr, kCFNumberSInt64Type, &nearBig));
    EXPECT_TRUE(CFEqual(i8, i64));
    EXPECT_TRUE(CFEqual(i8, d));
    // Objects that are CFEqual must hash alike, or a dictionary could miss a key stored as an
    // integer and looked up as a double.
    EXPECT_EQ(CFHash(i8), CFHash(d));
    EXPECT_FALSE(CFEqual(d, half));
    EXPECT_FALSE(CFEqual(big, big2)) << "compared exactly, not through double";
    EXPECT_FALSE(CFEqual(i8, kCFBooleanTrue));
}

/* CF-855 and the 64-bit runtime: small numbers are tagged objects that compare through
** NSNumber, so a CFNumber 0 or 1 and the CFBoolean of the same value are CFEqual there and
** hash alike; a 32-bit process (the i386 build) compares them by type and finds them unequal. */
TEST_F(Numbers, SmallNumberEqualsBooleanOfItsValueOnlyIn64BitProcesses) {
    constexpr bool lp64 = sizeof(void *) == 8;
    CFOwned<CFNumberRef> zero(NewInt(0, kCFNumberSInt32Type)), one(NewInt(1, kCFNumberSInt64Type)),
        two(NewInt(2, kCFNumberSInt32Type)), oneAsDouble(NewDouble(1.0));
    struct Row { CFTypeRef a, b; bool equal; };
    // Only the integer 1 with true and the integer 0 with false can match. 2 is not equal to true
    // although it is nonzero, and 1.0 held as a double is not equal to true in either kind of
    // process.
    const Row rows[] = {
        {one,         kCFBooleanTrue,  lp64},
        {zero,        kCFBooleanFalse, lp64},
        {one,         kCFBooleanFalse, false},
        {zero,        kCFBooleanTrue,  false},
        {two,         kCFBooleanTrue,  false},
        {oneAsDouble, kCFBooleanTrue,  false},
        {kCFNull,     kCFBooleanFalse, false},
    };
    for (const Row &row : rows) {
        // Each pair is tried both ways round, because either object's type could decide the answer
        // and equality must be symmetric.
        EXPECT_EQ((bool)CFEqual(row.a, row.b), row.equal) << Describe(row.a) << " vs " << Describe(row.b);
        EXPECT_EQ((bool)CFEqual(row.b, row.a), row.equal) << Describe(row.b) << " vs " << Describe(row.a);
        // Hashes are compared for equal pairs only, since unequal objects are allowed to share a
        // hash.
        if (row.equal) { EXPECT_EQ(CFHash(row.a), CFHash(row.b)); }
    }
}

/* CF-855 (CFNumber.c): -0.0 orders before +0.0 and the two are not CFEqual. */
TEST_F(Numbers, NegativeZeroIsLessThanPositiveZero) {
    // The == of IEEE doubles treats the two zeros as the same, so this order has to come from
    // looking at the sign. An integer zero has no sign and counts as +0.0, which puts it above
    // -0.0.
    CFOwned<CFNumberRef> negative(NewDouble(-0.0)), positive(NewDouble(0.0)), integer(NewInt(0, kCFNumberSInt32Type));
    EXPECT_EQ(CFNumberCompare(negative, positive, nullptr), kCFCompareLessThan);
    EXPECT_EQ(CFNumberCompare(positive, negative, nullptr), kCFCompareGreaterThan);
    EXPECT_EQ(CFNumberCompare(negative, integer, nullptr), kCFCompareLessThan);
    EXPECT_EQ(CFNumberCompare(positive, integer, nullptr), kCFCompareEqualTo);
    EXPECT_FALSE(CFEqual(negative, positive));
    EXPECT_TRUE(CFEqual(positive, integer));
}

TEST_F(Numbers, CompareOrdersByValueWithNaNLowest) {
    CFOwned<CFNumberRef> minus(NewInt(-3, kCFNumberSInt32Type)), two(NewDouble(2.0)), twoHalf(NewDouble(2.5)), three(NewInt(3, kCFNumberSInt16Type));
    struct Row { CFNumberRef a, b; CFComparisonResult expected; };
    // The rows mix storage types, such as 2.5 against an SInt16 of 3. Placing NaN below other
    // numbers and equal to itself gives a consistent order, which sorting needs and which the
    // plain < of doubles would not give.
    const Row rows[] = {
        {minus, two,      kCFCompareLessThan},
        {twoHalf, two,    kCFCompareGreaterThan},
        {twoHalf, three,  kCFCompareLessThan},
        {three, three,    kCFCompareEqualTo},
        {kCFNumberNaN, minus, kCFCompareLessThan},
        {kCFNumberNaN, kCFNumberNaN, kCFCompareEqualTo},
        {kCFNumberPositiveInfinity, three, kCFCompareGreaterThan},
        {kCFNumberNegativeInfinity, minus, kCFCompareLessThan},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(CFNumberCompare(row.a, row.b, nullptr), row.expected) << Describe(row.a) << " vs " << Describe(row.b);
        // The results are -1, 0 and 1, so swapping the arguments must negate the answer. Equal
        // rows stay 0.
        EXPECT_EQ(CFNumberCompare(row.b, row.a, nullptr), -row.expected);
    }
}

TEST_F(Numbers, DescriptionsShowTheValue) {
    CFOwned<CFNumberRef> i(NewInt(-42, kCFNumberSInt32Type)), d(NewDouble(2.5)), third(NewDouble(1.0 / 3));
    EXPECT_EQ(Describe(i), "-42");
    EXPECT_EQ(Describe(d), "2.5");
    // 1/3 has no finite decimal form, so the text must carry enough digits for stod to find the
    // very same double. A shortened 0.333333 would fail.
    EXPECT_EQ(std::stod(Describe(third)), 1.0 / 3) << "round-trips";
}

}  // namespace
