/*
** CFBag.h: unordered collections that count how often each distinct value was added.
*/
#ifndef COREFOUNDATION_CFBAG_H
#define COREFOUNDATION_CFBAG_H

#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

typedef const void *(*CFBagRetainCallBack)(CFAllocatorRef allocator, const void *value);
typedef void (*CFBagReleaseCallBack)(CFAllocatorRef allocator, const void *value);
typedef CFStringRef (*CFBagCopyDescriptionCallBack)(const void *value);
typedef Boolean (*CFBagEqualCallBack)(const void *value1, const void *value2);
typedef CFHashCode (*CFBagHashCallBack)(const void *value);

typedef struct CFBagCallBacks {
    CFIndex                      version;   /* 0 */
    CFBagRetainCallBack          retain;
    CFBagReleaseCallBack         release;
    CFBagCopyDescriptionCallBack copyDescription;
    CFBagEqualCallBack           equal;
    CFBagHashCallBack            hash;
} CFBagCallBacks;

CF_EXPORT const CFBagCallBacks kCFTypeBagCallBacks;
CF_EXPORT const CFBagCallBacks kCFCopyStringBagCallBacks;

typedef void (*CFBagApplierFunction)(const void *value, void *context);

typedef const struct __CFBag *CFBagRef;
typedef struct __CFBag       *CFMutableBagRef;

CF_EXPORT CFTypeID CFBagGetTypeID(void);
CF_EXPORT CFBagRef CFBagCreate(CFAllocatorRef allocator, const void **values, CFIndex numValues, const CFBagCallBacks *callBacks);
/* capacity: the most values (a bag counts each occurrence), 0 for no limit; going beyond it
** stops the process. */
CF_EXPORT CFMutableBagRef CFBagCreateMutable(CFAllocatorRef allocator, CFIndex capacity, const CFBagCallBacks *callBacks);
/* Every occurrence counts. */
CF_EXPORT CFIndex CFBagGetCount(CFBagRef theBag);
CF_EXPORT CFIndex CFBagGetCountOfValue(CFBagRef theBag, const void *value);
CF_EXPORT Boolean CFBagContainsValue(CFBagRef theBag, const void *value);
/* Applies once per occurrence. */
CF_EXPORT void CFBagApplyFunction(CFBagRef theBag, CFBagApplierFunction CF_NOESCAPE applier, void *context);
CF_EXPORT void CFBagAddValue(CFMutableBagRef theBag, const void *value);
/* Removes one occurrence. */
CF_EXPORT void CFBagRemoveValue(CFMutableBagRef theBag, const void *value);
CF_EXPORT void CFBagRemoveAllValues(CFMutableBagRef theBag);

CF_EXTERN_C_END

#endif /* COREFOUNDATION_CFBAG_H */
