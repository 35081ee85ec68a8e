// Calls by declaration through libffi, argument matching and overload resolution.
//
// A call is made in three steps: every argument is checked and converted into a slot of its
// declared machine type (this is where a call can fail); by-reference arguments then move
// their variable's reference into the word passed to the function; after the call the words
// are moved back into the variables and the result becomes a Value that owns what the
// function handed out.

#include <ffi.h>

#include <cstring>
#include <new>

#include "call_types.h"
#include "host/Call.h"
#include "host/Entries.h"
#include "host/Host.h"
#include "host/Object.h"
#include "standard_properties.h"

namespace host {
namespace {

// The descriptors are libffi's own statics, so a frame keeps bare pointers to them and frees
// nothing. Arguments and results share this mapping.
ffi_type *ffiTypeOf(Abi abi) {
  switch (abi) {
    case Abi::Void: return &ffi_type_void;
    case Abi::Int32: return &ffi_type_sint32;
    case Abi::UInt32: return &ffi_type_uint32;
    case Abi::Int64: return &ffi_type_sint64;
    case Abi::Byte: return &ffi_type_uint8;
    case Abi::Double: return &ffi_type_double;
    case Abi::Single: return &ffi_type_float;
    case Abi::Pointer: return &ffi_type_pointer;
  }
  return &ffi_type_void;
}

// The members share one address, so &slot can be given to libffi as a pointer to whichever machine
// type was stored. What is read back must be the member that matches the type's Abi.
union Slot {
  std::int32_t i32;
  std::uint32_t u32;
  std::int64_t i64;
  std::uint8_t byte;
  double f64;
  float f32;
  void *pointer;
};

// ---- matching -----------------------------------------------------------------------------

constexpr int kExact = 3;
// matchScore() adds these up over the arguments. An Integer passed to an integer parameter earns 3
// and to a double parameter 1, so the exact overload wins. kNoFit is negative because 0 is a real
// score: that of a call without arguments.
constexpr int kClose = 2;
constexpr int kConverted = 1;
constexpr int kNoFit = -1;

// Scalars a value of one kind converts to, and how well.
struct Conversion {
  Kind from;
  Kind to;
  int score;
};

// Each row works in one direction only. Int64 to Integer has no row, so an Int64 does not fit an
// integer parameter, while an Integer fits an int64 one. Equal kinds need no row, since
// scalarScore() settles them first.
constexpr Conversion kConversions[] = {
    {Kind::Integer, Kind::Int64,   kConverted},
    {Kind::Integer, Kind::Double,  kConverted},
    {Kind::Integer, Kind::Single,  kConverted},
    {Kind::Integer, Kind::Color,   kConverted},
    {Kind::Color,   Kind::Integer, kConverted},
    {Kind::Int64,   Kind::Double,  kConverted},
    {Kind::Single,  Kind::Double,  kClose},
    {Kind::Double,  Kind::Single,  kClose},
};

// Entries that box a plain value into a Variant for a "variant" parameter.
struct Boxing {
  Kind kind;
  const char *entry;
};

// box() casts the entry to a function type chosen by the same kind, so a row added here needs its
// own case there. Without one it lands in the default case and is passed as a string handle.
constexpr Boxing kBoxings[] = {
    {Kind::Integer, "Int32ToVariant"},
    {Kind::Int64,   "Int64ToVariant"},
    {Kind::Double,  "DoubleToVariant"},
    {Kind::Boolean, "BooleanToVariant"},
    {Kind::String,  "StringToVariant"},
};

bool isVariant(const TypeName &type) { return !type.array && equalsIgnoreCase(type.name, "variant"); }
bool isAnyObject(const TypeName &type) { return !type.array && equalsIgnoreCase(type.name, "object"); }

// Null means the kind cannot be boxed. objectScore() turns that into kNoFit, which is why box()
// can look up the name without testing it.
const char *boxingEntry(Kind kind) {
  for (const Boxing &b : kBoxings) {
    if (b.kind == kind) return b.entry;
  }
  return nullptr;
}

// A nil without a type hint fits weakly anywhere a nil is allowed. A hinted nil fits only the type
// it names, compared by name without looking at base classes, and then scores 3, so the hint can
// decide between overloads that an untyped nil would leave tied.
int nilScore(const Value &value, const TypeName &type) {
  if (value.typeHint().empty()) return kConverted;
  return equalsIgnoreCase(value.typeHint(), type.name) || equalsIgnoreCase(value.typeHint(), type.text()) ? kExact : kNoFit;
}

// An array fits an array parameter of its element type; an array of objects fits any array
// parameter of a class type; an array that does not say its element type fits any.
int arrayScore(const Class &actual, const TypeName &type) {
  if (!actual.isArray()) return kNoFit;
  // An array of unknown element type scores 2 and not 3, so it does not outrank an overload whose
  // element type is known to match.
  if (actual.elementType().empty()) return kClose;
  if (equalsIgnoreCase(actual.elementType(), type.name)) return kExact;
  // The TypeName is rebuilt from the bare name to ask about the elements and not about the array.
  // An array of "object" thus scores 2 for a parameter holding some class, and does not fit one
  // holding integers.
  bool classElements = typeInfo(TypeName{type.name}).kind == Kind::Object;
  return classElements && equalsIgnoreCase(actual.elementType(), "object") ? kClose : kNoFit;
}

// Nil is handled first because classOf() below needs a real object. A plain value gets through
// only for a variant parameter, and only if box() has an entry for its kind.
int objectScore(const Value &value, const TypeName &type) {
  if (value.isNil()) return nilScore(value, type);
  if (value.kind() != Kind::Object) {
    return isVariant(type) && boxingEntry(value.kind()) != nullptr ? kConverted : kNoFit;
  }
  const Class &actual = classOf(value.objectHandle());
  if (type.array) return arrayScore(actual, type);
  if (isVariant(type) || isAnyObject(type)) return kClose;
  // Comparing names first settles the common case without a class lookup.
  if (equalsIgnoreCase(actual.name(), type.name)) return kExact;
  Host *host = Host::current();
  // Without a current host only the host classes can be searched. A name that is not found means
  // no fit, not an error. A subclass scores 2, the same as for an "object" or "variant" parameter,
  // so overloads taking a base class and "object" tie for it.
  const Class *wanted = host ? host->findClass(type.name) : findHostClass(type.name);
  return wanted != nullptr && actual.isKindOf(*wanted) ? kClose : kNoFit;
}

int scalarScore(const Value &value, Kind wanted, const TypeName &type) {
  if (value.kind() == wanted) return kExact;
  // A nil can stand for a string too, so it is scored by its hint before the table is searched,
  // which lists no conversion to String.
  if (wanted == Kind::String && value.isNil()) return nilScore(value, type);
  for (const Conversion &c : kConversions) {
    if (c.from == value.kind() && c.to == wanted) return c.score;
  }
  return kNoFit;
}

int argumentScore(const Parameter &parameter, const Value &argument) {
  // Both sides must agree: a reference does not fit a by-value parameter, nor a plain value a
  // by-reference one. From here on the variable's content is scored, not the reference.
  if (parameter.byRef != (argument.kind() == Kind::Reference)) return kNoFit;
  const Value &value = parameter.byRef ? argument.referenced() : argument;
  const TypeInfo &type = typeOf(parameter);
  if (parameter.byRef && value.isNil()) return kClose;  // the function fills the variable
  if (type.kind == Kind::Object) return objectScore(value, parameter.type);
  return scalarScore(value, type.kind, parameter.type);
}

std::string describeArguments(const std::vector<Value> &args) {
  std::string out = "(";
  for (std::size_t i = 0; i < args.size(); ++i) out += (i ? ", " : "") + args[i].describe();
  return out + ")";
}

// ---- conversion ---------------------------------------------------------------------------

// The call being assembled: one slot per argument, the by-reference words, and the Variants
// boxed for the call (released when the call is over). Kept in the frame itself, so a call
// allocates nothing of its own.
class CallFrame {
 public:
  // Counts the object as well: an instance call can pass 31 declared arguments, a call without an
  // object 32. The arrays below have this fixed size, and add() relies on the constructor having
  // checked it.
  static constexpr std::size_t kMaxArguments = 32;  // the object and the declared parameters

