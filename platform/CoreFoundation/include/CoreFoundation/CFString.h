/*
** CFString.h: Unicode text, kept as UTF-16 code units.
**
** Lengths and indices count UTF-16 units. Creating a string from bytes that are not valid
** in the stated encoding gives NULL. CFSTR("text") names a constant string: the same text
** always gives the same object, which is never freed.
**
** Memory running out: a function that creates a string (or an array or data from one) gives
** NULL; one that has no way to say so (a change of a mutable string, a comparison, a search,
** a numeric reading) stops the process with a message, as on the Mac. No C++ exception
** leaves a call.
**
** Converting to MacRoman composes first: a letter and a following combining mark that make
** one MacRoman character become that byte, so a decomposed "e" + U+0301 is 0x8E.
*/
#ifndef COREFOUNDATION_CFSTRING_H
#define COREFOUNDATION_CFSTRING_H

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFData.h>
#include <CoreFoundation/CFDictionary.h>

CF_EXTERN_C_BEGIN

typedef UInt32 CFStringEncoding;

/* The encodings every system has, as an enumeration over CFStringEncoding (in C++ a type of its
** own, converting to CFStringEncoding where a call takes one). */
typedef CF_ENUM(CFStringEncoding, CFStringBuiltInEncodings) {
    kCFStringEncodingMacRoman      = 0,
    kCFStringEncodingWindowsLatin1 = 0x0500,
    kCFStringEncodingISOLatin1     = 0x0201,
    kCFStringEncodingNextStepLatin = 0x0B01,
    kCFStringEncodingASCII         = 0x0600,
    kCFStringEncodingUnicode       = 0x0100,     /* UTF-16 in this machine's byte order */
    kCFStringEncodingUTF8          = 0x08000100,
    kCFStringEncodingNonLossyASCII = 0x0BFF,
    kCFStringEncodingUTF16         = 0x0100,
    kCFStringEncodingUTF16BE       = 0x10000100,
    kCFStringEncodingUTF16LE       = 0x14000100,
    kCFStringEncodingUTF32         = 0x0C000100, /* UTF-32 in this machine's byte order */
    kCFStringEncodingUTF32BE       = 0x18000100,
    kCFStringEncodingUTF32LE       = 0x1C000100
};
#define kCFStringEncodingInvalidId (0xFFFFFFFFU)

typedef CF_OPTIONS(CFOptionFlags, CFStringCompareFlags) {
    kCFCompareCaseInsensitive      = 1,
    kCFCompareBackwards            = 4,
    kCFCompareAnchored             = 8,
    kCFCompareNonliteral           = 16,
    kCFCompareLocalized            = 32,
    kCFCompareNumerically          = 64,
    kCFCompareDiacriticInsensitive = 128,
    kCFCompareWidthInsensitive     = 256,
    kCFCompareForcedOrdering       = 512
};

typedef CF_ENUM(CFIndex, CFStringNormalizationForm) {
    kCFStringNormalizationFormD  = 0,
    kCFStringNormalizationFormKD = 1,
    kCFStringNormalizationFormC  = 2,
    kCFStringNormalizationFormKC = 3
};

/* The constant string of a C string literal (ASCII or UTF-8 text). */
#define CFSTR(cStr) __CFStringMakeConstantString("" cStr "")
CF_EXPORT CFStringRef __CFStringMakeConstantString(const char *cStr);

CF_EXPORT CFTypeID CFStringGetTypeID(void);

