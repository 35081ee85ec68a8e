// Host classes: the host's own (MemoryBlock, Dictionary, exceptions…, registered process-wide
// by the file that implements each, with HOST_CLASS) and the plug-in's (built from its class
// records at registration, owned by the host instance).
//
// Members are C-callable functions described by declarations, exactly like plug-in members:
// a method receives the object first, then its declared parameters; a setter the getter's
// arguments, then the value. "REALLoadObjectMethod" finds methods by declaration.
//
//   static host::ClassSpec memoryBlockClass() {
//     host::ClassSpec spec;
//     spec.name = "MemoryBlock";
//     spec.dataSize = sizeof(BlockData);
//     spec.destructor = destroyBlock;
//     spec.methods = {{"Constructor(bytes as Integer)", constructBlock}};
//     spec.properties = {{"Size", "Integer", sizeGetter, sizeSetter}};
//     return spec;
//   }
//   HOST_CLASS(memoryBlockClass);
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/Declaration.h"
#include "host/Handles.h"
#include "host/Records.h"

namespace host {

using ObjectCallback = void (*)(HostObject *);

// A property. Standard access (getter and setter kStandardAccessor) reads and writes the
// instance data at `parameter`: "Integer" 32 bits, "Boolean" one byte, "Int64", "Double",
// "Single", "Color"; "String" and object types as a handle owning one reference (writing
// locks the new value and unlocks the old; the class's destructor releases what is left).
// Otherwise the getter is called as getter(object, parameter) → value and the setter as
// setter(object, parameter, value); a module property passes no object. Null: not readable,
// respectively not assignable.
struct PropertyInfo {
  std::string name;
  std::string type;
  void *getter = nullptr;
  void *setter = nullptr;
  std::uint32_t parameter = 0;
  bool ofInstance = false;  // a class's property: read and written on an object of the class
  bool standard() const { return getter == kStandardAccessor && setter == kStandardAccessor; }
  // The declarations its accessors are called by, made from name and type on first use
  // (host/src/call.cpp); name and type do not change once the property is read or written.
  mutable std::shared_ptr<const Declaration> getterDeclaration, setterDeclaration;
  // Whether its setter takes an Int32 as its word says (host/src/call.cpp), told once.
  enum class Int32Setter : std::uint8_t { kUntold, kYes, kNo };
  mutable Int32Setter int32Setter = Int32Setter::kUntold;
};

struct MethodInfo {
  std::string declarationText;  // as registered
  Declaration declaration;
  void *function = nullptr;
  void *setter = nullptr;
  bool ofInstance = false;  // a class's method: its functions take an object of the class first
};

// Finds methods by declaration text as sameDeclaration compares them, and by name in any
// case, without parsing or comparing every method on each look-up: the methods' signature
// keys and names are indexed once, and each text asked for is remembered with its answer,
// so asking again costs one hash look-up. Answers are positions in the methods given, which
// must not change afterwards.
class MethodIndex {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  MethodIndex() = default;
  explicit MethodIndex(const std::vector<MethodInfo> &methods);
  // A copy starts with no remembered texts (they are views of the original's own copies).
  MethodIndex(const MethodIndex &other) : bySignature_(other.bySignature_), byName_(other.byName_) {}
  MethodIndex &operator=(const MethodIndex &other);
  MethodIndex(MethodIndex &&) = default;
  MethodIndex &operator=(MethodIndex &&) = default;

  // The first method declared as text, or kNone.
  std::size_t find(std::string_view text) const;
  // The methods named name, in their order.
  const std::vector<std::size_t> &named(std::string_view name) const;

 private:
  static constexpr std::size_t kRememberedTexts = 1024;  // texts beyond these are looked up anew

  std::string_view remember(std::string_view text) const;  // a lasting copy in texts_

