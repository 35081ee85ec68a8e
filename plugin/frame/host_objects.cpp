/*
** host_objects.cpp: object kinds, exceptions, MemoryBlocks, scratch memory and arrays, on top
** of the host call wrappers.
**
** Array elements are reached through procedures the host hands out per array. Each element
** operation caches where its procedures come from: the host's entry, or, once the host has
** been found without it, the built-in procedure that reads or writes the element storage
** (a pointer at byte offset 8 of the array, element 0 first) directly.
*/
#include "frame/host_objects.h"

#include <cstdio>
#include <iterator>
#include <cstdlib>
#include <cstring>

/* ---- Object kinds ---- */

namespace {

/*
** The class references the host gave for class names since it loaded the plug-in: a class
** the host knows keeps its reference while the host runs, so each name is asked for once;
** a name the host did not know yet is asked for again (a sibling plug-in may register it
** later). Emptied when the host loads the plug-in (ForgetHostClasses).
*/
struct KnownClass {
  char         name[32];
  REALclassRef classRef;
};
KnownClass gKnownClasses[24];
std::size_t gKnownClassCount = 0;

REALclassRef ClassRefOf(const char *className) {
  for (std::size_t i = 0; i < gKnownClassCount; ++i)
    if (std::strcmp(gKnownClasses[i].name, className) == 0) return gKnownClasses[i].classRef;
  REALclassRef classRef = REALGetClassRef(className);
  if (classRef == nullptr || gKnownClassCount == std::size(gKnownClasses) ||
      std::strlen(className) >= sizeof gKnownClasses[0].name)
    return classRef;
  KnownClass &known = gKnownClasses[gKnownClassCount++];
  std::strcpy(known.name, className);
  known.classRef = classRef;
  return classRef;
}

}  // namespace

unsigned gHostClassesLoad = 0;

void ForgetHostClasses() {
  gKnownClassCount = 0;
  ++gHostClassesLoad;
}

unsigned HostClassesLoad() { return gHostClassesLoad; }

bool REALObjectIsA(REALobject object, const char *className) {
  if (object == nullptr) return false;
  REALclassRef classRef = ClassRefOf(className);
  return classRef != nullptr && REALObjectIsA(object, classRef);
}

bool IsFolderItem(REALobject object) {
  return object != nullptr &&
         REALLoadObjectMethod(object, "TrueItem(Index as integer) as Folderitem") != nullptr;
}

bool IsMemoryBlock(REALobject object) {
  return object != nullptr && REALLoadObjectMethod(object, "Constructor(bytes as Integer)") != nullptr;
}

/* ---- Exceptions ---- */

void RaiseException(const char *className, const char *message) {
  REALstring text = nullptr;
  if (message != nullptr && message[0] != '\0') {
    text = originalREALBuildString(message, static_cast<std::int32_t>(std::strlen(message)));
    if (text != nullptr) REALSetStringEncoding(text, 0x0600);
  }
  REALobject exception = REALnewInstance(className);
  if (exception == nullptr) exception = REALnewInstance("RuntimeException");
  if (exception != nullptr) {
    REALSetPropValueString(exception, "Message", text);
    REALRaiseException(exception);
    REALUnlockObject(exception);
  }
  if (text != nullptr) REALUnlockString(text);
}

/* ---- MemoryBlocks ---- */

static const std::int32_t kMemoryBlockLimit = 0x7FFFFFF;   /* 2^27 - 1 bytes */

static void RaiseOutOfMemory(std::int32_t length) {
  char message[200] = {0};
  std::snprintf(message, sizeof message, "Failed to allocate a memoryblock with %lld bytes in size.",
                static_cast<long long>(length));
  RaiseException("OutOfMemoryException", message);
}

REALmemoryBlock REALBuildMemoryblock(const void *bytes, std::int32_t length) {
  if (bytes == nullptr || length <= 0) return nullptr;
  REALmemoryBlock block = length <= kMemoryBlockLimit ? REALNewMemoryBlockOriginal(length) : nullptr;
  if (block == nullptr) {
    RaiseOutOfMemory(length);
    return nullptr;
  }
  void *data = REALMemoryBlockGetPtr(block);
  if (data == nullptr) {       /* a block without storage is of no use to the caller */
    REALUnlockObject(block);
    return nullptr;
  }
  std::memcpy(data, bytes, static_cast<std::size_t>(length));
  return block;
}

/* ---- Scratch memory ---- */

void *AllocateClearMemory(std::int64_t size) {
  if (size < 1 || size > 0x7FFFFFFF) return nullptr;
  return std::calloc(1, static_cast<std::size_t>(size));
}

void ClearMemory(void *buffer, std::int64_t length) {
  if (buffer != nullptr && length > 0) std::memset(buffer, 0, static_cast<std::size_t>(length));
}

