// Variants: the host class "Variant" boxing plain values, the entries that box and read
// them, the global method VarType, and the host language's conversions between the types a
// Variant may hold. A boxed string keeps one reference of its own, released with the box.

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>

#include "host/Array.h"
#include "host/Class.h"
#include "host/Date.h"
#include "host/Entries.h"
#include "host/Host.h"
#include "host/String.h"
#include "host/Variant.h"

namespace host {
namespace {

struct VariantData {
  std::int32_t type;  // a kVarType… code of a plain value
  union {
    std::int32_t i32;
    std::int64_t i64;
    float f32;
    double f64;
    bool b;
    std::uint32_t rgb;
  } value;
  HostString *string;  // kVarTypeString: one reference
  // The string's keyHash, worked out the first time the box is a Dictionary key and kept,
  // with the encoding it was worked out under (a box is never changed; its string's bytes
  // never change, its encoding tag may); none is kept while hashed is false.
  std::size_t stringHash;
  std::uint32_t hashedEncoding;
  bool hashed;
};

VariantData &dataOf(HostObject *variant) { return *instanceData<VariantData>(variant); }

void destroyVariant(HostObject *variant) {
  unlockString(dataOf(variant).string);
  dataOf(variant).string = nullptr;
}

// ---- plain values and their type codes

struct KindCode {
  Kind kind;
  std::int32_t code;
};

constexpr KindCode kKindCodes[] = {
    {Kind::Nil,     kVarTypeNil},
    {Kind::Integer, kVarTypeInteger},
    {Kind::Int64,   kVarTypeInt64},
    {Kind::Single,  kVarTypeSingle},
    {Kind::Double,  kVarTypeDouble},
    {Kind::String,  kVarTypeString},
    {Kind::Boolean, kVarTypeBoolean},
    {Kind::Color,   kVarTypeColor},
};

struct ArrayCode {
  ArrayKind kind;
  std::int32_t code;
};

constexpr ArrayCode kArrayCodes[] = {
    {ArrayKind::Integer, kVarTypeInteger},
    {ArrayKind::Single,  kVarTypeSingle},
    {ArrayKind::Double,  kVarTypeDouble},
    {ArrayKind::Object,  kVarTypeObject},
    {ArrayKind::String,  kVarTypeString},
    {ArrayKind::Boolean, kVarTypeBoolean},
    {ArrayKind::Int64,   kVarTypeInt64},
};

const Class &variantClass() {
  static Host::ClassCache cache;
  Host *host = Host::current();
  const Class *found = host ? host->findClass("Variant", cache) : nullptr;
  return found ? *found : *findHostClass("Variant");
}

// The plain value a box holds (its string retained for the caller).
Value boxedValue(HostObject *variant) {
  const VariantData &d = dataOf(variant);
  switch (d.type) {
    case kVarTypeInteger: return Value::integer(d.value.i32);
    case kVarTypeInt64:   return Value::int64(d.value.i64);
    case kVarTypeSingle:  return Value::single(d.value.f32);
    case kVarTypeDouble:  return Value::real(d.value.f64);
    case kVarTypeBoolean: return Value::boolean(d.value.b);
    case kVarTypeColor:   return Value::color(d.value.rgb);
    case kVarTypeString:  return Value::string(d.string, Ownership::Retain);
    default:              return Value();
  }
}

void fillBox(VariantData &d, const Value &value) {
  d.type = variantType(value);
  switch (value.kind()) {
    case Kind::Integer: d.value.i32 = value.asInteger(); break;
    case Kind::Int64:   d.value.i64 = value.asInt64(); break;
    case Kind::Single:  d.value.f32 = value.asSingle(); break;
    case Kind::Double:  d.value.f64 = value.asDouble(); break;
    case Kind::Boolean: d.value.b = value.asBoolean(); break;
    case Kind::Color:   d.value.rgb = value.asColor(); break;
    case Kind::String:
      d.string = value.stringHandle();
      lockString(d.string);
      break;
    default: break;
  }
}

// ---- conversions of plain values

bool isIntegral(Kind kind) { return kind == Kind::Integer || kind == Kind::Int64 || kind == Kind::Color; }
bool isReal(Kind kind) { return kind == Kind::Single || kind == Kind::Double; }

// A real truncated toward zero, 0 for NaN, the nearest end for values out of range.
std::int64_t truncated(double real) {
  if (std::isnan(real)) return 0;
  if (real >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (real <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(real);
}

// The number a text starts with, as the host language's Val reads it: blanks, a sign, then
// decimal digits with a fraction and exponent, or &h hexadecimal; 0 when there is none.
struct ParsedNumber {
  bool integral;
  std::int64_t whole;
  double real;
};

ParsedNumber parseNumber(const std::string &text) {
  const char *start = text.c_str();
  while (*start == ' ' || *start == '\t') ++start;
  if ((start[0] == '&') && (start[1] == 'h' || start[1] == 'H')) {
    std::uint64_t hex = std::strtoull(start + 2, nullptr, 16);
    return {true, static_cast<std::int64_t>(hex), static_cast<double>(hex)};
  }
  char *end = nullptr;
  errno = 0;
  long long whole = std::strtoll(start, &end, 10);
  bool integral = end != start && *end != '.' && *end != 'e' && *end != 'E' && errno == 0;
  if (integral) return {true, whole, static_cast<double>(whole)};
  double real = std::strtod(start, &end);
  if (end == start) real = 0.0;
  return {false, truncated(real), real};
}

std::string textOf(const Value &value) { return std::string(stringBytes(value.stringHandle())); }

double dateSeconds(const Value &value) {
  std::optional<DateFields> fields = dateFields(value.objectHandle());
  return fields ? totalSeconds(*fields) : 0.0;
}

// The shortest decimal text that reads back as the same value.
template <class Real>
std::string realText(Real value, int maxDigits) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  char buffer[48];
  for (int digits = 1; digits <= maxDigits; ++digits) {
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, static_cast<double>(value));
    if (static_cast<Real>(std::strtod(buffer, nullptr)) == value) break;
  }
  return buffer;
}

std::string colorText(std::uint32_t rgb) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "&h00%06X", static_cast<unsigned>(rgb & 0xFFFFFF));
  return buffer;
}

