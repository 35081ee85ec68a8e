/*
** CFRuntime.h: the object runtime, open to the other stand-in frameworks so that their
** objects (keychains, items, colours, ...) are Core Foundation objects too: CFRetain,
** CFRelease, CFGetTypeID, CFEqual, CFHash and CFCopyDescription work on them.
**
** A type registers once with a CFRuntimeTypeInfo and gets a type identifier. Its objects are
** made by CFRuntimeCreateInstance: a runtime header of sizeof(CFRuntimeBase) bytes followed
** by the type's own bytes. A type usually declares its object as a struct whose first member
** is a CFRuntimeBase:
**
**     struct __SecKeychain { CFRuntimeBase base; char *path; ... };
**     k = (struct __SecKeychain *)CFRuntimeCreateInstance(NULL, id,
**             sizeof(struct __SecKeychain) - sizeof(CFRuntimeBase));
**
** The runtime zero-fills the type's bytes, keeps the reference count (atomic: objects may be
** retained and released from several threads) and, when the last reference goes, calls the
** type's finalize callback and frees the memory.
*/
#ifndef COREFOUNDATION_CFRUNTIME_H
#define COREFOUNDATION_CFRUNTIME_H

#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

/* The runtime's header at the start of every object; its contents are private. */
typedef struct CFRuntimeBase {
    uintptr_t _cfprivate[4];
} CFRuntimeBase;

enum { _kCFRuntimeNotATypeID = 0 };

typedef struct CFRuntimeTypeInfo {
    CFIndex version;                                /* 0 */
    const char *className;                          /* e.g. "SecKeychain"; kept, not copied */
    /* Releases what the object owns; the runtime frees the object itself. May be NULL. */
    void (*finalize)(CFTypeRef cf);
    /* Called only for two distinct objects of this type. NULL: equal only to itself. */
    Boolean (*equal)(CFTypeRef cf1, CFTypeRef cf2);
    /* Must agree with equal. NULL: the object's address. */
    CFHashCode (*hash)(CFTypeRef cf);
    /* A new string for people. NULL: "<className 0x...>". */
    CFStringRef (*copyDescription)(CFTypeRef cf);
} CFRuntimeTypeInfo;

/* Registers a type and returns its identifier, or _kCFRuntimeNotATypeID when the table is
** full or info is unusable. info (and its className) must stay valid for the process. */
CF_EXPORT CFTypeID CFRuntimeRegisterType(const CFRuntimeTypeInfo *info);
/* The registration of typeID, or NULL. */
CF_EXPORT const CFRuntimeTypeInfo *CFRuntimeGetTypeInfo(CFTypeID typeID);
/* The class name of typeID ("CFString"), or NULL. */
CF_EXPORT const char *CFRuntimeGetClassName(CFTypeID typeID);

/* A new object of typeID with one reference, owned by the caller; extraBytes zero bytes
** follow the header. NULL for an unknown type, a negative size, memory exhausted, or a
** failure injected through CFTestControl.h. */
CF_EXPORT CFTypeRef CFRuntimeCreateInstance(CFAllocatorRef allocator, CFTypeID typeID, CFIndex extraBytes);
/* The first of the object's own bytes. */
CF_EXPORT void *CFRuntimeGetExtraBytes(CFTypeRef cf);

/* Makes cf a constant: from now on retain and release change nothing, it is never freed,
** and it no longer counts as a live object. For constants made once per process. */
CF_EXPORT void CFRuntimeMakeImmortal(CFTypeRef cf);
CF_EXPORT Boolean CFRuntimeIsImmortal(CFTypeRef cf);

CF_EXTERN_C_END

#endif /* COREFOUNDATION_CFRUNTIME_H */