/* ---- Creating. Every creator hands out a new string owned by the caller, or NULL. */
CF_EXPORT CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char *cStr, CFStringEncoding encoding);
CF_EXPORT CFStringRef CFStringCreateWithPascalString(CFAllocatorRef alloc, ConstStr255Param pStr, CFStringEncoding encoding);
/* In the native-order UTF-16 and UTF-32 encodings a leading byte order mark is honoured and
** dropped (whatever isExternalRepresentation says); in UTF-8 a leading one is dropped and a
** continuation byte without its lead byte reads as U+FFFD, while overlong forms, surrogates
** and truncated sequences give NULL. A negative numBytes, NULL bytes with a length, and a
** NULL cStr stop the process. The NoCopy variants keep a copy and
** free the caller's bytes at once with contentsDeallocator (kCFAllocatorNull: they stay
** the caller's). */
CF_EXPORT CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const UInt8 *bytes, CFIndex numBytes, CFStringEncoding encoding, Boolean isExternalRepresentation);
CF_EXPORT CFStringRef CFStringCreateWithBytesNoCopy(CFAllocatorRef alloc, const UInt8 *bytes, CFIndex numBytes, CFStringEncoding encoding, Boolean isExternalRepresentation, CFAllocatorRef contentsDeallocator);
CF_EXPORT CFStringRef CFStringCreateWithCharacters(CFAllocatorRef alloc, const UniChar *chars, CFIndex numChars);
CF_EXPORT CFStringRef CFStringCreateWithCharactersNoCopy(CFAllocatorRef alloc, const UniChar *chars, CFIndex numChars, CFAllocatorRef contentsDeallocator);
CF_EXPORT CFStringRef CFStringCreateWithSubstring(CFAllocatorRef alloc, CFStringRef str, CFRange range);
CF_EXPORT CFStringRef CFStringCreateCopy(CFAllocatorRef alloc, CFStringRef theString);
/* printf-style formats: %d %i %u %x %X %o %c %s %f %e %g %p with flags, width, precision and
** the length modifiers hh h l ll z, plus %@ (the description of an object) and %%. */
CF_EXPORT CFStringRef CFStringCreateWithFormat(CFAllocatorRef alloc, CFDictionaryRef formatOptions, CFStringRef format, ...);
CF_EXPORT CFStringRef CFStringCreateWithFormatAndArguments(CFAllocatorRef alloc, CFDictionaryRef formatOptions, CFStringRef format, va_list arguments);
/* maxLength 0 means no limit. */
CF_EXPORT CFMutableStringRef CFStringCreateMutable(CFAllocatorRef alloc, CFIndex maxLength);
CF_EXPORT CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef alloc, CFIndex maxLength, CFStringRef theString);
/* The string encoded as bytes (with a byte order mark for UTF-16/UTF-32), or NULL when a
** character cannot be encoded and lossByte is 0. */
CF_EXPORT CFDataRef CFStringCreateExternalRepresentation(CFAllocatorRef alloc, CFStringRef theString, CFStringEncoding encoding, UInt8 lossByte);
CF_EXPORT CFStringRef CFStringCreateFromExternalRepresentation(CFAllocatorRef alloc, CFDataRef data, CFStringEncoding encoding);
/* A new array of the pieces between occurrences of separatorString. */
CF_EXPORT CFArrayRef CFStringCreateArrayBySeparatingStrings(CFAllocatorRef alloc, CFStringRef theString, CFStringRef separatorString);

/* ---- Reading. */
CF_EXPORT CFIndex CFStringGetLength(CFStringRef theString);
CF_EXPORT UniChar CFStringGetCharacterAtIndex(CFStringRef theString, CFIndex idx);
/* Copies the units of range into buffer, which must hold range.length units (a NULL buffer
** with a length stops the process). */
CF_EXPORT void CFStringGetCharacters(CFStringRef theString, CFRange range, UniChar *buffer);
/* The units themselves, or NULL when they are not available without copying. */
CF_EXPORT const UniChar *CFStringGetCharactersPtr(CFStringRef theString);
/* Writes the text and a terminating zero byte into buffer; false (and an empty buffer when
** bufferSize > 0) when the text does not convert or the text plus its zero does not fit. A
** NULL buffer with a bufferSize above 0 stops the process. */
CF_EXPORT Boolean CFStringGetCString(CFStringRef theString, char *buffer, CFIndex bufferSize, CFStringEncoding encoding);
/* The text as a zero-terminated C string without copying, or NULL (always allowed). */
CF_EXPORT const char *CFStringGetCStringPtr(CFStringRef theString, CFStringEncoding encoding);
CF_EXPORT Boolean CFStringGetPascalString(CFStringRef theString, StringPtr buffer, CFIndex bufferSize, CFStringEncoding encoding);
/* Converts the units of range; stops at the first unit that does not encode (unless lossByte
** is nonzero, which then stands in for it) or that would overflow maxBufLen. buffer may be
** NULL to measure. *usedBufLen gets the bytes written (or needed); the result is the number
** of units converted. */
CF_EXPORT CFIndex CFStringGetBytes(CFStringRef theString, CFRange range, CFStringEncoding encoding, UInt8 lossByte, Boolean isExternalRepresentation, UInt8 *buffer, CFIndex maxBufLen, CFIndex *usedBufLen);
/* The most bytes length UTF-16 units may need in encoding (3 per unit in UTF-8). */
CF_EXPORT CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);
CF_EXPORT CFIndex CFStringGetMaximumSizeOfFileSystemRepresentation(CFStringRef string);
CF_EXPORT Boolean CFStringGetFileSystemRepresentation(CFStringRef string, char *buffer, CFIndex maxBufLen);
CF_EXPORT SInt32 CFStringGetIntValue(CFStringRef str);
CF_EXPORT double CFStringGetDoubleValue(CFStringRef str);