// ---- keys

// Simple case folding for the scripts the host compares keys in: Latin, Greek and Cyrillic
// capitals become their small letters.
char32_t folded(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c == 0x178) return 0xFF;
  // Latin Extended-A pairs a capital with the small letter after it: capitals at even
  // points up to U+0137 and from U+014A to U+0177, at odd points in between and after.
  if (c >= 0x100 && c <= 0x17E && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149) {
    bool evenCapitals = c < 0x139 || (c >= 0x14A && c < 0x178);
    return (c % 2 == 0) == evenCapitals ? c + 1 : c;
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

std::u32string foldedText(const HostString *string) {
  std::string_view bytes = stringBytes(string);
  std::optional<std::u32string> text = decodeText(bytes, stringEncoding(string));
  if (!text || stringEncoding(string) == kEncodingUndeclared) text = std::u32string(bytes.begin(), bytes.end());
  for (char32_t &c : *text) c = folded(c);
  return *text;
}

std::u32string foldedText(const Value &string) { return foldedText(string.stringHandle()); }

// Whether the string's text is its bytes as they stand, each an ASCII character: an encoding
// that reads ASCII as itself (or none declared, whose bytes are taken as they are).
bool plainASCII(const HostString *string) {
  const std::uint32_t encoding = stringEncoding(string);
  if (encoding != kEncodingUTF8 && encoding != kEncodingASCII && encoding != kEncodingMacRoman &&
      encoding != kEncodingUndeclared)
    return false;
  for (char c : stringBytes(string)) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

char foldedASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// FNV-1a over the folded code points, whichever way they were reached.
constexpr std::size_t kHashBasis = 2166136261u, kHashPrime = 16777619u;
std::size_t hashStep(std::size_t hash, char32_t c) { return (hash ^ static_cast<std::size_t>(c)) * kHashPrime; }

std::size_t stringKeyHash(const HostString *string) {
  std::size_t hash = kHashBasis;
  if (plainASCII(string)) {
    for (char c : stringBytes(string)) hash = hashStep(hash, static_cast<char32_t>(foldedASCII(c)));
    return hash;
  }
  for (char32_t c : foldedText(string)) hash = hashStep(hash, c);
  return hash;
}

bool sameStringKey(const HostString *a, const HostString *b) {
  if (plainASCII(a) && plainASCII(b)) {
    std::string_view x = stringBytes(a), y = stringBytes(b);
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (foldedASCII(x[i]) != foldedASCII(y[i])) return false;
    }
    return true;
  }
  return foldedText(a) == foldedText(b);
}

// The string a Variant boxes, or null when it is no boxed string.
const HostString *boxedString(const HostObject *object) {
  if (object == nullptr || !isVariantObject(object)) return nullptr;
  const VariantData &d = dataOf(const_cast<HostObject *>(object));
  return d.type == kVarTypeString ? d.string : nullptr;
}

bool sameNumber(const Value &a, const Value &b) {
  if ((a.kind() == Kind::Integer || a.kind() == Kind::Int64) && (b.kind() == Kind::Integer || b.kind() == Kind::Int64))
    return a.asInt64() == b.asInt64();
  return a.asDouble() == b.asDouble();
}

bool isNumberKind(Kind kind) {
  return kind == Kind::Integer || kind == Kind::Int64 || kind == Kind::Single || kind == Kind::Double;
}

}  // namespace