  // There must be as many args as declared parameters, and they must fit; matchScore() establishes
  // both beforehand. A conversion that throws here leaves the by-reference variables as they were,
  // and Variants boxed so far are released with boxed_.
  CallFrame(const Declaration &declaration, HostObject *self, const std::vector<Value> &args)
      : declaration_(declaration) {
    if (args.size() + (self ? 1 : 0) > kMaxArguments) {
      throw CallError(declaration.text() + " has more parameters than a call can pass");
    }
    // The object goes in first, as the leading pointer argument, so declared parameter i sits in
    // slot i + 1 for instance calls and in slot i otherwise.
    if (self != nullptr) add(Abi::Pointer).pointer = self;
    for (std::size_t i = 0; i < args.size(); ++i) convert(declaration.parameters[i], args[i]);
  }

  Value invoke(void *function) {
    if (function == nullptr) throw CallError("no function behind " + declaration_.text());
    const TypeInfo &result = resultTypeOf(declaration_);
    ffi_cif cif;
    // The cif keeps a pointer to types_ and does not copy it, so the array has to live until
    // ffi_call() is done. A failure throws while the variables still own their references.
    if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, static_cast<unsigned>(count_), ffiTypeOf(result.abi), types_) != FFI_OK) {
      throw CallError("libffi cannot call " + declaration_.text());
    }
    void *values[kMaxArguments];
    // Only addresses are collected here, so takeReferences() may still fill in the by-reference
    // slots afterwards.
    for (std::size_t i = 0; i < count_; ++i) values[i] = &slots_[i];
    takeReferences();
    // libffi writes at least a full ffi_arg for small integer results, and valueOf() copies a
    // whole Slot, so the buffer must be larger than the declared type may suggest.
    alignas(8) unsigned char returned[16] = {};
    ffi_call(&cif, FFI_FN(function), returned, values);
    // The variables get their references back before the result is built, since until then only
    // the words hold them.
    giveBackReferences();
    return resultValue(result, returned);
  }

