/*
** CFBundle.h: bundles, folders that hold code and resources. A bundle here knows its URL and
** reads nothing from disk; the main bundle is the folder of the running program.
*/
#ifndef COREFOUNDATION_CFBUNDLE_H
#define COREFOUNDATION_CFBUNDLE_H

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFString.h>
#include <CoreFoundation/CFURL.h>

CF_EXTERN_C_BEGIN

typedef struct __CFBundle *CFBundleRef;

CF_EXPORT CFTypeID CFBundleGetTypeID(void);
/* Borrowed; lives as long as the process. */
CF_EXPORT CFBundleRef CFBundleGetMainBundle(void);
/* A new bundle for the folder at bundleURL, owned by the caller; NULL for NULL. */
CF_EXPORT CFBundleRef CFBundleCreate(CFAllocatorRef allocator, CFURLRef bundleURL);
CF_EXPORT CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle);
/* Borrowed; NULL when the bundle has none. */
CF_EXPORT CFStringRef CFBundleGetIdentifier(CFBundleRef bundle);
CF_EXPORT CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle);

CF_EXTERN_C_END

#endif /* COREFOUNDATION_CFBUNDLE_H */