// A box is an object of the class "Variant" itself; an object of another class without a
// superclass is none (a Date, a Dictionary, most objects asked about), without a walk up.
bool isVariantObject(const HostObject *object) {
  if (object == nullptr) return false;
  const Class &objectClass = classOf(object);
  const Class &variant = variantClass();
  if (&objectClass == &variant) return true;
  if (objectClass.superclassName().empty()) return false;
  return isInstanceOf(object, variant);
}

std::int32_t variantType(const HostObject *object) {
  if (object == nullptr) return kVarTypeNil;
  if (isVariantObject(object)) return dataOf(const_cast<HostObject *>(object)).type;
  if (std::optional<ArrayKind> kind = arrayKind(object)) {
    for (const ArrayCode &row : kArrayCodes)
      if (row.kind == *kind) return kVarTypeArray + row.code;
  }
  if (isDate(object)) return kVarTypeDate;
  return kVarTypeObject;
}

std::int32_t variantType(const Value &value) {
  if (value.kind() == Kind::Object) return variantType(value.objectHandle());
  for (const KindCode &row : kKindCodes)
    if (row.kind == value.kind()) return row.code;
  throw std::logic_error("a by-reference argument has no Variant type");
}

ObjectRef makeVariant(const Value &value) {
  if (value.kind() == Kind::Reference) throw std::logic_error("a by-reference argument cannot be a Variant");
  if (value.isNil()) return {};
  if (value.kind() == Kind::Object) return ObjectRef(value.objectHandle(), Ownership::Retain);
  ObjectRef box(newObject(variantClass()), Ownership::Adopt);
  if (!box) throw std::bad_alloc();
  fillBox(dataOf(box.get()), value);
  return box;
}

Value variantValue(const Value &value) { return Value::object(makeVariant(value).release(), Ownership::Adopt); }

Value unboxVariant(const Value &value) {
  if (value.kind() != Kind::Object || !isVariantObject(value.objectHandle())) return value;
  return boxedValue(value.objectHandle());
}

std::int64_t variantInt64(const Value &value) {
  Value plain = unboxVariant(value);
  Kind kind = plain.kind();
  if (isIntegral(kind)) return kind == Kind::Color ? std::int64_t{plain.asColor()} : plain.asInt64();
  if (isReal(kind)) return truncated(plain.asDouble());
  if (kind == Kind::Boolean) return plain.asBoolean() ? 1 : 0;
  if (kind == Kind::String) return parseNumber(textOf(plain)).whole;
  if (kind == Kind::Object) return truncated(dateSeconds(plain));
  return 0;
}

std::int32_t variantInt32(const Value &value) { return static_cast<std::int32_t>(variantInt64(value)); }

double variantDouble(const Value &value) {
  Value plain = unboxVariant(value);
  Kind kind = plain.kind();
  if (isReal(kind)) return plain.asDouble();
  if (kind == Kind::String) return parseNumber(textOf(plain)).real;
  if (kind == Kind::Object) return dateSeconds(plain);
  return static_cast<double>(variantInt64(plain));
}

float variantSingle(const Value &value) { return static_cast<float>(variantDouble(value)); }