  std::unordered_map<std::string, std::size_t> bySignature_;
  std::unordered_map<std::string, std::vector<std::size_t>> byName_;  // lower-case names
  mutable std::deque<std::string> texts_;  // the remembered texts; a deque never moves them
  mutable std::unordered_map<std::string_view, std::size_t> byText_;  // views of texts_
  mutable std::unordered_map<std::string_view, const std::vector<std::size_t> *> nameTexts_;  // into byName_
};

struct ConstantInfo {
  std::string declarationText;
  ConstantDeclaration constant;
};

// How a host file describes one method of its class.
struct MethodSpec {
  const char *declaration;
  void *function;
  void *setter = nullptr;
  template <class F>
  MethodSpec(const char *d, F *f) : declaration(d), function(reinterpret_cast<void *>(f)) {}
  template <class F, class S>
  MethodSpec(const char *d, F *f, S *s)
      : declaration(d), function(reinterpret_cast<void *>(f)), setter(reinterpret_cast<void *>(s)) {}
};

struct PropertySpec {
  const char *name;
  const char *type;
  void *getter;
  void *setter;
  std::uint32_t parameter = 0;
  template <class G, class S>
  PropertySpec(const char *n, const char *t, G *g, S *s, std::uint32_t p = 0)
      : name(n), type(t), getter(reinterpret_cast<void *>(g)), setter(reinterpret_cast<void *>(s)),
        parameter(p) {}
  // Standard access at an instance data offset.
  PropertySpec(const char *n, const char *t, std::uint32_t offset)
      : name(n), type(t), getter(kStandardAccessor), setter(kStandardAccessor), parameter(offset) {}
};

struct ClassSpec {
  std::string name;
  std::string superclass;  // empty: none; found by name when asked
  std::uint32_t dataSize = 0;
  ObjectCallback constructor = nullptr;
  ObjectCallback destructor = nullptr;
  std::vector<PropertySpec> properties;
  std::vector<MethodSpec> methods;
  std::vector<std::string> constants;  // "Name = 5"
  bool isArray = false;                // its instances are host arrays
  std::string elementType;             // arrays: "Integer", "String", … or "Object" (any object)
};

class Class {
 public:
  // Parses every declaration; throws DeclarationError for one that does not parse.
  explicit Class(const ClassSpec &spec);
  // A plug-in class from its record (the record must outlive the class).
  explicit Class(ClassRecord &record);

  const std::string &name() const { return name_; }
  const std::string &superclassName() const { return superclass_; }
  const Class *superclass() const;  // looked up by name in the current host, then host classes
  std::uint32_t dataSize() const { return dataSize_; }
  ObjectCallback constructor() const { return constructor_; }
  ObjectCallback destructor() const { return destructor_; }
  bool isArray() const { return isArray_; }
  const std::string &elementType() const { return elementType_; }
  const ClassRecord *record() const { return record_; }  // null for the host's own classes

  const std::vector<PropertyInfo> &properties() const { return properties_; }
  const std::vector<MethodInfo> &methods() const { return methods_; }
  const std::vector<ConstantInfo> &constants() const { return constants_; }

  // Lookups by name are case-insensitive and search the superclasses too.
  const PropertyInfo *findProperty(std::string_view name) const;
  std::vector<const MethodInfo *> findMethods(std::string_view name) const;
  const MethodInfo *findMethodByDeclaration(std::string_view declaration) const;
  const ConstantInfo *findConstant(std::string_view name) const;

  // This class or one derived from it.
  bool isKindOf(const Class &other) const;

  // The count of live objects of this class's name that the object store keeps; null until
  // the store has found it once. The store's counts are never removed, so it stays valid.
  long *liveCounter() const { return liveCounter_; }
  void setLiveCounter(long *counter) const { liveCounter_ = counter; }

 private:
  mutable long *liveCounter_ = nullptr;
  std::string name_;
  std::string superclass_;
  std::uint32_t dataSize_ = 0;
  ObjectCallback constructor_ = nullptr;
  ObjectCallback destructor_ = nullptr;
  bool isArray_ = false;
  std::string elementType_;
  ClassRecord *record_ = nullptr;
  std::vector<PropertyInfo> properties_;
  std::vector<MethodInfo> methods_;
  std::vector<ConstantInfo> constants_;
  MethodIndex methodIndex_;
};

// Converts records into member descriptions (shared by classes and modules).
std::vector<MethodInfo> methodsFromRecords(const MethodRecord *records, std::uint32_t count);
std::vector<PropertyInfo> propertiesFromRecords(const PropertyRecord *records, std::uint32_t count);
std::vector<ConstantInfo> constantsFromRecords(const ConstantRecord *records, std::uint32_t count);

// The host's own classes, process-wide: registered at static initialisation.
void registerHostClass(ClassSpec (*make)());
const Class *findHostClass(std::string_view name);  // case-insensitive; null when unknown
std::vector<const Class *> hostClasses();

struct ClassRegistrar {
  explicit ClassRegistrar(ClassSpec (*make)()) { registerHostClass(make); }
};

}  // namespace host

// HOST_CLASS(makeSpec): registers a host class whose ClassSpec makeSpec() returns. makeSpec runs
// on first use of the class registry, after static initialisation.
#define HOST_CLASS(make) static const ::host::ClassRegistrar HOST_CONCAT(hostClass_, __COUNTER__)(make)
#ifndef HOST_CONCAT
#define HOST_CONCAT_INNER(a, b) a##b
#define HOST_CONCAT(a, b) HOST_CONCAT_INNER(a, b)
#endif