 private:
  // The function receives the address of `word`, so an entry must not move during the call. A
  // plain array holds the entries for that reason; a growing vector could relocate them.
  struct ByRef {
    Value *variable;
    TypeInfo type;
    Slot word;
    HostObject *boxed;  // a Variant made from a plain value in the variable, or null
    std::size_t slot;   // the argument that passes the word's address
  };

  Slot &add(Abi abi) {
    // Type and slot are written at the same index, and count_ advances only with the second, which
    // keeps types_ and slots_ parallel.
    types_[count_] = ffiTypeOf(abi);
    return slots_[count_++];
  }

  void convert(const Parameter &parameter, const Value &argument) {
    const TypeInfo &type = typeOf(parameter);
    if (parameter.byRef) {
      Value &variable = argument.referenced();
      // A plain value in a variable of object type can only be meant for a variant parameter, as
      // matching has refused the rest. It is boxed now and not in takeReferences(), because boxing
      // can fail and no reference has moved yet.
      bool needsBox = type.kind == Kind::Object && !variable.isNil() && variable.kind() != Kind::Object;
      HostObject *boxed = needsBox ? box(variable) : nullptr;
      // count_ is read before add() advances it, so it is the index of the slot added next. With
      // the object and one plain argument already in place, it records 2.
      byRefs_[byRefCount_++] = {&variable, type, {}, boxed, count_};
      add(Abi::Pointer).pointer = nullptr;  // set when the words are taken
      return;
    }
    Slot &slot = add(type.abi);
    store(slot, type, parameter.type, argument);
  }

  void store(Slot &slot, const TypeInfo &type, const TypeName &declared, const Value &value) {
    switch (type.abi) {
      case Abi::Int32: slot.i32 = value.asInteger(); break;
      // The cast keeps the low 32 bits, so a word above the Int32 range that was wrapped into a
      // negative Integer, as for a property's parameter, arrives with its original bits.
      case Abi::UInt32: slot.u32 = static_cast<std::uint32_t>(value.asInt64()); break;
      case Abi::Int64: slot.i64 = value.asInt64(); break;
      case Abi::Byte: slot.byte = value.asBoolean() ? 1 : 0; break;
      case Abi::Double: slot.f64 = value.asDouble(); break;
      case Abi::Single: slot.f32 = value.asSingle(); break;
      case Abi::Pointer: slot.pointer = handleFor(type, declared, value); break;
      case Abi::Void: break;
    }
  }

  // By-value handles are borrowed: the Value in args keeps its reference for the length of the
  // call, unlike takeReferences(), which moves it. Nil is tested first so that it becomes a null
  // pointer for strings, objects and pointers alike.
  void *handleFor(const TypeInfo &type, const TypeName &declared, const Value &value) {
    if (value.isNil()) return nullptr;
    if (type.kind == Kind::String) return value.stringHandle();
    // An integer kind with a pointer Abi is "ptr": the number itself is the address.
    if (type.kind == Kind::Integer) return reinterpret_cast<void *>(static_cast<std::uintptr_t>(value.asInteger()));
    if (value.kind() == Kind::Object || !isVariant(declared)) return value.objectHandle();
    return box(value);
  }

