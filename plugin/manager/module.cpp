/*
** module.cpp: the module KeychainManagerZEK's own members: its constants, the last-error
** value with its property "LastError", and "Version as integer".
*/
#include "frame/keychain_services.h"
#include "frame/plugin_types.h"
#include "manager/lasterror.h"
#include "manager/tables.h"

std::int32_t Lasterror = 0;

std::int32_t GetLasterror(std::int32_t /* unused */) { return Lasterror; }

/* The Keychain Services version; 0 with the status in Lasterror when the call fails. */
static std::int32_t rbSecKeychainGetVersion() {
  Lasterror = -1;
  UInt32 version = 0;
  OSStatus status = SecKeychainGetVersion(&version);
  Lasterror = status;
  return status == 0 ? static_cast<std::int32_t>(version) : 0;
}

static const REALmethodDefinition VersionRows[] = {
  /* function                          setter   declaration                 flags */
  {REALfn(rbSecKeychainGetVersion),    nullptr, "Version as integer",       kMethodFlags},
};
const MethodTable VersionMethods = RowsOf(VersionRows);

static const REALconstant ConstantRows[] = {
  {"ErrorNone = 0",                              {0, 0}},
  {"ErrorInvalidParameter = -50",                {0, 0}},
  {"ErrorFailedToAllocated = -108",              {0, 0}},
  {"ErrorNotAvailable = -25291",                 {0, 0}},
  {"ErrorAuthorizationFailed = -25293",          {0, 0}},
  {"ErrorDuplicatedItem = -25299",               {0, 0}},
  {"ErrorNotFound = -25300",                     {0, 0}},
  {"ErrorInteractionNotAllowed = -25308",        {0, 0}},
  {"ErrorFailedToDecode = -26275",               {0, 0}},
  {"kSecPreferencesDomainUser = 0",              {0, 0}},
  {"kSecPreferencesDomainSystem = 1",            {0, 0}},
  {"kSecPreferencesDomainCommon = 2",            {0, 0}},
  {"kSecPreferencesDomainDynamic = 3",           {0, 0}},
  {"kSecInternetPasswordItemClass = \"inet\"",   {0, 0}},
  {"kSecGenericPasswordItemClass = \"genp\"",    {0, 0}},
  {"kSecAppleSharePasswordItemClass = \"ashp\"", {0, 0}},
};
const ConstantTable ModuleConstants = RowsOf(ConstantRows);

static const REALproperty PropertyRows[] = {
  /*    name         type       flags           getter               setter   param */
  {0, "LastError", "Integer", kPropertyFlags, REALfn(GetLasterror), nullptr, 0, {0, 0, 0}},
};
const PropertyTable ModuleProperties = RowsOf(PropertyRows);