void FreeMemoryNow(void *buffer) { std::free(buffer); }

/* ---- Arrays ---- */

REALarrayObject REALCreateArrayObject(std::int32_t upperBound) {
  return static_cast<REALarrayObject>(REALCreateArray(kTypeObject, upperBound));
}

REALarrayDictionary REALCreateArrayDictionary(std::int32_t upperBound) {
  return static_cast<REALarrayDictionary>(REALCreateArray(kTypeObject, upperBound));
}

namespace {

template <typename R> using Reader = R (*)(REALarray array, std::int32_t index);
template <typename R> using ReaderSource = Reader<R> (*)(REALarray array);
using Writer = void (*)(REALarray array, REALobject value, std::int32_t index);
using WriterSource = Writer (*)(REALarray array);
using Inserter = void (*)(REALarray array, std::int32_t index, REALobject value);
using InserterSource = Inserter (*)(REALarray array);

/* Element index of the array's storage, as T. */
template <typename T>
T &Element(REALarray array, std::int32_t index) {
  T *storage = *reinterpret_cast<T **>(reinterpret_cast<char *>(array) + 8);
  return storage[index];
}

/* The source cached in `source`: the host's entry `entryName`, else builtIn. */
template <typename Source>
Source CachedSource(Source &source, const char *entryName, Source builtIn) {
  if (source == nullptr) {
    source = reinterpret_cast<Source>(REALResolveEntry(entryName));
    if (source == nullptr) source = builtIn;
  }
  return source;
}

/* Reads one element through the reader the cached source gives for the array. A nil array
** has no elements: nothing is read and the output stays as it was. */
template <typename R, typename Out>
void ReadElement(ReaderSource<R> &source, ReaderSource<R> builtIn, REALarray array,
                 std::int32_t index, Out *value) {
  if (array == nullptr) return;
  Reader<R> reader = CachedSource(source, "RuntimeArrayDirectGetGetProc", builtIn)(array);
  if (reader != nullptr && value != nullptr) *value = static_cast<Out>(reader(array, index));
}

}  // namespace

/* Built-in readers: objects and strings come locked for the caller. */
static REALobject GetArrayValueProcObject(REALarray array, std::int32_t index) {
  REALobject value = Element<REALobject>(array, index);
  if (value != nullptr) REALLockObject(value);
  return value;
}
static REALstring GetArrayValueProcString(REALarray array, std::int32_t index) {
  REALstring value = Element<REALstring>(array, index);
  if (value != nullptr) REALLockString(value);
  return value;
}
static std::int32_t GetArrayValueProcInt32(REALarray array, std::int32_t index) {
  return Element<std::int32_t>(array, index);
}
static std::int32_t GetArrayValueProcInt8(REALarray array, std::int32_t index) {
  return Element<std::int8_t>(array, index);
}
static double GetArrayValueProcDouble(REALarray array, std::int32_t index) {
  return Element<double>(array, index);
}
static float GetArrayValueProcFloat(REALarray array, std::int32_t index) {
  return Element<float>(array, index);
}
static std::int64_t GetArrayValueProcInt64(REALarray array, std::int32_t index) {
  return Element<std::int64_t>(array, index);
}

/* Built-in selectors: the built-in procedure whatever the array. */
static Reader<REALobject> MyRuntimeArrayDirectGetGetProcObject(REALarray) { return GetArrayValueProcObject; }
static Reader<REALstring> MyRuntimeArrayDirectGetGetProcString(REALarray) { return GetArrayValueProcString; }
static Reader<std::int32_t> MyRuntimeArrayDirectGetGetProcInt32(REALarray) { return GetArrayValueProcInt32; }
static Reader<std::int32_t> MyRuntimeArrayDirectGetGetProcInt8(REALarray) { return GetArrayValueProcInt8; }
static Reader<double> MyRuntimeArrayDirectGetGetProcDouble(REALarray) { return GetArrayValueProcDouble; }
static Reader<float> MyRuntimeArrayDirectGetGetProcFloat(REALarray) { return GetArrayValueProcFloat; }
static Reader<std::int64_t> MyRuntimeArrayDirectGetGetProcInt64(REALarray) { return GetArrayValueProcInt64; }