  HostObject *box(const Value &value) {
    // The entry is looked up at call time, so a host that has not registered it fails here with a
    // CallError, although the argument counted as a fit.
    void *entry = registeredEntry(boxingEntry(value.kind()));
    if (entry == nullptr) throw CallError(value.describe() + " cannot become a Variant in this host");
    HostObject *variant = nullptr;
    switch (value.kind()) {
      case Kind::Integer: variant = reinterpret_cast<HostObject *(*)(std::int32_t)>(entry)(value.asInteger()); break;
      case Kind::Int64: variant = reinterpret_cast<HostObject *(*)(std::int64_t)>(entry)(value.asInt64()); break;
      case Kind::Double: variant = reinterpret_cast<HostObject *(*)(double)>(entry)(value.asDouble()); break;
      case Kind::Boolean: variant = reinterpret_cast<HostObject *(*)(bool)>(entry)(value.asBoolean()); break;
      default: variant = reinterpret_cast<HostObject *(*)(HostString *)>(entry)(value.stringHandle()); break;
    }
    // A value that could not be boxed would reach the member as nil: the call stops here.
    if (variant == nullptr) throw std::bad_alloc();
    // Adopted before the push_back, so the Variant is released even if the vector cannot grow.
    ObjectRef owned(variant, Ownership::Adopt);
    boxed_.push_back(std::move(owned));
    return variant;
  }

  // The variable's reference moves into the word; the function may unlock it and store a
  // new handle carrying one reference for the variable.
  void takeReferences() {
    for (std::size_t i = 0; i < byRefCount_; ++i) {
      ByRef &ref = byRefs_[i];
      Value &variable = *ref.variable;
      switch (ref.type.kind) {
        // After the release the variable owns nothing, so a function that unlocks the old string
        // and stores another does not leave it with a stale handle.
        case Kind::String: ref.word.pointer = variable.isNil() ? nullptr : variable.releaseString(); break;
        case Kind::Object:
          // Boxing yields one reference and the lock adds a second. After the call the variable
          // adopts the word's reference and boxed_ drops the other, which leaves the variable with
          // exactly one. If the function replaces the Variant, it unlocks the word's reference and
          // the frame's still frees the box.
          if (ref.boxed != nullptr) {
            lockObject(ref.boxed);  // the word's own reference; the frame keeps the boxing one
            ref.word.pointer = ref.boxed;
            variable = Value();
          } else {
            ref.word.pointer = variable.isNil() ? nullptr : variable.releaseObject();
          }
          break;
        default:
          // A nil variable has no number to convert, so its word is left as convert() set it up.
          // The empty TypeName is enough, since handleFor() reads the name only for object kinds,
          // which were dealt with above.
          if (!variable.isNil()) store(ref.word, ref.type, TypeName{}, variable);
          break;
      }
      // The argument is the address of the word, not its content, so whatever the function stores
      // there is found by giveBackReferences().
      slots_[ref.slot].pointer = &ref.word;
    }
  }

  void giveBackReferences() {
    // The Value is rebuilt from the declared type, not from what the variable held. An Integer
    // variable passed to a by-reference double parameter comes back as a Double, and one passed as
    // a variant comes back as an object.
    for (std::size_t i = 0; i < byRefCount_; ++i) *byRefs_[i].variable = valueOf(byRefs_[i].type, &byRefs_[i].word);
  }