/* ---- Encodings. */
CF_EXPORT CFStringEncoding CFStringGetSystemEncoding(void);
CF_EXPORT CFStringEncoding CFStringGetFastestEncoding(CFStringRef theString);
CF_EXPORT CFStringEncoding CFStringGetSmallestEncoding(CFStringRef theString);
CF_EXPORT Boolean CFStringIsEncodingAvailable(CFStringEncoding encoding);
/* A constant string naming the encoding, or NULL. */
CF_EXPORT CFStringRef CFStringGetNameOfEncoding(CFStringEncoding encoding);

/* ---- Comparing and searching. Without kCFCompareCaseInsensitive comparison is by UTF-16
** unit; kCFCompareNumerically orders runs of digits by their value. */
CF_EXPORT CFComparisonResult CFStringCompare(CFStringRef theString1, CFStringRef theString2, CFStringCompareFlags compareOptions);
CF_EXPORT CFComparisonResult CFStringCompareWithOptions(CFStringRef theString1, CFStringRef theString2, CFRange rangeToCompare, CFStringCompareFlags compareOptions);
CF_EXPORT Boolean CFStringHasPrefix(CFStringRef theString, CFStringRef prefix);
CF_EXPORT Boolean CFStringHasSuffix(CFStringRef theString, CFStringRef suffix);
/* The range of the first (or with kCFCompareBackwards the last) occurrence, or
** {kCFNotFound, 0}. */
CF_EXPORT CFRange CFStringFind(CFStringRef theString, CFStringRef stringToFind, CFStringCompareFlags compareOptions);
CF_EXPORT Boolean CFStringFindWithOptions(CFStringRef theString, CFStringRef stringToFind, CFRange rangeToSearch, CFStringCompareFlags searchOptions, CFRange *result);

/* ---- Changing a mutable string. */
CF_EXPORT void CFStringAppend(CFMutableStringRef theString, CFStringRef appendedString);
CF_EXPORT void CFStringAppendCharacters(CFMutableStringRef theString, const UniChar *chars, CFIndex numChars);
/* Appends nothing when cStr does not decode in encoding. */
CF_EXPORT void CFStringAppendCString(CFMutableStringRef theString, const char *cStr, CFStringEncoding encoding);
CF_EXPORT void CFStringAppendPascalString(CFMutableStringRef theString, ConstStr255Param pStr, CFStringEncoding encoding);
CF_EXPORT void CFStringAppendFormat(CFMutableStringRef theString, CFDictionaryRef formatOptions, CFStringRef format, ...);
CF_EXPORT void CFStringAppendFormatAndArguments(CFMutableStringRef theString, CFDictionaryRef formatOptions, CFStringRef format, va_list arguments);
CF_EXPORT void CFStringInsert(CFMutableStringRef str, CFIndex idx, CFStringRef insertedStr);
CF_EXPORT void CFStringDelete(CFMutableStringRef theString, CFRange range);
CF_EXPORT void CFStringReplace(CFMutableStringRef theString, CFRange range, CFStringRef replacement);
CF_EXPORT void CFStringReplaceAll(CFMutableStringRef theString, CFStringRef replacement);
CF_EXPORT void CFStringTrimWhitespace(CFMutableStringRef theString);
CF_EXPORT void CFStringUppercase(CFMutableStringRef theString, const void *locale);
CF_EXPORT void CFStringLowercase(CFMutableStringRef theString, const void *locale);
/* Rewrites the text in the normalisation form (D, KD, C or KC). */
CF_EXPORT void CFStringNormalize(CFMutableStringRef theString, CFStringNormalizationForm theForm);

/* Writes facts about str (length, text) to standard error. */
CF_EXPORT void CFShowStr(CFStringRef str);

CF_EXTERN_C_END

#endif /* COREFOUNDATION_CFSTRING_H */
