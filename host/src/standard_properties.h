// Standard property access (getter and setter all ones): the instance data at the
// property's parameter offset, by the property's type. Throws CallError for a field outside
// the instance data or a value of the wrong kind.
#pragma once

#include "host/Class.h"
#include "host/Value.h"

namespace host {

Value readStandardProperty(const PropertyInfo &property, HostObject *self);
void writeStandardProperty(const PropertyInfo &property, HostObject *self, const Value &value);

}  // namespace host