  // `raw` must offer sizeof(Slot) readable bytes. String and object handles are adopted, so the
  // same raw value must be turned into a Value only once, or its one reference would be released
  // twice.
  static Value valueOf(const TypeInfo &type, const void *raw) {
    Slot slot;
    std::memcpy(&slot, raw, sizeof slot);
    switch (type.kind) {
      case Kind::Integer:  // "ptr" comes back as the address's number
        return Value::integer(type.abi == Abi::Pointer
                                  ? static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(slot.pointer))
                                  : slot.i32);
      case Kind::Int64: return Value::int64(slot.i64);
      case Kind::Boolean: return Value::boolean(slot.byte != 0);
      case Kind::Double: return Value::real(slot.f64);
      case Kind::Single: return Value::single(slot.f32);
      case Kind::Color: return Value::color(slot.u32);
      case Kind::String: return Value::string(static_cast<HostString *>(slot.pointer), Ownership::Adopt);
      case Kind::Object: return Value::object(static_cast<HostObject *>(slot.pointer), Ownership::Adopt);
      default: return Value();
    }
  }

  // Small integer results come back widened to a full register word (ffi_arg).
  static Value resultValue(const TypeInfo &type, const unsigned char *returned) {
    if (type.abi == Abi::Void) return Value();
    // The value is taken from the word by arithmetic, not from its first byte. A Boolean true
    // comes back as the word 1, whose first byte is 0 on a big-endian machine. Signed results go
    // through u32 as well, since the cast keeps the bits that valueOf() reads as i32.
    if (type.abi == Abi::Byte || type.abi == Abi::Int32 || type.abi == Abi::UInt32) {
      ffi_arg word;
      std::memcpy(&word, returned, sizeof word);
      Slot slot{};
      if (type.abi == Abi::Byte) slot.byte = static_cast<std::uint8_t>(word);
      else slot.u32 = static_cast<std::uint32_t>(word);
      return valueOf(type, &slot);
    }
    return valueOf(type, returned);
  }

  // Borrowed, so the declaration must outlive the frame. callSetter() passes a temporary, which
  // lasts until its full expression, and thus the call, has ended.
  const Declaration &declaration_;
  Slot slots_[kMaxArguments];
  ffi_type *types_[kMaxArguments];
  std::size_t count_ = 0;
  ByRef byRefs_[kMaxArguments];
  std::size_t byRefCount_ = 0;
  // Released with the frame, which is after invoke() has given the variables their references
  // back.
  std::vector<ObjectRef> boxed_;
};

void requireFit(const Declaration &declaration, const std::vector<Value> &args) {
  // Tested against 0 and not for truth, because a call without arguments fits with a score of 0.
  if (matchScore(declaration, args) < 0) {
    throw CallError(declaration.text() + " cannot take " + describeArguments(args));
  }
}

// A setter is called like a method whose last parameter is the assigned value.
Declaration setterDeclaration(const Declaration &getter) {
  // Works on a copy, as the getter's declaration is still needed for reading. A getter taking an
  // integer and returning a string becomes a setter taking an integer and a string and returning
  // nothing.
  Declaration setter = getter;
  // The resolved type moves along with its name, so the new parameter needs no second lookup. The
  // result's own is cleared below, or it would still describe the getter's.
  setter.parameters.push_back({"value", getter.result, false, getter.resolvedResult});
  setter.result = TypeName{};
  setter.resolvedResult = nullptr;
  return setter;
}

// The declaration of the property's getter or setter, made once per property.
const Declaration &accessorDeclaration(const PropertyInfo &property, bool setter) {
  // A reference to the property's own pointer, so the assignment at the end fills the cache. Later
  // calls return the same declaration and do not look at property.type again.
  std::shared_ptr<const Declaration> &kept = setter ? property.setterDeclaration : property.getterDeclaration;
  if (kept) return *kept;
  auto d = std::make_shared<Declaration>();
  d->name = property.name;
  d->hasParameterList = true;
  d->parameters.push_back({"parameter", TypeName{"uint32"}, false});
  // The value is at index 1, after the property's word. hasInt32Setter() and writeProperty() rely
  // on that position.
  if (setter) d->parameters.push_back({"value", TypeName{property.type}, false});
  else d->result = TypeName{property.type};
  // Resolved before the declaration is kept, because the Int32 shortcuts dereference these
  // pointers without a test.
  for (Parameter &p : d->parameters) p.resolved = &resolveType(p.type);   // as a parsed declaration's
  d->resolvedResult = &resolveType(d->result);
  // Stored last: if a type cannot be resolved and that throws, no half-made declaration stays
  // behind and the next call starts over.
  kept = std::move(d);
  return *kept;
}

// A member of a class reached without an object of the class; describe() names the member
// for the message, made only when it is thrown.
template <class Describe>
void requireObject(bool ofInstance, HostObject *self, const Describe &describe) {
  if (ofInstance && self == nullptr) {
    throw CallError(describe() + " is an instance member and needs an object of its class");
  }
}

const Class &classOfValue(const Value &object, std::string_view member) {
  if (object.kind() != Kind::Object) {
    throw CallError("member " + std::string(member) + " of " + object.describe() + ": not an object");
  }
  return classOf(object.objectHandle());
}

}  // namespace

