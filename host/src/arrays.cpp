// Host arrays: one host class per element kind, the element storage behind the object's third
// word, the typed element procedures, and the array entries the plug-in resolves.
//
// Ownership: the storage holds one reference to each non-nil object or string element. Readers
// hand out a reference of the caller's own; writers and inserters lock what they store and
// writers unlock what they replace; the destructor unlocks whatever is left.

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <new>

#include "host/Array.h"
#include "host/Class.h"
#include "host/Declaration.h"
#include "host/Entries.h"
#include "host/String.h"

namespace host {
namespace {

struct ArrayData {
  ArrayKind kind;
  std::int32_t count;
  std::int32_t capacity;  // elements the storage has room for
};

ArrayData *arrayData(HostObject *array) { return instanceData<ArrayData>(array); }

// How each kind is stored and passed. Booleans are stored in one byte and read back widened
// to 32 bits, as callers of a boolean reader expect a full register.
template <ArrayKind K> struct Traits;
template <> struct Traits<ArrayKind::Integer> { using Stored = std::int32_t;  using In = std::int32_t;  using Out = std::int32_t; };
template <> struct Traits<ArrayKind::Single>  { using Stored = float;         using In = float;         using Out = float; };
template <> struct Traits<ArrayKind::Double>  { using Stored = double;        using In = double;        using Out = double; };
template <> struct Traits<ArrayKind::Object>  { using Stored = HostObject *;  using In = HostObject *;  using Out = HostObject *; };
template <> struct Traits<ArrayKind::String>  { using Stored = HostString *;  using In = HostString *;  using Out = HostString *; };
template <> struct Traits<ArrayKind::Boolean> { using Stored = std::uint8_t;  using In = bool;          using Out = std::int32_t; };
template <> struct Traits<ArrayKind::Int64>   { using Stored = std::int64_t;  using In = std::int64_t;  using Out = std::int64_t; };

template <class T> void retain(T) {}
template <class T> void release(T) {}
void retain(HostObject *object) { lockObject(object); }
void release(HostObject *object) { unlockObject(object); }
void retain(HostString *string) { lockString(string); }
void release(HostString *string) { unlockString(string); }

template <class T>
T *storage(HostObject *array) {
  return static_cast<T *>(array->classWord);
}

struct KindInfo;
const KindInfo *kindInfo(ArrayKind kind);
const KindInfo *kindOf(const HostObject *object);

template <ArrayKind K>
bool holds(HostObject *array, std::int32_t index) {
  const KindInfo *info = kindOf(array);
  return info != nullptr && kindInfo(K) == info && index >= 0 && index < arrayData(array)->count;
}

// Room for at least `count` elements; false when memory runs out or the size is absurd.
bool reserve(HostObject *array, std::int32_t count, std::size_t width) {
  ArrayData *data = arrayData(array);
  if (count <= data->capacity) return true;
  std::int64_t capacity = std::max<std::int64_t>({count, std::int64_t{data->capacity} * 2, 4});
  if (capacity * static_cast<std::int64_t>(width) > 0x7FFFFFFF) return false;
  void *grown = std::realloc(array->classWord, static_cast<std::size_t>(capacity) * width);
  if (grown == nullptr) return false;
  std::memset(static_cast<char *>(grown) + data->capacity * width, 0,
              static_cast<std::size_t>(capacity - data->capacity) * width);
  array->classWord = grown;
  data->capacity = static_cast<std::int32_t>(capacity);
  return true;
}

// The element procedures, one instantiation per kind.

template <ArrayKind K>
typename Traits<K>::Out readProc(HostObject *array, std::int32_t index) {
  using Stored = typename Traits<K>::Stored;
  if (!holds<K>(array, index)) return typename Traits<K>::Out{};
  Stored value = storage<Stored>(array)[index];
  if (value) retain(value);
  return static_cast<typename Traits<K>::Out>(value);
}

template <ArrayKind K>
void writeProc(HostObject *array, typename Traits<K>::In value, std::int32_t index) {
  using Stored = typename Traits<K>::Stored;
  if (!holds<K>(array, index)) return;
  Stored &slot = storage<Stored>(array)[index];
  Stored old = slot;
  auto stored = static_cast<Stored>(value);
  if (stored) retain(stored);
  slot = stored;
  if (old) release(old);
}

template <ArrayKind K>
void insertProc(HostObject *array, std::int32_t index, typename Traits<K>::In value) {
  using Stored = typename Traits<K>::Stored;
  if (kindOf(array) != kindInfo(K) || index < 0 || index > arrayData(array)->count) return;
  if (!reserve(array, arrayData(array)->count + 1, sizeof(Stored))) return;
  Stored *elements = storage<Stored>(array);
  std::memmove(elements + index + 1, elements + index, (arrayData(array)->count - index) * sizeof(Stored));
  auto stored = static_cast<Stored>(value);
  if (stored) retain(stored);
  elements[index] = stored;
  ++arrayData(array)->count;
}

template <ArrayKind K>
void releaseElements(HostObject *array) {
  using Stored = typename Traits<K>::Stored;
  for (std::int32_t i = 0; i < arrayData(array)->count; ++i) {
    Stored &slot = storage<Stored>(array)[i];
    if (slot) release(slot);
    slot = Stored{};
  }
}

void destroyArray(HostObject *array);

struct KindInfo {
  ArrayKind kind;
  const char *className;
  const char *elementType;
  std::size_t width;
  void *reader;
  void *writer;
  void *inserter;
  void (*releaseAll)(HostObject *);
};

template <ArrayKind K>
KindInfo kindRow(const char *className, const char *elementType) {
  return {K, className, elementType, sizeof(typename Traits<K>::Stored),
          reinterpret_cast<void *>(&readProc<K>), reinterpret_cast<void *>(&writeProc<K>),
          reinterpret_cast<void *>(&insertProc<K>), &releaseElements<K>};
}

const KindInfo kKinds[] = {
    kindRow<ArrayKind::Integer>("Integer()", "Integer"),
    kindRow<ArrayKind::Single>( "Single()",  "Single"),
    kindRow<ArrayKind::Double>( "Double()",  "Double"),
    kindRow<ArrayKind::Object>( "Object()",  "Object"),
    kindRow<ArrayKind::String>( "String()",  "String"),
    kindRow<ArrayKind::Boolean>("Boolean()", "Boolean"),
    kindRow<ArrayKind::Int64>(  "Int64()",   "Int64"),
};

const KindInfo *kindInfo(ArrayKind kind) {
  for (const KindInfo &info : kKinds) {
    if (info.kind == kind) return &info;
  }
  return nullptr;
}

const KindInfo *kindOf(const HostObject *object) {
  if (object == nullptr || !classOf(object).isArray()) return nullptr;
  return kindInfo(arrayData(const_cast<HostObject *>(object))->kind);
}

const KindInfo *kindForCode(std::int32_t code) {
  for (const KindInfo &info : kKinds) {
    if (static_cast<std::int32_t>(info.kind) == code) return &info;
  }
  return nullptr;
}

void destroyArray(HostObject *array) {
  if (const KindInfo *info = kindOf(array)) info->releaseAll(array);
  std::free(array->classWord);
  array->classWord = nullptr;
}

template <std::size_t Row>
ClassSpec arrayClass() {
  ClassSpec spec;
  spec.name = kKinds[Row].className;
  spec.dataSize = sizeof(ArrayData);
  spec.destructor = destroyArray;
  spec.isArray = true;
  spec.elementType = kKinds[Row].elementType;
  return spec;
}
HOST_CLASS(arrayClass<0>);
HOST_CLASS(arrayClass<1>);
HOST_CLASS(arrayClass<2>);
HOST_CLASS(arrayClass<3>);
HOST_CLASS(arrayClass<4>);
HOST_CLASS(arrayClass<5>);
HOST_CLASS(arrayClass<6>);
static_assert(sizeof kKinds / sizeof kKinds[0] == 7, "one class per kind");

HostObject *createArray(const KindInfo &info, std::int32_t upperBound) {
  if (upperBound < -1 || upperBound == INT32_MAX) return nullptr;
  const Class *arrayClass = findHostClass(info.className);
  HostObject *array = arrayClass != nullptr ? newObject(*arrayClass) : nullptr;
  if (array == nullptr) return nullptr;
  arrayData(array)->kind = info.kind;
  if (!reserve(array, upperBound + 1, info.width)) {
    unlockObject(array);
    return nullptr;
  }
  arrayData(array)->count = upperBound + 1;
  return array;
}

}  // namespace

HostObject *newArray(ArrayKind kind, std::int32_t upperBound) {
  const KindInfo *info = kindInfo(kind);
  return info != nullptr ? createArray(*info, upperBound) : nullptr;
}

ArrayKind arrayKindForElementType(std::string_view typeName) {
  for (const KindInfo &info : kKinds) {
    if (info.kind != ArrayKind::Object && equalsIgnoreCase(info.elementType, typeName)) return info.kind;
  }
  return ArrayKind::Object;
}

std::optional<ArrayKind> arrayKind(const HostObject *object) {
  const KindInfo *info = kindOf(object);
  return info != nullptr ? std::optional<ArrayKind>(info->kind) : std::nullopt;
}

std::int32_t arrayUBound(const HostObject *array) {
  return kindOf(array) != nullptr ? arrayData(const_cast<HostObject *>(array))->count - 1 : -1;
}

Value arrayElement(HostObject *array, std::int32_t index) {
  std::optional<ArrayKind> kind = arrayKind(array);
  if (!kind || index < 0 || index > arrayUBound(array)) return Value();
  switch (*kind) {
    case ArrayKind::Integer: return Value::integer(readProc<ArrayKind::Integer>(array, index));
    case ArrayKind::Single:  return Value::single(readProc<ArrayKind::Single>(array, index));
    case ArrayKind::Double:  return Value::real(readProc<ArrayKind::Double>(array, index));
    case ArrayKind::Object:  return Value::object(readProc<ArrayKind::Object>(array, index), Ownership::Adopt);
    case ArrayKind::String:  return Value::string(readProc<ArrayKind::String>(array, index), Ownership::Adopt);
    case ArrayKind::Boolean: return Value::boolean(readProc<ArrayKind::Boolean>(array, index) != 0);
    case ArrayKind::Int64:   return Value::int64(readProc<ArrayKind::Int64>(array, index));
  }
  return Value();
}

std::vector<Value> arrayElements(HostObject *array) {
  std::vector<Value> elements;
  for (std::int32_t i = 0; i <= arrayUBound(array); ++i) elements.push_back(arrayElement(array, i));
  return elements;
}

namespace {

// Calls the writer (insert false) or inserter of the array's kind with the value converted.
bool storeElement(HostObject *array, std::int32_t index, const Value &value, bool insert) {
  std::optional<ArrayKind> kind = arrayKind(array);
  if (!kind) return false;
  std::int32_t limit = arrayUBound(array) + (insert ? 1 : 0);
  if (index < 0 || index > limit) return false;
  auto put = [&](auto proc, auto converted) {
    if (insert) insertProc<decltype(proc)::value>(array, index, converted);
    else writeProc<decltype(proc)::value>(array, converted, index);
  };
  using std::integral_constant;
  switch (*kind) {
    case ArrayKind::Integer: put(integral_constant<ArrayKind, ArrayKind::Integer>{}, value.asInteger()); break;
    case ArrayKind::Single:  put(integral_constant<ArrayKind, ArrayKind::Single>{},  value.asSingle()); break;
    case ArrayKind::Double:  put(integral_constant<ArrayKind, ArrayKind::Double>{},  value.asDouble()); break;
    case ArrayKind::Object:  put(integral_constant<ArrayKind, ArrayKind::Object>{},  value.objectHandle()); break;
    case ArrayKind::String:  put(integral_constant<ArrayKind, ArrayKind::String>{},  value.stringHandle()); break;
    case ArrayKind::Boolean: put(integral_constant<ArrayKind, ArrayKind::Boolean>{}, value.asBoolean()); break;
    case ArrayKind::Int64:   put(integral_constant<ArrayKind, ArrayKind::Int64>{},   value.asInt64()); break;
  }
  return !insert || arrayUBound(array) == limit;
}

}  // namespace

bool setArrayElement(HostObject *array, std::int32_t index, const Value &value) {
  return storeElement(array, index, value, false);
}

bool insertArrayElement(HostObject *array, std::int32_t index, const Value &value) {
  return storeElement(array, index, value, true);
}

bool removeArrayElement(HostObject *array, std::int32_t index) {
  const KindInfo *info = kindOf(array);
  if (info == nullptr || index < 0 || index >= arrayData(array)->count) return false;
  if (info->kind == ArrayKind::Object) {
    if (HostObject *gone = storage<HostObject *>(array)[index]) release(gone);
  } else if (info->kind == ArrayKind::String) {
    if (HostString *gone = storage<HostString *>(array)[index]) release(gone);
  }
  char *elements = static_cast<char *>(array->classWord);
  std::int32_t after = arrayData(array)->count - index - 1;
  std::memmove(elements + index * info->width, elements + (index + 1) * info->width, after * info->width);
  std::memset(elements + (arrayData(array)->count - 1) * info->width, 0, info->width);
  --arrayData(array)->count;
  return true;
}

ObjectRef makeArray(ArrayKind kind, const std::vector<Value> &elements) {
  ObjectRef array(newArray(kind, static_cast<std::int32_t>(elements.size()) - 1), Ownership::Adopt);
  if (!array) throw std::bad_alloc();
  for (std::size_t i = 0; i < elements.size(); ++i) setArrayElement(array.get(), static_cast<std::int32_t>(i), elements[i]);
  return array;
}

Value arrayValue(ArrayKind kind, const std::vector<Value> &elements) {
  return Value::object(makeArray(kind, elements).release(), Ownership::Adopt);
}

namespace {

// Entries. Arrays passed in are borrowed; a new array carries one reference for the caller.

HostObject *entryCreateArray(std::int32_t typeCode, std::int32_t upperBound) {
  const KindInfo *info = kindForCode(typeCode);
  return info != nullptr ? createArray(*info, upperBound) : nullptr;
}

std::int32_t entryUBound(HostObject *array) { return arrayUBound(array); }

void *entryGetGetProc(HostObject *array) {
  const KindInfo *info = kindOf(array);
  return info != nullptr ? info->reader : nullptr;
}

void *entryGetSetProc(HostObject *array) {
  const KindInfo *info = kindOf(array);
  return info != nullptr ? info->writer : nullptr;
}

void *entryGetInsertProc(HostObject *array) {
  const KindInfo *info = kindOf(array);
  return info != nullptr ? info->inserter : nullptr;
}

HostString *entryReadStringArray(HostObject *array, std::int32_t index) {
  return readProc<ArrayKind::String>(array, index);
}

HOST_ENTRY("RuntimeArrayCreateSingleDimBoundedArray", entryCreateArray);
HOST_ENTRY("RuntimeUBound",                           entryUBound);
HOST_ENTRY("RuntimeArrayDirectGetGetProc",            entryGetGetProc);
HOST_ENTRY("RuntimeArrayDirectGetSetProc",            entryGetSetProc);
HOST_ENTRY("RuntimeArrayDirectGetInsertProc",         entryGetInsertProc);
HOST_ENTRY("RuntimeDirectReadStringArray",            entryReadStringArray);

}  // namespace
}  // namespace host
