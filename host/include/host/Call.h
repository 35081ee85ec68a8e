// Calls by declaration: a function is called through libffi with the argument list its
// declaration describes, so a call proves that the declaration and the C function agree.
//
// Conventions: module members get their declared parameters; class members get the object
// first; a setter gets the getter's arguments, then the value; the getter of a module
// property one 32-bit argument (the property's parameter).
//
// Declared types: integer (int32), int64, uint32, boolean (one byte), double, single, color
// (uint32), ptr; string (HostString*); any other name is an object type (HostObject*), and
// an array parameter or result is a HostObject* array. byref passes the address of a word
// (or of the 8-byte scalar) that the function may replace. Results carrying a handle are
// owned by the caller, as the host's ownership rules say.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/Class.h"
#include "host/Declaration.h"
#include "host/Value.h"

namespace host {

class CallError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Calls function as declared (self: the object for class members, null for module
// members). Throws CallError when the arguments do not fit the declaration.
Value callDeclared(void *function, const Declaration &declaration, HostObject *self,
                   const std::vector<Value> &args);

// Calls a setter: self (if any), the declared parameters, then value of the declared result.
void callSetter(void *setter, const Declaration &declaration, HostObject *self,
                const std::vector<Value> &args, const Value &value);

// Calls a method found on a class (self: an object of the class) or on a module (self null),
// or its setter. Throws CallError for a class's method without an object: its function would
// take the first argument for the object.
Value callMember(const MethodInfo &method, HostObject *self, const std::vector<Value> &args);
void assignMember(const MethodInfo &method, HostObject *self, const std::vector<Value> &args,
                  const Value &value);

// Reads or writes a property of an object (self) or of a module (self null). Throws
// CallError for a class's property without an object.
Value readProperty(const PropertyInfo &property, HostObject *self);
void writeProperty(const PropertyInfo &property, HostObject *self, const Value &value);
// The same write of a whole number to an object's property whose own setter takes an Int32,
// made without a Value: false, with nothing done, for any other property (writeProperty
// then decides).
bool writeInt32Property(const PropertyInfo &property, HostObject *self, std::int32_t value);
// The same read of an object's property whose own getter gives an Int32, into *value: false,
// with nothing done, for any other property (readProperty then decides).
bool readInt32Property(const PropertyInfo &property, HostObject *self, std::int32_t *value);

// How well the arguments fit the declaration: -1 when they do not, else a score that is
// higher for closer fits (exact kinds beat conversions).
int matchScore(const Declaration &declaration, const std::vector<Value> &args);

// The one candidate that fits best. Throws CallError when none fits (listing the candidates)
// or when two fit equally well (naming both declarations). `owner` names the module or
// class in messages.
const MethodInfo &resolveOverload(const std::vector<const MethodInfo *> &candidates,
                                  const std::vector<Value> &args, std::string_view owner,
                                  std::string_view member);
// The same among methods[positions[i]], without a list of candidates made for the call.
const MethodInfo &resolveOverload(const std::vector<MethodInfo> &methods, const std::vector<std::size_t> &positions,
                                  const std::vector<Value> &args, std::string_view owner,
                                  std::string_view member);

// Calls the method resolveOverload chose for args (their fit is not checked again).
Value callResolved(const MethodInfo &method, HostObject *self, const std::vector<Value> &args);

// The assignable candidate (one with a setter) whose parameters fit args followed by value.
const MethodInfo &resolveSetter(const std::vector<const MethodInfo *> &candidates,
                                const std::vector<Value> &args, const Value &value,
                                std::string_view owner, std::string_view member);

// A member of an object's class by name, with overload resolution, called as a method.
Value callMethod(const Value &object, std::string_view member, const std::vector<Value> &args);

// A member of an object's class by its declaration (as sameDeclaration compares them).
Value callMethodDeclaration(const Value &object, std::string_view declaration, const std::vector<Value> &args);

// Reading and assigning a member of an object: a property by name, or a method with a
// setter ("Label as string", "AttributeData(name as string) as memoryblock").
Value getMember(const Value &object, std::string_view member, const std::vector<Value> &args = {});
void setMember(const Value &object, std::string_view member, const Value &value,
               const std::vector<Value> &args = {});

}  // namespace host