// Needs no getter function: the type comes from the declaration built out of property.type, so it
// works for a property that can only be written.
const TypeInfo &propertyType(const PropertyInfo &property) {
  return resultTypeOf(accessorDeclaration(property, false));
}

int matchScore(const Declaration &declaration, const std::vector<Value> &args) {
  // The counts must be equal; there are no default values to fill a gap. For an Integer and a
  // String, an overload declared (double, string) scores 1 + 3 = 4 and one declared (integer,
  // string) 6. A single argument that does not fit rejects the whole overload.
  if (declaration.parameters.size() != args.size()) return kNoFit;
  int total = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    int score = argumentScore(declaration.parameters[i], args[i]);
    if (score < 0) return kNoFit;
    total += score;
  }
  return total;
}

// The checked way into a call: the fit is tested before a frame exists, because the frame indexes
// the parameters by the arguments without comparing the counts.
Value callDeclared(void *function, const Declaration &declaration, HostObject *self,
                   const std::vector<Value> &args) {
  requireFit(declaration, args);
  return CallFrame(declaration, self, args).invoke(function);
}

void callSetter(void *setter, const Declaration &declaration, HostObject *self,
                const std::vector<Value> &args, const Value &value) {
  // Tested ahead of the arguments, so the message says that the member cannot be assigned and not
  // that a function is absent.
  if (setter == nullptr) throw CallError(declaration.text() + " cannot be assigned");
  std::vector<Value> withValue = args;
  withValue.push_back(value);
  callDeclared(setter, setterDeclaration(declaration), self, withValue);
}

Value callMember(const MethodInfo &method, HostObject *self, const std::vector<Value> &args) {
  requireObject(method.ofInstance, self, [&] { return "\"" + method.declarationText + "\""; });
  return callDeclared(method.function, method.declaration, self, args);
}

void assignMember(const MethodInfo &method, HostObject *self, const std::vector<Value> &args,
                  const Value &value) {
  requireObject(method.ofInstance, self, [&] { return "\"" + method.declarationText + "\""; });
  callSetter(method.setter, method.declaration, self, args, value);
}

Value readProperty(const PropertyInfo &property, HostObject *self) {
  requireObject(property.ofInstance, self, [&] { return "property " + property.name; });
  // Standard properties have their own reader, so they must branch off before the getter is
  // tested.
  if (property.standard()) return readStandardProperty(property, self);
  if (property.getter == nullptr) throw CallError("property " + property.name + " cannot be read");
  return callDeclared(property.getter, accessorDeclaration(property, false), self,
                      {Value::integer(static_cast<std::int32_t>(property.parameter))});
}

namespace {

// An Int32 property's setter on an object, called as its declaration says it is compiled;
// the same call a frame would make for these two words, without building one.
// Whether the property's own setter takes the value as an Int32 (set through its word).
bool hasInt32Setter(const PropertyInfo &property, const Declaration &setter) {
  if (property.setter == nullptr || property.standard()) return false;
  // Expects the setter's declaration from accessorDeclaration(), which has two parameters, both
  // resolved. Color and uint32 values fail the test below and go through a frame.
  const TypeInfo &type = *setter.parameters[1].resolved;
  return !setter.parameters[1].type.array && type.abi == Abi::Int32 && type.kind == Kind::Integer;
}

// Checks nothing. The function pointer is called with a fixed signature, so hasInt32Setter() must
// have held for this property and self must not be null.
void callInt32Setter(const PropertyInfo &property, HostObject *self, std::int32_t value) {
  using Int32Setter = void (*)(HostObject *, std::uint32_t, std::int32_t);
  reinterpret_cast<Int32Setter>(property.setter)(self, property.parameter, value);
}

bool callInt32Setter(const PropertyInfo &property, const Declaration &setter, HostObject *self, const Value &value) {
  // False means that nothing was called and the caller should take the general path. A Color
  // value, though it converts to Integer, goes that way too.
  if (self == nullptr || value.kind() != Kind::Integer || !hasInt32Setter(property, setter)) return false;
  callInt32Setter(property, self, value.asInteger());
  return true;
}

}  // namespace

