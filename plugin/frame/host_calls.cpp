/*
** host_calls.cpp: one wrapper per host entry. Each keeps the entry's address in a static of
** its own; while that is null the entry is asked for again on every call, so an entry the host
** offers later is still found.
*/
#include "frame/host_calls.h"

void *REALResolveEntry(const char *entryName) {
  return gResolver != nullptr ? gResolver(entryName) : nullptr;
}

/* ---- Registration ---- */

void REALRegisterModule(REALmoduleDefinition *module) {
  static void (*entry)(REALmoduleDefinition *);
  if (auto f = REALCachedEntry(entry, "PluginRegisterModule")) f(module);
}

void REALRegisterClass(REALclassDefinition *classDef) {
  static void (*entry)(REALclassDefinition *);
  if (auto f = REALCachedEntry(entry, "PluginRegisterClass")) f(classDef);
}

/* ---- Objects ---- */

REALobject REALnewInstance(const char *className) {
  static REALobject (*entry)(const char *);
  if (auto f = REALCachedEntry(entry, "PluginNewInstance")) return f(className);
  return nullptr;
}

void REALLockObject(REALobject object) {
  static void (*entry)(REALobject);
  if (auto f = REALCachedEntry(entry, "REALLockObject")) f(object);
}

void REALUnlockObject(REALobject object) {
  static void (*entry)(REALobject);
  if (auto f = REALCachedEntry(entry, "REALUnlockObject")) f(object);
}

void REALLockString(REALstring string) {
  static void (*entry)(REALstring);
  if (auto f = REALCachedEntry(entry, "REALLockString")) f(string);
}

void REALUnlockString(REALstring string) {
  static void (*entry)(REALstring);
  if (auto f = REALCachedEntry(entry, "REALUnlockString")) f(string);
}

REALclassRef REALGetClassRef(const char *className) {
  static REALclassRef (*entry)(const char *);
  if (auto f = REALCachedEntry(entry, "pluginObjectType")) return f(className);
  return nullptr;
}

bool REALObjectIsA(REALobject object, REALclassRef classRef) {
  static bool (*entry)(REALobject, REALclassRef);
  if (auto f = REALCachedEntry(entry, "RuntimeObjectIsa")) return f(object, classRef);
  return false;
}

REALproc REALLoadObjectMethod(REALobject object, const char *declaration) {
  static REALproc (*entry)(REALobject, const char *);
  if (auto f = REALCachedEntry(entry, "REALLoadObjectMethod")) return f(object, declaration);
  return nullptr;
}

REALproc REALLoadFrameworkMethod(const char *declaration) {
  static REALproc (*entry)(REALobject, const char *);
  if (auto f = REALCachedEntry(entry, "REALLoadGlobalMethod")) return f(nullptr, declaration);
  return nullptr;
}

void REALRaiseException(REALobject exception) {
  static void (*entry)(REALobject);
  if (auto f = REALCachedEntry(entry, "RuntimeRaiseException")) f(exception);
}

/* ---- Properties ---- */

namespace {

template <typename T>
bool GetProp(bool (*&cache)(REALobject, const char *, T *), const char *entryName,
             REALobject object, const char *name, T *value) {
  if (auto f = REALCachedEntry(cache, entryName)) return f(object, name, value);
  return false;
}

template <typename T>
bool SetProp(bool (*&cache)(REALobject, const char *, T), const char *entryName,
             REALobject object, const char *name, T value) {
  if (auto f = REALCachedEntry(cache, entryName)) return f(object, name, value);
  return false;
}

}  // namespace

bool REALGetPropValueInt32(REALobject object, const char *name, std::int32_t *value) {
  static bool (*entry)(REALobject, const char *, std::int32_t *);
  return GetProp(entry, "REALGetPropValueInt", object, name, value);
}

bool REALGetPropValueInt64(REALobject object, const char *name, std::int64_t *value) {
  static bool (*entry)(REALobject, const char *, std::int64_t *);
  return GetProp(entry, "REALGetPropValueInt64", object, name, value);
}

bool REALGetPropValueSingle(REALobject object, const char *name, float *value) {
  static bool (*entry)(REALobject, const char *, float *);
  return GetProp(entry, "REALGetPropValueSingle", object, name, value);
}

bool REALGetPropValueDouble(REALobject object, const char *name, double *value) {
  static bool (*entry)(REALobject, const char *, double *);
  return GetProp(entry, "REALGetPropValueDouble", object, name, value);
}

bool REALGetPropValueString(REALobject object, const char *name, REALstring *value) {
  static bool (*entry)(REALobject, const char *, REALstring *);
  return GetProp(entry, "REALGetPropValueString", object, name, value);
}

bool REALSetPropValueInt32(REALobject object, const char *name, std::int32_t value) {
  static bool (*entry)(REALobject, const char *, std::int32_t);
  return SetProp(entry, "REALSetPropValueInt", object, name, value);
}

bool REALSetPropValueString(REALobject object, const char *name, REALstring value) {
  static bool (*entry)(REALobject, const char *, REALstring);
  return SetProp(entry, "REALSetPropValueString", object, name, value);
}

/* ---- Strings ---- */

REALstring originalREALBuildString(const void *bytes, std::int32_t length) {
  static REALstring (*entry)(const void *, std::int32_t);
  if (auto f = REALCachedEntry(entry, "REALBuildString")) return f(bytes, length);
  return nullptr;
}

