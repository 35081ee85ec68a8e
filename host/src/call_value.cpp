// host::Value: ownership of the host references that string and object values hold.
// Strings are locked and unlocked through the string entries of the strings file, found in
// the entry table, so the core does not depend on the string layout.

#include <atomic>
#include <cfloat>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "host/Class.h"
#include "host/Entries.h"
#include "host/Object.h"
#include "host/Value.h"

namespace host {
namespace {

using StringOperation = void (*)(HostString *);

// The entry is looked up once it is registered and kept in found (every Value copy uses it).
void stringOperation(const char *entry, std::atomic<StringOperation> &found, HostString *string) {
  if (string == nullptr) return;
  // Relaxed ordering is enough: only the pointer itself is shared, and a thread that misses
  // another's store just repeats the look-up.
  StringOperation operation = found.load(std::memory_order_relaxed);
  if (operation == nullptr) {
    operation = reinterpret_cast<StringOperation>(registeredEntry(entry));
    // A null result is stored too, but null also means "not looked up yet", so the next call asks
    // the table again.
    found.store(operation, std::memory_order_relaxed);
  }
  if (operation != nullptr) operation(string);
}

std::atomic<StringOperation> gLockString{nullptr};
std::atomic<StringOperation> gUnlockString{nullptr};

void lockHeldString(HostString *string) { stringOperation("REALLockString", gLockString, string); }
void unlockHeldString(HostString *string) { stringOperation("REALUnlockString", gUnlockString, string); }

struct KindName {
  Kind kind;
  const char *name;
};

// Searched by kind, so the order of the rows is free; a kind without a row is named "?" by
// kindName.
constexpr KindName kKindNames[] = {
    {Kind::Nil,       "Nil"},
    {Kind::Integer,   "Integer"},
    {Kind::Int64,     "Int64"},
    {Kind::Boolean,   "Boolean"},
    {Kind::Double,    "Double"},
    {Kind::Single,    "Single"},
    {Kind::Color,     "Color"},
    {Kind::String,    "String"},
    {Kind::Object,    "Object"},
    {Kind::Reference, "Reference"},
};

// Being noreturn, it can end the default branch of a value-returning switch without a return
// statement.
[[noreturn]] void wrongKind(const Value &value, const char *wanted) {
  throw std::logic_error(std::string("value is ") + value.describe() + ", not " + wanted);
}

// A real cut toward zero, as a whole number of Int; a real that has none in Int's range
// (NaN among them) is refused, not converted (which C++ leaves undefined).
template <class Int>
Int wholeOf(const Value &value, double real, const char *target) {
  const double low = static_cast<double>(std::numeric_limits<Int>::min());  // -2^31 or -2^63, exact
  const double cut = std::trunc(real);
  // The upper bound is -low, exclusive, because the largest Int64 is not exact as a double and
  // would round up to 2^63. Testing the cut value accepts 2147483647.9 as Integer 2147483647 and
  // refuses 2147483648.0. NaN fails both comparisons, so the negated test catches it.
  if (!(cut >= low && cut < -low)) throw std::range_error(value.describe() + " is out of range for " + target);
  return static_cast<Int>(cut);
}

}  // namespace

const char *kindName(Kind kind) {
  for (const KindName &entry : kKindNames) {
    if (entry.kind == kind) return entry.name;
  }
  return "?";
}

// The bits are copied first, then a string or object gets a lock of its own, so that each of the
// two destructors gives back one reference. A Reference copies just the address.
Value::Value(const Value &other) : kind_(other.kind_), data_(other.data_), typeHint_(other.typeHint_) {
  if (kind_ == Kind::String) lockHeldString(data_.str);
  if (kind_ == Kind::Object) lockObject(data_.obj);
}

// The reference changes owner without a lock or unlock. The source must become Nil, or its
// destructor would release the same reference again.
Value::Value(Value &&other) noexcept
    : kind_(other.kind_), data_(other.data_), typeHint_(std::move(other.typeHint_)) {
  other.kind_ = Kind::Nil;
  other.data_ = {};
}

// The parameter is already a copy or a moved value, so swapping is all that remains; the old
// contents leave in other and are released when it is destroyed. Assigning a value to itself works
// because the copy holds its own lock.
Value &Value::operator=(Value other) noexcept {
  std::swap(kind_, other.kind_);
  std::swap(data_, other.data_);
  std::swap(typeHint_, other.typeHint_);
  return *this;
}

Value::~Value() { clear(); }

// Ending as Nil makes a second call harmless. The type hint is kept, and a Reference leaves its
// variable alone.
void Value::clear() noexcept {
  if (kind_ == Kind::String) unlockHeldString(data_.str);
  if (kind_ == Kind::Object) unlockObject(data_.obj);
  kind_ = Kind::Nil;
  data_ = {};
}

// The hint changes no conversion; describe() shows it, as in "nil as string".
Value Value::nil(std::string typeHint) {
  Value v;
  v.typeHint_ = std::move(typeHint);
  return v;
}

Value Value::integer(std::int32_t value) {
  Value v;
  v.kind_ = Kind::Integer;
  v.data_.i32 = value;
  return v;
}

Value Value::int64(std::int64_t value) {
  Value v;
  v.kind_ = Kind::Int64;
  v.data_.i64 = value;
  return v;
}

Value Value::boolean(bool value) {
  Value v;
  v.kind_ = Kind::Boolean;
  v.data_.b = value;
  return v;
}

Value Value::real(double value) {
  Value v;
  v.kind_ = Kind::Double;
  v.data_.f64 = value;
  return v;
}

Value Value::single(float value) {
  Value v;
  v.kind_ = Kind::Single;
  v.data_.f32 = value;
  return v;
}

Value Value::color(std::uint32_t rgb) {
  Value v;
  v.kind_ = Kind::Color;
  v.data_.rgb = rgb;
  return v;
}

// A null handle becomes Nil, which stringHandle() turns back into null. Without Retain the
// caller's own reference passes to the Value, and clear() unlocks it once in either case.
Value Value::string(HostString *string, Ownership ownership) {
  Value v;
  if (string == nullptr) return nil("string");
  if (ownership == Ownership::Retain) lockHeldString(string);
  v.kind_ = Kind::String;
  v.data_.str = string;
  return v;
}

Value Value::object(HostObject *object, Ownership ownership) {
  Value v;
  if (object == nullptr) return v;
  if (ownership == Ownership::Retain) lockObject(object);
  v.kind_ = Kind::Object;
  v.data_.obj = object;
  return v;
}

// Only the address is held, with no lock: the variable must outlive this Value and its copies.
Value Value::reference(Value &variable) {
  Value v;
  v.kind_ = Kind::Reference;
  v.data_.ref = &variable;
  return v;
}

std::int32_t Value::asInteger() const {
  switch (kind_) {
    case Kind::Integer: return data_.i32;
    // Unlike the reals below, this is not range-checked: the low 32 bits are kept, so 4294967297
    // gives 1.
    case Kind::Int64: return static_cast<std::int32_t>(data_.i64);
    case Kind::Color: return static_cast<std::int32_t>(data_.rgb);
    case Kind::Boolean: return data_.b ? 1 : 0;
    case Kind::Double: return wholeOf<std::int32_t>(*this, data_.f64, "an Integer");
    case Kind::Single: return wholeOf<std::int32_t>(*this, data_.f32, "an Integer");
    default: wrongKind(*this, "a number");
  }
}

std::int64_t Value::asInt64() const {
  switch (kind_) {
    case Kind::Int64: return data_.i64;
    case Kind::Double: return wholeOf<std::int64_t>(*this, data_.f64, "an Int64");
    case Kind::Single: return wholeOf<std::int64_t>(*this, data_.f32, "an Int64");
    default: return asInteger();
  }
}

// Nothing is converted here: even Integer 1 is refused.
bool Value::asBoolean() const {
  if (kind_ != Kind::Boolean) wrongKind(*this, "a Boolean");
  return data_.b;
}

double Value::asDouble() const {
  switch (kind_) {
    case Kind::Double: return data_.f64;
    case Kind::Single: return data_.f32;
    // Above 2^53 not every whole number has a double, so 9007199254740993 becomes
    // 9007199254740992.
    case Kind::Int64: return static_cast<double>(data_.i64);
    default: return asInteger();
  }
}

float Value::asSingle() const {
  if (kind_ == Kind::Single) return data_.f32;
  double real = asDouble();
  // Infinities and NaN have a float form and pass through; a finite 1e39 has none and throws.
  if (std::isfinite(real) && std::fabs(real) > FLT_MAX) throw std::range_error(describe() + " is out of range for a Single");
  return static_cast<float>(real);
}

// The bits survive the trip through the signed form: Color 4294967295 becomes -1 and then
// 4294967295 again. A Double above 2147483647 throws in asInteger().
std::uint32_t Value::asColor() const { return static_cast<std::uint32_t>(asInteger()); }

// The handle is lent: the Value keeps its reference, so a caller that needs the string for longer
// must lock it or use releaseString().
HostString *Value::stringHandle() const {
  if (kind_ == Kind::Nil) return nullptr;
  if (kind_ != Kind::String) wrongKind(*this, "a String");
  return data_.str;
}

HostObject *Value::objectHandle() const {
  if (kind_ == Kind::Nil) return nullptr;
  if (kind_ != Kind::Object) wrongKind(*this, "an object");
  return data_.obj;
}

Value &Value::referenced() const {
  if (kind_ != Kind::Reference) wrongKind(*this, "a reference");
  return *data_.ref;
}

// The reference goes to the caller, who must unlock it; becoming Nil without an unlock keeps the
// destructor from doing so. A wrong kind throws before anything is changed.
HostString *Value::releaseString() {
  HostString *string = stringHandle();
  kind_ = Kind::Nil;
  data_ = {};
  return string;
}

HostObject *Value::releaseObject() {
  HostObject *object = objectHandle();
  kind_ = Kind::Nil;
  data_ = {};
  return object;
}

// Used in the error texts above. Reals get six decimals (0.5 gives "Double 0.500000"), and a
// reference describes its variable, as in "byref Integer 5".
std::string Value::describe() const {
  switch (kind_) {
    case Kind::Nil: return typeHint_.empty() ? "nil" : "nil as " + typeHint_;
    case Kind::Integer: return "Integer " + std::to_string(data_.i32);
    case Kind::Int64: return "Int64 " + std::to_string(data_.i64);
    case Kind::Boolean: return data_.b ? "Boolean true" : "Boolean false";
    case Kind::Double: return "Double " + std::to_string(data_.f64);
    case Kind::Single: return "Single " + std::to_string(data_.f32);
    case Kind::Color: return "Color " + std::to_string(data_.rgb);
    case Kind::String: return "String";
    case Kind::Object: return classOf(data_.obj).name() + " object";
    case Kind::Reference: return "byref " + data_.ref->describe();
  }
  return "?";
}

}  // namespace host