bool readInt32Property(const PropertyInfo &property, HostObject *self, std::int32_t *value) {
  // False leaves *value untouched and calls nothing, so the caller can fall back to
  // readProperty(), which also reports the errors.
  if (self == nullptr || !property.ofInstance || property.getter == nullptr || property.standard()) return false;
  const Declaration &getter = accessorDeclaration(property, false);
  const TypeInfo &type = *getter.resolvedResult;
  if (getter.result.array || type.abi != Abi::Int32 || type.kind != Kind::Integer) return false;
  using Int32Getter = std::int32_t (*)(HostObject *, std::uint32_t);
  *value = reinterpret_cast<Int32Getter>(property.getter)(self, property.parameter);
  return true;
}

bool writeInt32Property(const PropertyInfo &property, HostObject *self, std::int32_t value) {
  using Told = PropertyInfo::Int32Setter;
  if (self == nullptr || !property.ofInstance) return false;
  // The verdict is worked out on the first write and then kept in the property. The setter and the
  // type must therefore be final by that time, as a later change would not be noticed.
  if (property.int32Setter == Told::kUntold)
    property.int32Setter = hasInt32Setter(property, accessorDeclaration(property, true)) ? Told::kYes : Told::kNo;
  if (property.int32Setter != Told::kYes) return false;
  callInt32Setter(property, self, value);
  return true;
}

void writeProperty(const PropertyInfo &property, HostObject *self, const Value &value) {
  requireObject(property.ofInstance, self, [&] { return "property " + property.name; });
  // Made for standard properties as well, since it supplies the type the value is checked against.
  // That check comes first, so a wrong value for a read-only property is reported as a type error.
  const Declaration &setter = accessorDeclaration(property, true);
  // The first parameter is the property's own word, which always fits: only the value is tried.
  if (argumentScore(setter.parameters[1], value) < 0) {
    throw CallError("property " + property.name + " as " + property.type + " cannot take " + value.describe());
  }
  if (property.standard()) return writeStandardProperty(property, self, value);
  if (property.setter == nullptr) throw CallError("property " + property.name + " is read-only");
  if (callInt32Setter(property, setter, self, value)) return;
  callDeclared(property.setter, setter, self, {Value::integer(static_cast<std::int32_t>(property.parameter)), value});
}

namespace {

// The candidate with the highest score among the `count` that at(i) gives; ties between the
// best are an error naming both. describe() gives the call's text for the messages; it is
// made only when one is thrown.
template <class At, class Describe, class Score>
const MethodInfo &pickBest(std::size_t count, const At &at, const Describe &describe, const Score &score) {
  const MethodInfo *best = nullptr;
  const MethodInfo *tie = nullptr;
  int bestScore = kNoFit;
  for (std::size_t i = 0; i < count; ++i) {
    const MethodInfo *candidate = at(i);
    int candidateScore = score(*candidate);
    // Starting from kNoFit, an unfit candidate can never become the best. A better score also
    // forgets an earlier tie: 4, 4, 6 picks the third, while 4, 6, 6 is ambiguous. The test for 0
    // below keeps unfit candidates from tying with the starting score.
    if (candidateScore > bestScore) {
      best = candidate;
      tie = nullptr;
      bestScore = candidateScore;
    } else if (candidateScore == bestScore && candidateScore >= 0) {
      tie = candidate;
    }
  }
  if (best == nullptr) {
    std::string message = describe() + " fits none of:";
    for (std::size_t i = 0; i < count; ++i) message += " \"" + at(i)->declarationText + "\"";
    throw CallError(message);
  }
  if (tie != nullptr) {
    throw CallError(describe() + " is ambiguous between \"" + best->declarationText + "\" and \"" +
                    tie->declarationText + "\"");
  }
  return *best;
}

template <class Describe, class Score>
const MethodInfo &pickBest(const std::vector<const MethodInfo *> &candidates, const Describe &describe,
                           const Score &score) {
  // The result refers to the MethodInfo itself and not to the vector's element, so resolveSetter()
  // can pass a local list and still return it.
  return pickBest(candidates.size(), [&](std::size_t i) { return candidates[i]; }, describe, score);
}

std::string describeCall(std::string_view owner, std::string_view member, const std::vector<Value> &args) {
  return std::string(owner) + "." + std::string(member) + describeArguments(args);
}

}  // namespace

