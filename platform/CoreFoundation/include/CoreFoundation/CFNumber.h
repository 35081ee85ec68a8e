/*
** CFNumber.h: Booleans and numbers.
**
** The two Booleans are constant objects. A number keeps its value and its type; reading it
** as another type converts, and the read reports false when the value had to change
** (truncated fraction, out of range, lost precision) while still storing a converted value:
** integers narrow as a C cast does, floats truncate toward zero and saturate at the
** integer type's limits, NaN reads as 0.
** Numbers of different types are equal when their values are equal.
*/
#ifndef COREFOUNDATION_CFNUMBER_H
#define COREFOUNDATION_CFNUMBER_H

#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

typedef const struct __CFBoolean *CFBooleanRef;

CF_EXPORT const CFBooleanRef kCFBooleanTrue;
CF_EXPORT const CFBooleanRef kCFBooleanFalse;

CF_EXPORT CFTypeID CFBooleanGetTypeID(void);
CF_EXPORT Boolean  CFBooleanGetValue(CFBooleanRef boolean);

typedef CF_ENUM(CFIndex, CFNumberType) {
    kCFNumberSInt8Type     = 1,
    kCFNumberSInt16Type    = 2,
    kCFNumberSInt32Type    = 3,
    kCFNumberSInt64Type    = 4,
    kCFNumberFloat32Type   = 5,
    kCFNumberFloat64Type   = 6,
    kCFNumberCharType      = 7,
    kCFNumberShortType     = 8,
    kCFNumberIntType       = 9,
    kCFNumberLongType      = 10,
    kCFNumberLongLongType  = 11,
    kCFNumberFloatType     = 12,
    kCFNumberDoubleType    = 13,
    kCFNumberCFIndexType   = 14,
    kCFNumberNSIntegerType = 15,
    kCFNumberCGFloatType   = 16,
    kCFNumberMaxType       = 16
};

typedef const struct __CFNumber *CFNumberRef;

CF_EXPORT const CFNumberRef kCFNumberPositiveInfinity;
CF_EXPORT const CFNumberRef kCFNumberNegativeInfinity;
CF_EXPORT const CFNumberRef kCFNumberNaN;

CF_EXPORT CFTypeID CFNumberGetTypeID(void);
/* A new number holding *valuePtr read as theType, owned by the caller; NULL for an unknown
** type. An integer from -1 to 12 is kept as kCFNumberSInt32Type (4 bytes) whatever theType
** says, as on a Mac. A NULL valuePtr stops the process. */
CF_EXPORT CFNumberRef CFNumberCreate(CFAllocatorRef allocator, CFNumberType theType, const void *valuePtr);
/* The type the number keeps its value in: one of the fixed-size types 1 to 6 (C types map
** to the fixed-size type of their size on this machine). */
CF_EXPORT CFNumberType CFNumberGetType(CFNumberRef number);
/* The byte size of the type CFNumberGetType gives. */
CF_EXPORT CFIndex CFNumberGetByteSize(CFNumberRef number);
CF_EXPORT Boolean CFNumberIsFloatType(CFNumberRef number);
/* Stores the value converted to theType at valuePtr; false when the conversion was lossy
** or theType is unknown (nothing stored then). The 8- and 16-bit signed types also take the
** values up to 255 and 65535 as exact, stored as those bits (200 as the byte 0xC8). A NULL
** valuePtr stops the process. */
CF_EXPORT Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void *valuePtr);
/* Orders by value across types; NaN equals NaN and sorts below every other value. */
CF_EXPORT CFComparisonResult CFNumberCompare(CFNumberRef number, CFNumberRef otherNumber, void *context);

CF_EXTERN_C_END

#endif /* COREFOUNDATION_CFNUMBER_H */
