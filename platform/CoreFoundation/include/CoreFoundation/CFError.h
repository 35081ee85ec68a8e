/*
** CFError.h: errors as a domain, a code and a dictionary of further information.
*/
#ifndef COREFOUNDATION_CFERROR_H
#define COREFOUNDATION_CFERROR_H

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFString.h>

CF_EXTERN_C_BEGIN

typedef struct __CFError *CFErrorRef;
typedef CFStringRef CFErrorDomain;

CF_EXPORT const CFErrorDomain kCFErrorDomainPOSIX;     /* "NSPOSIXErrorDomain" */
CF_EXPORT const CFErrorDomain kCFErrorDomainOSStatus;  /* "NSOSStatusErrorDomain" */
CF_EXPORT const CFErrorDomain kCFErrorDomainMach;      /* "NSMachErrorDomain" */
CF_EXPORT const CFErrorDomain kCFErrorDomainCocoa;     /* "NSCocoaErrorDomain" */

CF_EXPORT const CFStringRef kCFErrorLocalizedDescriptionKey;   /* "NSLocalizedDescription" */
CF_EXPORT const CFStringRef kCFErrorDescriptionKey;            /* "NSDescription" */
CF_EXPORT const CFStringRef kCFErrorUnderlyingErrorKey;        /* "NSUnderlyingError" */

CF_EXPORT CFTypeID CFErrorGetTypeID(void);
/* A new error owned by the caller; NULL when domain is NULL. userInfo may be NULL. */
CF_EXPORT CFErrorRef CFErrorCreate(CFAllocatorRef allocator, CFErrorDomain domain, CFIndex code, CFDictionaryRef userInfo);
/* Borrowed. */
CF_EXPORT CFErrorDomain CFErrorGetDomain(CFErrorRef err);
CF_EXPORT CFIndex CFErrorGetCode(CFErrorRef err);
/* New references owned by the caller (an empty dictionary when there is no information). */
CF_EXPORT CFDictionaryRef CFErrorCopyUserInfo(CFErrorRef err);
CF_EXPORT CFStringRef CFErrorCopyDescription(CFErrorRef err);

CF_EXTERN_C_END

#endif /* COREFOUNDATION_CFERROR_H */