void REALGetArrayValueObject(REALarrayObject array, std::int32_t index, REALobject *value) {
  static ReaderSource<REALobject> source;
  ReadElement(source, MyRuntimeArrayDirectGetGetProcObject, array, index, value);
}
void REALGetArrayValueString(REALarrayString array, std::int32_t index, REALstring *value) {
  static ReaderSource<REALstring> source;
  ReadElement(source, MyRuntimeArrayDirectGetGetProcString, array, index, value);
}
void REALGetArrayValueInt32(REALarrayInteger array, std::int32_t index, std::int32_t *value) {
  static ReaderSource<std::int32_t> source;
  ReadElement(source, MyRuntimeArrayDirectGetGetProcInt32, array, index, value);
}
void REALGetArrayValueUInt8(REALarrayBoolean array, std::int32_t index, std::uint8_t *value) {
  static ReaderSource<std::int32_t> source;
  ReadElement(source, MyRuntimeArrayDirectGetGetProcInt8, array, index, value);
}
void REALGetArrayValueDouble(REALarrayDouble array, std::int32_t index, double *value) {
  static ReaderSource<double> source;
  ReadElement(source, MyRuntimeArrayDirectGetGetProcDouble, array, index, value);
}
void REALGetArrayValueSingle(REALarraySingle array, std::int32_t index, float *value) {
  static ReaderSource<float> source;
  ReadElement(source, MyRuntimeArrayDirectGetGetProcFloat, array, index, value);
}
void REALGetArrayValueInt64(REALarrayInt64 array, std::int32_t index, std::int64_t *value) {
  static ReaderSource<std::int64_t> source;
  ReadElement(source, MyRuntimeArrayDirectGetGetProcInt64, array, index, value);
}

void REALGetArrayValue(REALarrayObject a, std::int32_t i, REALobject *v) { REALGetArrayValueObject(a, i, v); }
void REALGetArrayValue(REALarrayDictionary a, std::int32_t i, REALobject *v) { REALGetArrayValueObject(a, i, v); }
void REALGetArrayValue(REALarrayString a, std::int32_t i, REALstring *v) { REALGetArrayValueString(a, i, v); }
void REALGetArrayValue(REALarrayInteger a, std::int32_t i, std::int32_t *v) { REALGetArrayValueInt32(a, i, v); }
void REALGetArrayValue(REALarrayBoolean a, std::int32_t i, std::uint8_t *v) { REALGetArrayValueUInt8(a, i, v); }
void REALGetArrayValue(REALarrayDouble a, std::int32_t i, double *v) { REALGetArrayValueDouble(a, i, v); }
void REALGetArrayValue(REALarraySingle a, std::int32_t i, float *v) { REALGetArrayValueSingle(a, i, v); }
void REALGetArrayValue(REALarrayInt64 a, std::int32_t i, std::int64_t *v) { REALGetArrayValueInt64(a, i, v); }

/* Built-in writer: the new value is locked before the old one is unlocked, so storing the
** element already at index keeps it alive. */
static void SetArrayValueProcObject(REALarray array, REALobject value, std::int32_t index) {
  REALobject old = Element<REALobject>(array, index);
  if (value != nullptr) REALLockObject(value);
  if (old != nullptr) REALUnlockObject(old);
  Element<REALobject>(array, index) = value;
}
static Writer MyRuntimeArrayDirectGetSetProcObject(REALarray) { return SetArrayValueProcObject; }

void REALSetArrayValueObject(REALarrayObject array, std::int32_t index, REALobject value) {
  static WriterSource source;
  if (array == nullptr) return;
  Writer writer = CachedSource(source, "RuntimeArrayDirectGetSetProc",
                               static_cast<WriterSource>(MyRuntimeArrayDirectGetSetProcObject))(array);
  if (writer != nullptr) writer(array, value, index);
}

void REALSetArrayValue(REALarrayObject array, std::int32_t index, REALobject value) {
  REALSetArrayValueObject(array, index, value);
}

bool REALInsertArrayValueObject(REALarrayObject array, std::int32_t index, REALobject value) {
  static InserterSource source;
  if (array == nullptr) return false;
  if (REALCachedEntry(source, "RuntimeArrayDirectGetInsertProc") == nullptr) return false;
  Inserter inserter = source(array);
  if (inserter == nullptr) return false;
  const std::int32_t before = REALGetArrayUBound(array);
  inserter(array, index, value);   /* gives no word of its own when it finds no room */
  return REALGetArrayUBound(array) == before + 1;
}

bool REALInsertArrayValue(REALarrayObject array, std::int32_t index, REALobject value) {
  return REALInsertArrayValueObject(array, index, value);
}

bool REALAppendArrayValue(REALarrayObject array, REALobject value) {
  if (array == nullptr) return false;
  return REALInsertArrayValueObject(array, REALGetArrayUBound(array) + 1, value);
}

REALstring REALGetArrayString(REALarrayString array, std::int32_t index) {
  static REALstring (*entry)(REALarrayString, std::int32_t);
  if (auto f = REALCachedEntry(entry, "RuntimeDirectReadStringArray")) return f(array, index);
  return nullptr;
}
