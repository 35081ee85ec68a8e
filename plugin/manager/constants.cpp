/*
** constants.cpp: the accessors of the Keychain Services constants, one module method per
** constant, each giving the constant's text as a new host string.
**
** The list below names every constant once. From each name N it makes the declaration
** "N as string", the function getN and that function's read of the constant N, so a row can
** only ever read its own constant. The constants belong to Keychain Services: an accessor
** neither retains nor releases one, caches nothing and leaves Lasterror alone.
**
** A constant's text that cannot be made into a host string raises "OutOfMemoryException":
** given as nil, it would go into a Dictionary as a nil key and the query would lose a pair.
*/
#include "bridge/text.h"
#include "frame/host_objects.h"
#include "frame/keychain_services.h"
#include "frame/plugin_types.h"
#include "manager/tables.h"

/* The constants in table order (frame/keychain_services.h). */
#define SECURITY_CONSTANTS(X) KEYCHAIN_SERVICES_CONSTANTS(X)

/* The text of a constant as a new host string; nil for an empty text or a missing constant;
** nil and "OutOfMemoryException" raised when the string cannot be made. */
static REALstring ConstantText(CFStringRef constant) {
  REALstring text = CFString2RBString(constant);
  if (text == nullptr && constant != nullptr && CFStringGetLength(constant) > 0)
    RaiseException("OutOfMemoryException", "Failed to allocate the constant's text.");
  return text;
}

/* getN: the text of the constant N as a new host string (ConstantText); nil where the running
** system lacks N (on 10.6, the 31 constants of 10.7), whose weak address the read tests. */
#define CONSTANT_ACCESSOR(name) \
  static REALstring get##name() { return ConstantText(KeychainServicesConstant(&name)); }
KC_BEGIN_WEAK_CONSTANT_READS
SECURITY_CONSTANTS(CONSTANT_ACCESSOR)
KC_END_WEAK_CONSTANT_READS
#undef CONSTANT_ACCESSOR

#define CONSTANT_ROW(name) {REALfn(get##name), nullptr, #name " as string", kMethodFlags},
static const REALmethodDefinition ConstantAccessorRows[] = {
  SECURITY_CONSTANTS(CONSTANT_ROW)
};
#undef CONSTANT_ROW
#undef SECURITY_CONSTANTS

const MethodTable ConstantAccessorMethods = RowsOf(ConstantAccessorRows);
