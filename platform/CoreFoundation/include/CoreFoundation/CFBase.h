/*
** CFBase.h: the object model every Core Foundation value shares.
**
** Every value is a reference-counted object with a type identifier. A call whose name holds
** Create or Copy hands out a reference that belongs to the caller, who gives it up with
** CFRelease; a Get call hands out a borrowed reference that stays valid only as long as the
** object it came from. Constant objects (CFSTR strings, kCFNull, the two Booleans) are never
** freed: retaining and releasing them changes nothing.
**
** Passing NULL where an object is required (CFRetain, CFRelease, CFGetTypeID, CFEqual, ...)
** is a programming error: as on the real platform it stops the process, here with a message
** on standard error naming the call.
*/
#ifndef COREFOUNDATION_CFBASE_H
#define COREFOUNDATION_CFBASE_H

#include <MacTypes.h>
#include <TargetConditionals.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define CF_EXTERN_C_BEGIN extern "C" {
#define CF_EXTERN_C_END   }
#else
#define CF_EXTERN_C_BEGIN
#define CF_EXTERN_C_END
#endif

#define CF_EXPORT extern __attribute__((visibility("default")))
#define CF_INLINE static __inline__ __attribute__((always_inline))
/*
** typedef CF_ENUM(type, name) { ... }: in C++ an enumeration type of its own over type, so an
** integer becomes one only by an explicit conversion, as with the platform's headers; in C
** the integer type. CF_ENUM(type) { ... }: constants of no named type, over type in C++.
** CF_OPTIONS (bit sets) is the integer type in both.
*/
#define CF_ENUM_PICK_(first, second, form, ...) form
#define CF_ENUM(...) CF_ENUM_PICK_(__VA_ARGS__, CF_NAMED_ENUM_, CF_UNNAMED_ENUM_, )(__VA_ARGS__)
#ifdef __cplusplus
#define CF_NAMED_ENUM_(type, name) type name##Underlying; enum name : type
#define CF_UNNAMED_ENUM_(type) enum : type
#else
#define CF_NAMED_ENUM_(type, name) type name; enum
#define CF_UNNAMED_ENUM_(type) enum
#endif
#define CF_OPTIONS(type, name) type name; enum
/* A function parameter that the callee uses only until it returns (the Apply functions'
** appliers); clang checks it, other compilers take it as nothing. */
#if defined(__has_attribute)
#if __has_attribute(noescape)
#define CF_NOESCAPE __attribute__((noescape))
#endif
#endif
#ifndef CF_NOESCAPE
#define CF_NOESCAPE
#endif
#define CF_RETURNS_RETAINED
#define CF_RETURNS_NOT_RETAINED
#define CF_CONSUMED
#define CF_FORMAT_FUNCTION(f, a)

CF_EXTERN_C_BEGIN

typedef unsigned long CFTypeID;
typedef unsigned long CFOptionFlags;
typedef unsigned long CFHashCode;
typedef signed long   CFIndex;

typedef const void *CFTypeRef;

typedef const struct __CFString *CFStringRef;
typedef struct __CFString       *CFMutableStringRef;
typedef CFTypeRef                CFPropertyListRef;

typedef const struct __CFAllocator *CFAllocatorRef;
typedef const struct __CFNull      *CFNullRef;

typedef CF_ENUM(CFIndex, CFComparisonResult) {
    kCFCompareLessThan    = -1,
    kCFCompareEqualTo     = 0,
    kCFCompareGreaterThan = 1
};

typedef CFComparisonResult (*CFComparatorFunction)(const void *val1, const void *val2, void *context);

enum { kCFNotFound = -1 };

typedef struct CFRange {
    CFIndex location;
    CFIndex length;
} CFRange;

CF_INLINE CFRange CFRangeMake(CFIndex loc, CFIndex len) {
    CFRange range;
    range.location = loc;
    range.length = len;
    return range;
}

/* ---- Allocators. Every allocator here takes its memory from the C library's heap;
** kCFAllocatorNull allocates nothing and frees nothing (for bytes a caller keeps owning). */
CF_EXPORT const CFAllocatorRef kCFAllocatorDefault;        /* NULL: the current default */
CF_EXPORT const CFAllocatorRef kCFAllocatorSystemDefault;
CF_EXPORT const CFAllocatorRef kCFAllocatorMalloc;
CF_EXPORT const CFAllocatorRef kCFAllocatorMallocZone;
CF_EXPORT const CFAllocatorRef kCFAllocatorNull;
CF_EXPORT const CFAllocatorRef kCFAllocatorUseContext;

CF_EXPORT CFTypeID       CFAllocatorGetTypeID(void);
CF_EXPORT CFAllocatorRef CFAllocatorGetDefault(void);
/* Memory of size bytes, or NULL (size 0 or kCFAllocatorNull); free it with CFAllocatorDeallocate. */
CF_EXPORT void *CFAllocatorAllocate(CFAllocatorRef allocator, CFIndex size, CFOptionFlags hint);
CF_EXPORT void *CFAllocatorReallocate(CFAllocatorRef allocator, void *ptr, CFIndex newsize, CFOptionFlags hint);
CF_EXPORT void  CFAllocatorDeallocate(CFAllocatorRef allocator, void *ptr);

/* ---- The null object: the one value that stands for "nothing" inside collections. */
CF_EXPORT const CFNullRef kCFNull;
CF_EXPORT CFTypeID CFNullGetTypeID(void);

/* ---- Operations on every object. */
CF_EXPORT CFTypeID CFGetTypeID(CFTypeRef cf);
/* A new string naming the type ("CFString"), owned by the caller; NULL for an unknown id. */
CF_EXPORT CFStringRef CFCopyTypeIDDescription(CFTypeID type_id);
/* Adds one reference and returns cf. */
CF_EXPORT CFTypeRef CFRetain(CFTypeRef cf);
/* Gives up one reference; the last one frees the object and what it owns. */
CF_EXPORT void CFRelease(CFTypeRef cf);
/* The current number of references; constant objects report a very large number. */
CF_EXPORT CFIndex CFGetRetainCount(CFTypeRef cf);
/* True when both are the same object, or of the same type and equal by that type's rule
** (numbers compare by value across number types). */
CF_EXPORT Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2);
/* Equal objects have equal hashes. */
CF_EXPORT CFHashCode CFHash(CFTypeRef cf);
/* A new string describing cf for people (strings describe themselves), owned by the caller. */
CF_EXPORT CFStringRef CFCopyDescription(CFTypeRef cf);
CF_EXPORT CFAllocatorRef CFGetAllocator(CFTypeRef cf);
/* Writes the description of cf (or "(null)") to standard error. */
CF_EXPORT void CFShow(CFTypeRef obj);

CF_EXPORT const double kCFCoreFoundationVersionNumber;

CF_EXTERN_C_END

#endif /* COREFOUNDATION_CFBASE_H */
