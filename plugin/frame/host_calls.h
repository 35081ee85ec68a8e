/*
** host_calls.h: the wrappers through which the plug-in reaches the host.
**
** Each wrapper calls one host entry, found by name through the resolver the host handed to
** REALPluginMain. The entry's address is cached on first success; while the host does not have
** it, every call asks the resolver again and the wrapper returns the fallback documented below
** (nil, null, false or 0) without calling anything.
**
** Ownership: objects, strings, Variants, arrays and MemoryBlocks handed out carry one
** reference for the caller, which the caller unlocks or hands on. Handles passed in stay the
** caller's.
*/
#ifndef FRAME_HOST_CALLS_H
#define FRAME_HOST_CALLS_H

#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>

#include "frame/plugin_types.h"

/* File system records of the Core Services File Manager, used only through pointers here. */
struct FSSpec;
struct FSRef;
struct HFSUniStr255;

/* The host's resolver: entry name in, entry address or null out. */
typedef void *(*REALResolver)(const char *entryName);

/* A class reference as the host hands it out for a class name. */
struct REALclassRefStruct {};
typedef REALclassRefStruct *REALclassRef;

/* Frame globals, set once by REALPluginMain. */
extern REALResolver gResolver;       /* null until REALPluginMain ran */
extern double rbversion_rbversion;   /* host version; 0.0 when the host does not tell */

/* The raw address of a host entry through gResolver, uncached; null without a resolver. */
void *REALResolveEntry(const char *entryName);

/* The entry `entryName` as a function of type F, kept in `cache`: resolved while the cache is
** empty, so an entry the host lacks is asked for again on the next call. */
template <typename F>
F REALCachedEntry(F &cache, const char *entryName) {
  if (cache == nullptr) cache = reinterpret_cast<F>(REALResolveEntry(entryName));
  return cache;
}

/* Registration (returns nothing that is used). */
void REALRegisterModule(REALmoduleDefinition *module);   /* "PluginRegisterModule" */
void REALRegisterClass(REALclassDefinition *classDef);   /* "PluginRegisterClass" */

/* Objects. */
REALobject REALnewInstance(const char *className);       /* "PluginNewInstance"; nil */
void REALLockObject(REALobject object);                   /* "REALLockObject" */
void REALUnlockObject(REALobject object);                 /* "REALUnlockObject" */
void REALLockString(REALstring string);                   /* "REALLockString" */
void REALUnlockString(REALstring string);                 /* "REALUnlockString" */
REALclassRef REALGetClassRef(const char *className);      /* "pluginObjectType"; nil */
bool REALObjectIsA(REALobject object, REALclassRef classRef); /* "RuntimeObjectIsa"; false */

/* Methods found by declaration; the result is only called with the declared signature. */
REALproc REALLoadObjectMethod(REALobject object, const char *declaration); /* null */
REALproc REALLoadFrameworkMethod(const char *declaration);  /* "REALLoadGlobalMethod"(0, …); null */

/* Raises a host exception object; the host keeps its own reference. */
void REALRaiseException(REALobject exception);            /* "RuntimeRaiseException" */

/* Properties by name. True when the property was read or written; outputs are untouched
** otherwise. A string read carries one reference for the caller. */
bool REALGetPropValueInt32(REALobject object, const char *name, std::int32_t *value);
bool REALGetPropValueInt64(REALobject object, const char *name, std::int64_t *value);
bool REALGetPropValueSingle(REALobject object, const char *name, float *value);
bool REALGetPropValueDouble(REALobject object, const char *name, double *value);
bool REALGetPropValueString(REALobject object, const char *name, REALstring *value);
bool REALSetPropValueInt32(REALobject object, const char *name, std::int32_t value);
bool REALSetPropValueString(REALobject object, const char *name, REALstring value);

/* Strings. originalREALBuildString makes a new string of the bytes, with the host's default
** encoding; callers tag it (bridge/text.h REALBuildUnicodeString does both). */
REALstring originalREALBuildString(const void *bytes, std::int32_t length);  /* nil */
void REALSetStringEncoding(REALstring string, std::uint32_t encoding);
std::uint32_t REALGetStringEncoding(REALstring string);                      /* 0 */
REALstring REALConvertString(REALstring string, std::uint32_t encoding);     /* new; nil */
/* A new CFString of the string's text, which the caller releases; null. */
CFStringRef REALGetStringCFString(REALstring string, bool flag);
CFStringRef REALCopyStringCFString(REALstring string);   /* flag 0 */

/* Variants: a new Variant holding the value; nil. */
REALobject REALNewVariantString(REALstring value);
REALobject REALNewVariantInteger(std::int32_t value);
REALobject REALNewVariantInt64(std::int64_t value);
REALobject REALNewVariantDouble(double value);
REALobject REALNewVariantBoolean(bool value);

/* MemoryBlocks. */
REALmemoryBlock REALNewMemoryBlockOriginal(std::int32_t size);    /* "newMemoryBlock"; nil */
void *REALMemoryBlockGetPtr(REALmemoryBlock block);               /* null */
std::int32_t REALMemoryBlockGetSize(REALmemoryBlock block);       /* 0 */
/* True when the host lets us read MemoryBlocks (it has both entries above). */
bool REALMemoryBlockReadable();

/* Arrays. An upper bound of -1 makes an empty array. */
REALarray REALCreateArray(REALArrayType type, std::int32_t upperBound);  /* nil */
std::int32_t REALGetArrayUBound(REALarray array);                        /* 0 */

/* FolderItems. */
REALfolderItem REALFolderItemFromFSSpec(const FSSpec *spec);                      /* nil */
bool REALFSSpecFromFolderItem(FSSpec *spec, REALfolderItem folder);               /* false */
bool REALFSRefFromFolderItem(REALfolderItem folder, FSRef *ref, HFSUniStr255 *name); /* false */
REALfolderItem REALFolderItemFromParentFSRef(const FSRef *parent, const HFSUniStr255 *name); /* nil */

#endif /* FRAME_HOST_CALLS_H */
