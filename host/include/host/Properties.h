// Members by name or declaration, as the plug-in reaches them through the entries
// "REALGetPropValueInt", "REALGetPropValueInt64", "REALGetPropValueSingle",
// "REALGetPropValueDouble", "REALGetPropValueString", "REALSetPropValueInt",
// "REALSetPropValueString" (object, property name, output or value → true on success),
// "REALLoadObjectMethod" (object, declaration → function or null) and
// "REALLoadGlobalMethod" (0, declaration → function or null).
//
// A property is a property of the object's class (host class or plug-in class, superclasses
// included; standard access or accessor functions) or a value member declared without a
// parameter list ("Label as string", assignable when it has a setter). Names compare without
// regard to case. An entry reads or writes only a member of its own type (Int: Integer or
// Color; Int64: Int64 or Integer; Single: Single; Double: Double or Single; String: String)
// and leaves the output untouched when it answers false.
#pragma once

#include <optional>
#include <string_view>

#include "host/Handles.h"
#include "host/Value.h"

namespace host {

// The value of the object's property or value member, nullopt when it has none by that name
// or reading it fails.
std::optional<Value> propertyValue(HostObject *object, std::string_view name);
// Assigns the property or assignable value member; false when there is none or it refuses
// the value.
bool assignProperty(HostObject *object, std::string_view name, const Value &value);

// The function behind the method of the object's class with that declaration, or null.
void *objectMethodAddress(const HostObject *object, std::string_view declaration);

// How many times the current host answered "REALLoadObjectMethod", so tests can tell whether
// a plug-in looked methods up again.
long objectMethodLookups();

}  // namespace host
