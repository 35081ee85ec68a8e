/*
** CFAttributedString.h: a string with one dictionary of attributes over its whole length.
*/
#ifndef COREFOUNDATION_CFATTRIBUTEDSTRING_H
#define COREFOUNDATION_CFATTRIBUTEDSTRING_H

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFString.h>

CF_EXTERN_C_BEGIN

typedef const struct __CFAttributedString *CFAttributedStringRef;
typedef struct __CFAttributedString       *CFMutableAttributedStringRef;

CF_EXPORT CFTypeID CFAttributedStringGetTypeID(void);
/* A new attributed string keeping copies of str and attributes (NULL: none). */
CF_EXPORT CFAttributedStringRef CFAttributedStringCreate(CFAllocatorRef alloc, CFStringRef str, CFDictionaryRef attributes);
CF_EXPORT CFAttributedStringRef CFAttributedStringCreateCopy(CFAllocatorRef alloc, CFAttributedStringRef aStr);
/* Borrowed. */
CF_EXPORT CFStringRef CFAttributedStringGetString(CFAttributedStringRef aStr);
CF_EXPORT CFIndex CFAttributedStringGetLength(CFAttributedStringRef aStr);
/* The attributes at loc (borrowed, never NULL); *effectiveRange (if not NULL) gets the whole string. */
CF_EXPORT CFDictionaryRef CFAttributedStringGetAttributes(CFAttributedStringRef aStr, CFIndex loc, CFRange *effectiveRange);

CF_EXTERN_C_END

#endif /* COREFOUNDATION_CFATTRIBUTEDSTRING_H */