bool variantBoolean(const Value &value) {
  Value plain = unboxVariant(value);
  if (plain.kind() == Kind::Boolean) return plain.asBoolean();
  if (plain.kind() == Kind::String) {
    std::u32string text = foldedText(plain);
    return text == U"true" || parseNumber(textOf(plain)).real != 0.0;
  }
  return variantDouble(plain) != 0.0;
}

Value variantString(const Value &value) {
  Value plain = unboxVariant(value);
  switch (plain.kind()) {
    case Kind::String:  return plain;
    case Kind::Integer:
    case Kind::Int64:   return stringValue(std::to_string(plain.asInt64()));
    case Kind::Double:  return stringValue(realText(plain.asDouble(), 17));
    case Kind::Single:  return stringValue(realText(plain.asSingle(), 9));
    case Kind::Boolean: return stringValue(plain.asBoolean() ? "True" : "False");
    case Kind::Color:   return stringValue(colorText(plain.asColor()));
    case Kind::Object: {
      std::optional<DateFields> fields = dateFields(plain.objectHandle());
      return fields ? stringValue(dateText(*fields)) : Value();
    }
    default: return Value();
  }
}

bool sameKey(const Value &a, const Value &b) {
  Value x = unboxVariant(a), y = unboxVariant(b);
  if (x.isNil() || y.isNil()) return x.isNil() && y.isNil();
  if (isNumberKind(x.kind()) && isNumberKind(y.kind())) return sameNumber(x, y);
  if (x.kind() != y.kind()) return false;
  switch (x.kind()) {
    case Kind::Boolean: return x.asBoolean() == y.asBoolean();
    case Kind::Color:   return x.asColor() == y.asColor();
    case Kind::String:  return sameStringKey(x.stringHandle(), y.stringHandle());
    case Kind::Object:  return x.objectHandle() == y.objectHandle();
    default:            return false;
  }
}

std::size_t keyHash(const Value &key) {
  Value x = unboxVariant(key);
  if (x.isNil()) return 0;
  // Numbers equal across their types compare as doubles: each hashes as its double value.
  if (isNumberKind(x.kind())) {
    double number = x.kind() == Kind::Integer || x.kind() == Kind::Int64 ? static_cast<double>(x.asInt64()) : x.asDouble();
    return std::hash<double>()(number == 0.0 ? 0.0 : number);   // -0 is 0
  }
  switch (x.kind()) {
    case Kind::Boolean: return x.asBoolean() ? 1 : 2;
    case Kind::Color:   return std::hash<std::uint32_t>()(x.asColor()) ^ 0x5bd1e995u;
    case Kind::String:  return stringKeyHash(x.stringHandle());
    case Kind::Object:  return std::hash<const void *>()(x.objectHandle());
    default:            return 3;
  }
}

std::size_t objectKeyHash(const HostObject *key) {
  if (const HostString *string = boxedString(key)) {
    VariantData &d = dataOf(const_cast<HostObject *>(key));
    const std::uint32_t encoding = stringEncoding(string);
    if (!d.hashed || d.hashedEncoding != encoding) {
      d.stringHash = stringKeyHash(string);
      d.hashedEncoding = encoding;
      d.hashed = true;
    }
    return d.stringHash;
  }
  return keyHash(Value::object(const_cast<HostObject *>(key), Ownership::Retain));
}

bool sameObjectKey(const HostObject *a, const HostObject *b) {
  const HostString *x = boxedString(a), *y = boxedString(b);
  if (x != nullptr && y != nullptr) return x == y || sameStringKey(x, y);
  return sameKey(Value::object(const_cast<HostObject *>(a), Ownership::Retain),
                 Value::object(const_cast<HostObject *>(b), Ownership::Retain));
}

