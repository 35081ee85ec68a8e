// host::Value: one host value as host programs and tests pass it to members and get it back.
//
// String and object values own one host reference (retained on copy, released when the value
// is destroyed; release…() hands it back). A Reference value is a by-reference argument: it
// points at the caller's variable (another Value), which holds the new value after the call.
// A nil may carry a type hint ("memoryblock", "KeychainZEK") that picks between overloads.
#pragma once

#include <cstdint>
#include <string>

#include "host/Handles.h"

namespace host {

enum class Kind { Nil, Integer, Int64, Boolean, Double, Single, Color, String, Object, Reference };

const char *kindName(Kind kind);  // "Integer", "String", …

class Value {
 public:
  Value() = default;  // nil
  Value(const Value &other);
  Value(Value &&other) noexcept;
  Value &operator=(Value other) noexcept;
  ~Value();

  static Value nil(std::string typeHint = {});
  static Value integer(std::int32_t value);
  static Value int64(std::int64_t value);
  static Value boolean(bool value);
  static Value real(double value);  // Double
  static Value single(float value);
  static Value color(std::uint32_t rgb);
  static Value string(HostString *string, Ownership ownership);  // nil string → nil value
  static Value object(HostObject *object, Ownership ownership);  // nil object → nil value
  static Value reference(Value &variable);

  Kind kind() const { return kind_; }
  bool isNil() const { return kind_ == Kind::Nil; }
  const std::string &typeHint() const { return typeHint_; }

  // Each accessor requires its kind (std::logic_error otherwise); numeric ones accept the
  // other numeric kinds and convert: a real to a whole number is cut toward zero, and a real
  // outside the target's range (a NaN for a whole number) is std::range_error.
  std::int32_t asInteger() const;
  std::int64_t asInt64() const;
  bool asBoolean() const;
  double asDouble() const;
  float asSingle() const;
  std::uint32_t asColor() const;
  HostString *stringHandle() const;  // borrowed; null for nil
  HostObject *objectHandle() const;  // borrowed; null for nil
  Value &referenced() const;         // Reference only

  // Hand the owned reference to the caller; the value becomes nil.
  HostString *releaseString();
  HostObject *releaseObject();

  // "Integer 5", "String", "KeychainZEK object", "nil", for messages.
  std::string describe() const;

 private:
  void clear() noexcept;

  Kind kind_ = Kind::Nil;
  union {
    std::int32_t i32;
    std::int64_t i64;
    bool b;
    double f64;
    float f32;
    std::uint32_t rgb;
    HostString *str;
    HostObject *obj;
    Value *ref;
  } data_{};
  std::string typeHint_;
};

}  // namespace host
