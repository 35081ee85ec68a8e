/*
** constants.cpp: the accessors of the Keychain Services constants, one module method per
** constant, each giving the constant's text as a new host string.
**
** The list below names every constant once. From each name N it makes the declaration
** "N as string", the function getN and that function's read of the constant N, so a row can
** only ever read its own constant. The constants belong to Keychain Services: an accessor
** neither retains nor releases one, caches nothing and leaves Lasterror alone.
*/
#include "bridge/text.h"
#include "frame/keychain_services.h"
#include "frame/plugin_types.h"
#include "manager/tables.h"

/* The constants in table order (frame/keychain_services.h). */
#define SECURITY_CONSTANTS(X) KEYCHAIN_SERVICES_CONSTANTS(X)

/* getN: the text of the constant N as a new host string; nil when the text is empty or the
** running system lacks the constant. */
#define CONSTANT_ACCESSOR(name) \
  static REALstring get##name() { return CFString2RBString(KeychainServicesConstant(&name)); }
SECURITY_CONSTANTS(CONSTANT_ACCESSOR)
#undef CONSTANT_ACCESSOR

#define CONSTANT_ROW(name) {REALfn(get##name), nullptr, #name " as string", kMethodFlags},
static const REALmethodDefinition ConstantAccessorRows[] = {
  SECURITY_CONSTANTS(CONSTANT_ROW)
};
#undef CONSTANT_ROW
#undef SECURITY_CONSTANTS

const MethodTable ConstantAccessorMethods = RowsOf(ConstantAccessorRows);