const MethodInfo &resolveOverload(const std::vector<const MethodInfo *> &candidates,
                                  const std::vector<Value> &args, std::string_view owner,
                                  std::string_view member) {
  auto describe = [&] { return describeCall(owner, member, args); };
  // An unknown name gets its own message; pickBest() would list an empty set of candidates.
  if (candidates.empty()) {
    throw CallError(describe() + ": " + std::string(owner) + " has no member " + std::string(member));
  }
  return pickBest(candidates, describe, [&](const MethodInfo &m) { return matchScore(m.declaration, args); });
}

const MethodInfo &resolveOverload(const std::vector<MethodInfo> &methods, const std::vector<std::size_t> &positions,
                                  const std::vector<Value> &args, std::string_view owner,
                                  std::string_view member) {
  auto describe = [&] { return describeCall(owner, member, args); };
  if (positions.empty()) {
    throw CallError(describe() + ": " + std::string(owner) + " has no member " + std::string(member));
  }
  // The positions index into `methods`, and the returned reference points into that vector, so it
  // holds only as long as the vector is not changed.
  return pickBest(positions.size(), [&](std::size_t i) { return &methods[positions[i]]; }, describe,
                  [&](const MethodInfo &m) { return matchScore(m.declaration, args); });
}

const MethodInfo &resolveSetter(const std::vector<const MethodInfo *> &candidates,
                                const std::vector<Value> &args, const Value &value,
                                std::string_view owner, std::string_view member) {
  std::vector<const MethodInfo *> assignable;
  // Members without a setter are dropped before scoring. Otherwise one of them could win or tie on
  // its arguments and hide an overload that can be assigned.
  for (const MethodInfo *m : candidates) {
    if (m->setter != nullptr) assignable.push_back(m);
  }
  auto describe = [&] { return describeCall(owner, member, args) + " = " + value.describe(); };
  if (assignable.empty()) {
    throw CallError(describe() + ": " + std::string(owner) + " has no assignable member " + std::string(member));
  }
  std::vector<Value> withValue = args;
  withValue.push_back(value);
  return pickBest(assignable, describe, [&](const MethodInfo &m) {
    // The assigned value is scored like a last argument, so overloads with the same parameters can
    // still be told apart by their result type.
    return matchScore(setterDeclaration(m.declaration), withValue);
  });
}

// Skips the fit test that callDeclared() makes, so the method must come from resolveOverload()
// with these same args. A mismatch would be converted unchecked.
Value callResolved(const MethodInfo &method, HostObject *self, const std::vector<Value> &args) {
  return CallFrame(method.declaration, self, args).invoke(method.function);
}

Value callMethod(const Value &object, std::string_view member, const std::vector<Value> &args) {
  const Class &objectClass = classOfValue(object, member);
  const MethodInfo &method = resolveOverload(objectClass.findMethods(member), args, objectClass.name(), member);
  return callResolved(method, object.objectHandle(), args);
}

Value callMethodDeclaration(const Value &object, std::string_view declaration, const std::vector<Value> &args) {
  const Class &objectClass = classOfValue(object, declaration);
  const MethodInfo *method = objectClass.findMethodByDeclaration(declaration);
  if (method == nullptr) {
    throw CallError(objectClass.name() + " has no member declared \"" + std::string(declaration) + "\"");
  }
  // The declaration picks the method, so no overloads are compared and the arguments have not been
  // tried yet. callDeclared() does that.
  return callDeclared(method->function, method->declaration, object.objectHandle(), args);
}

Value getMember(const Value &object, std::string_view member, const std::vector<Value> &args) {
  const Class &objectClass = classOfValue(object, member);
  // A property takes no arguments, so it is looked up only without any and then goes before a
  // method of the same name. With arguments the name can only mean a method.
  const PropertyInfo *property = args.empty() ? objectClass.findProperty(member) : nullptr;
  if (property != nullptr) return readProperty(*property, object.objectHandle());
  return callMethod(object, member, args);
}

void setMember(const Value &object, std::string_view member, const Value &value,
               const std::vector<Value> &args) {
  const Class &objectClass = classOfValue(object, member);
  const PropertyInfo *property = args.empty() ? objectClass.findProperty(member) : nullptr;
  if (property != nullptr) return writeProperty(*property, object.objectHandle(), value);
  // Reached when no property was found or arguments were given. The assignment then goes to the
  // setter of a method, chosen by its arguments and the value together.
  const MethodInfo &method = resolveSetter(objectClass.findMethods(member), args, value, objectClass.name(), member);
  callSetter(method.setter, method.declaration, object.objectHandle(), args, value);
}

}  // namespace host