namespace {

// ---- the class "Variant": its properties answer what the entries answer

Value self(HostObject *object) { return Value::object(object, Ownership::Retain); }

std::int32_t typeGetter(HostObject *object, std::uint32_t) { return variantType(object); }
std::int32_t int32Getter(HostObject *object, std::uint32_t) { return variantInt32(self(object)); }
std::int64_t int64Getter(HostObject *object, std::uint32_t) { return variantInt64(self(object)); }
float singleGetter(HostObject *object, std::uint32_t) { return variantSingle(self(object)); }
double doubleGetter(HostObject *object, std::uint32_t) { return variantDouble(self(object)); }
bool booleanGetter(HostObject *object, std::uint32_t) { return variantBoolean(self(object)); }
HostString *stringGetter(HostObject *object, std::uint32_t) {
  Value text = variantString(self(object));
  return text.isNil() ? nullptr : text.releaseString();
}

constexpr void *kReadOnly = nullptr;

ClassSpec variantClassSpec() {
  ClassSpec spec;
  spec.name = "Variant";
  spec.dataSize = sizeof(VariantData);
  spec.destructor = destroyVariant;
  spec.properties = {
      {"Type",         "Int32",   typeGetter,    kReadOnly},
      {"StringValue",  "String",  stringGetter,  kReadOnly},
      {"Int32Value",   "Int32",   int32Getter,   kReadOnly},
      {"IntegerValue", "Integer", int32Getter,   kReadOnly},
      {"LongValue",    "Int64",   int64Getter,   kReadOnly},
      {"Int64Value",   "Int64",   int64Getter,   kReadOnly},
      {"SingleValue",  "Single",  singleGetter,  kReadOnly},
      {"DoubleValue",  "Double",  doubleGetter,  kReadOnly},
      {"BooleanValue", "Boolean", booleanGetter, kReadOnly},
  };
  return spec;
}
HOST_CLASS(variantClassSpec);

// ---- entries: Variants passed in are borrowed; new Variants and strings carry one
// reference for the caller. Nothing throws across an entry: a box that cannot be made is nil.

HostObject *boxed(const Value &value) {
  try {
    return makeVariant(value).release();
  } catch (const std::exception &) {
    return nullptr;
  }
}

// The string's box made directly, without a Value between (the common entry of a conversion).
HostObject *entryStringToVariant(HostString *string) {
  if (string == nullptr) return boxed(stringValue(""));
  HostObject *box = nullptr;
  try {
    box = newObject(variantClass());
  } catch (const std::exception &) {
  }
  if (box == nullptr) return nullptr;
  dataOf(box).type = kVarTypeString;
  dataOf(box).string = string;
  lockString(string);
  return box;
}
HostObject *entryInt32ToVariant(std::int32_t value) { return boxed(Value::integer(value)); }
HostObject *entryInt64ToVariant(std::int64_t value) { return boxed(Value::int64(value)); }
HostObject *entryDoubleToVariant(double value) { return boxed(Value::real(value)); }
HostObject *entryBooleanToVariant(bool value) { return boxed(Value::boolean(value)); }

// A boxed string is handed out as it is (one more reference), without a Value between.
HostString *entryVariantToString(HostObject *variant) {
  if (variant == nullptr) return nullptr;
  if (const HostString *boxed = boxedString(variant)) {
    lockString(const_cast<HostString *>(boxed));
    return const_cast<HostString *>(boxed);
  }
  return stringGetter(variant, 0);
}
std::int32_t entryVariantToInt32(HostObject *variant) { return variant ? int32Getter(variant, 0) : 0; }
std::int64_t entryVariantToInt64(HostObject *variant) { return variant ? int64Getter(variant, 0) : 0; }
float entryVariantToSingle(HostObject *variant) { return variant ? singleGetter(variant, 0) : 0.0f; }
double entryVariantToDouble(HostObject *variant) { return variant ? doubleGetter(variant, 0) : 0.0; }

std::int32_t globalVarType(HostObject *value) { return variantType(value); }

HOST_ENTRY("StringToVariant",  entryStringToVariant);
HOST_ENTRY("Int32ToVariant",   entryInt32ToVariant);
HOST_ENTRY("Int64ToVariant",   entryInt64ToVariant);
HOST_ENTRY("DoubleToVariant",  entryDoubleToVariant);
HOST_ENTRY("BooleanToVariant", entryBooleanToVariant);
HOST_ENTRY("VariantToString",  entryVariantToString);
HOST_ENTRY("VariantToInt32",   entryVariantToInt32);
HOST_ENTRY("VariantToInt64",   entryVariantToInt64);
HOST_ENTRY("VariantToSingle",  entryVariantToSingle);
HOST_ENTRY("VariantToDouble",  entryVariantToDouble);

HOST_GLOBAL_METHOD("VarType(value As Variant) As Int32", globalVarType);

}  // namespace
}  // namespace host