void REALSetStringEncoding(REALstring string, std::uint32_t encoding) {
  static void (*entry)(REALstring, std::uint32_t);
  if (auto f = REALCachedEntry(entry, "REALSetStringEncoding")) f(string, encoding);
}

std::uint32_t REALGetStringEncoding(REALstring string) {
  static std::uint32_t (*entry)(REALstring);
  if (auto f = REALCachedEntry(entry, "REALGetStringEncoding")) return f(string);
  return 0;
}

REALstring REALConvertString(REALstring string, std::uint32_t encoding) {
  static REALstring (*entry)(REALstring, std::uint32_t);
  if (auto f = REALCachedEntry(entry, "REALConvertString")) return f(string, encoding);
  return nullptr;
}

CFStringRef REALGetStringCFString(REALstring string, bool flag) {
  static CFStringRef (*entry)(REALstring, bool);
  if (auto f = REALCachedEntry(entry, "REALGetStringCFString")) return f(string, flag);
  return nullptr;
}

CFStringRef REALCopyStringCFString(REALstring string) {
  return REALGetStringCFString(string, false);
}

/* ---- Variants ---- */

REALobject REALNewVariantString(REALstring value) {
  static REALobject (*entry)(REALstring);
  if (auto f = REALCachedEntry(entry, "StringToVariant")) return f(value);
  return nullptr;
}

REALobject REALNewVariantInteger(std::int32_t value) {
  static REALobject (*entry)(std::int32_t);
  if (auto f = REALCachedEntry(entry, "Int32ToVariant")) return f(value);
  return nullptr;
}

REALobject REALNewVariantInt64(std::int64_t value) {
  static REALobject (*entry)(std::int64_t);
  if (auto f = REALCachedEntry(entry, "Int64ToVariant")) return f(value);
  return nullptr;
}

REALobject REALNewVariantDouble(double value) {
  static REALobject (*entry)(double);
  if (auto f = REALCachedEntry(entry, "DoubleToVariant")) return f(value);
  return nullptr;
}

REALobject REALNewVariantBoolean(bool value) {
  static REALobject (*entry)(bool);
  if (auto f = REALCachedEntry(entry, "BooleanToVariant")) return f(value);
  return nullptr;
}

/* ---- MemoryBlocks ---- */

REALmemoryBlock REALNewMemoryBlockOriginal(std::int32_t size) {
  static REALmemoryBlock (*entry)(std::int32_t);
  if (auto f = REALCachedEntry(entry, "newMemoryBlock")) return f(size);
  return nullptr;
}

static void *(*gMemoryBlockGetPtr)(REALmemoryBlock);
static std::int32_t (*gMemoryBlockGetSize)(REALmemoryBlock);

void *REALMemoryBlockGetPtr(REALmemoryBlock block) {
  if (auto f = REALCachedEntry(gMemoryBlockGetPtr, "memoryBlockGetPtr")) return f(block);
  return nullptr;
}

std::int32_t REALMemoryBlockGetSize(REALmemoryBlock block) {
  if (auto f = REALCachedEntry(gMemoryBlockGetSize, "memoryBlockGetSize")) return f(block);
  return 0;
}

bool REALMemoryBlockReadable() {
  return REALCachedEntry(gMemoryBlockGetPtr, "memoryBlockGetPtr") != nullptr &&
         REALCachedEntry(gMemoryBlockGetSize, "memoryBlockGetSize") != nullptr;
}

/* ---- Arrays ---- */

REALarray REALCreateArray(REALArrayType type, std::int32_t upperBound) {
  static REALarray (*entry)(REALArrayType, std::int32_t);
  if (auto f = REALCachedEntry(entry, "RuntimeArrayCreateSingleDimBoundedArray")) return f(type, upperBound);
  return nullptr;
}

std::int32_t REALGetArrayUBound(REALarray array) {
  static std::int32_t (*entry)(REALarray);
  if (auto f = REALCachedEntry(entry, "RuntimeUBound")) return f(array);
  return 0;
}

/* ---- FolderItems ---- */

REALfolderItem REALFolderItemFromFSSpec(const FSSpec *spec) {
  static REALfolderItem (*entry)(const FSSpec *);
  if (auto f = REALCachedEntry(entry, "FolderItemFromFSSpec")) return f(spec);
  return nullptr;
}

bool REALFSSpecFromFolderItem(FSSpec *spec, REALfolderItem folder) {
  static bool (*entry)(FSSpec *, REALfolderItem);
  if (auto f = REALCachedEntry(entry, "REALFSSpecFromFolderItem")) return f(spec, folder);
  return false;
}

bool REALFSRefFromFolderItem(REALfolderItem folder, FSRef *ref, HFSUniStr255 *name) {
  static bool (*entry)(REALfolderItem, FSRef *, HFSUniStr255 *);
  if (auto f = REALCachedEntry(entry, "REALFSRefFromFolderItem")) return f(folder, ref, name);
  return false;
}

REALfolderItem REALFolderItemFromParentFSRef(const FSRef *parent, const HFSUniStr255 *name) {
  static REALfolderItem (*entry)(const FSRef *, const HFSUniStr255 *);
  if (auto f = REALCachedEntry(entry, "REALFolderItemFromParentFSRef")) return f(parent, name);
  return nullptr;
}
