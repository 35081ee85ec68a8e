/*
** CFCharacterSet.h: sets of Unicode characters, predefined or made from a string or range.
*/
#ifndef COREFOUNDATION_CFCHARACTERSET_H
#define COREFOUNDATION_CFCHARACTERSET_H

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFString.h>

CF_EXTERN_C_BEGIN

typedef const struct __CFCharacterSet *CFCharacterSetRef;
/* A mutable reference converts implicitly to the const one above, so a set still being built can
   go straight to the membership tests and to the inverting call. */
typedef struct __CFCharacterSet       *CFMutableCharacterSetRef;

/* In C++ this is a distinct enumeration type, so a selector held as a plain integer needs an
   explicit cast; in C it is just a CFIndex. */
typedef CF_ENUM(CFIndex, CFCharacterSetPredefinedSet) {
    kCFCharacterSetControl              = 1,
    kCFCharacterSetWhitespace           = 2,
    kCFCharacterSetWhitespaceAndNewline = 3,
    kCFCharacterSetDecimalDigit         = 4,
    kCFCharacterSetLetter               = 5,
    kCFCharacterSetLowercaseLetter      = 6,
    kCFCharacterSetUppercaseLetter      = 7,
    kCFCharacterSetNonBase              = 8,
    kCFCharacterSetDecomposable         = 9,
    kCFCharacterSetAlphaNumeric         = 10,
    kCFCharacterSetPunctuation          = 11,
    kCFCharacterSetCapitalizedLetter    = 13,
    kCFCharacterSetSymbol               = 14,
    kCFCharacterSetNewline              = 15,
    kCFCharacterSetIllegal              = 12
};

CF_EXPORT CFTypeID CFCharacterSetGetTypeID(void);
/* A constant set (borrowed); NULL for an unknown selector. */
CF_EXPORT CFCharacterSetRef CFCharacterSetGetPredefined(CFCharacterSetPredefinedSet theSetIdentifier);
CF_EXPORT CFCharacterSetRef CFCharacterSetCreateWithCharactersInString(CFAllocatorRef alloc, CFStringRef theString);
/* The range counts code points from its location: CFRangeMake(0x30, 10) covers 0x30 to 0x39, the
   digits 0 to 9. As with the other Create calls here, the caller releases the result. */
CF_EXPORT CFCharacterSetRef CFCharacterSetCreateWithCharactersInRange(CFAllocatorRef alloc, CFRange theRange);
CF_EXPORT CFMutableCharacterSetRef CFCharacterSetCreateMutable(CFAllocatorRef alloc);
CF_EXPORT CFCharacterSetRef CFCharacterSetCreateInvertedSet(CFAllocatorRef alloc, CFCharacterSetRef theSet);
/* UniChar is one 16-bit UTF-16 unit, so a character above U+FFFF does not fit: U+1F600 would
   arrive as the halves 0xD83D and 0xDE00. Such characters need the UTF32Char form below. */
CF_EXPORT Boolean CFCharacterSetIsCharacterMember(CFCharacterSetRef theSet, UniChar theChar);
CF_EXPORT Boolean CFCharacterSetIsLongCharacterMember(CFCharacterSetRef theSet, UTF32Char theChar);
CF_EXPORT void CFCharacterSetAddCharactersInString(CFMutableCharacterSetRef theSet, CFStringRef theString);
CF_EXPORT void CFCharacterSetAddCharactersInRange(CFMutableCharacterSetRef theSet, CFRange theRange);

CF_EXTERN_C_END

#endif /* COREFOUNDATION_CFCHARACTERSET_H */
