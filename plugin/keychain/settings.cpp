/*
** settings.cpp: the value class KeychainSettingsZEK, which carries a keychain's lock settings,
** and its conversions to and from the SecKeychainSettings record. The two layouts differ, so
** every copy goes field by field, by name.
*/
#include "keychain/tables.h"
#include "keychain/wrapper.h"

#include "frame/host_calls.h"

void KeychainSettingsConstructor(REALobject settings) {
  KeychainSettingsDataOf(settings)->version = SEC_KEYCHAIN_SETTINGS_VERS1;
}

REALobject NewKeychainSettingsZEK(SecKeychainSettings settings) {
  REALobject object = REALnewInstance("KeychainSettingsZEK");
  if (object == nullptr) return nullptr;
  KeychainSettingsData *data = KeychainSettingsDataOf(object);
  data->version = settings.version;
  data->lockOnSleep = settings.lockOnSleep;
  data->useLockInterval = settings.useLockInterval;
  data->lockInterval = settings.lockInterval;
  return object;
}

SecKeychainSettings GetSecKeychainSettingsRef(REALobject settings) {
  SecKeychainSettings record = {};
  if (settings == nullptr) return record;
  const KeychainSettingsData *data = KeychainSettingsDataOf(settings);
  record.version = data->version;
  record.lockOnSleep = data->lockOnSleep;
  record.useLockInterval = data->useLockInterval;
  record.lockInterval = data->lockInterval;
  return record;
}

/* Properties of KeychainSettingsZEK, kept by the host in the instance data. */
static const REALproperty SettingsProperties[] = {
  {0, "version",         "Integer", kPropertyFlags, REALstandardAccessor(), REALstandardAccessor(), 0,  {}},
  {0, "lockInterval",    "Integer", kPropertyFlags, REALstandardAccessor(), REALstandardAccessor(), 8,  {}},
  {0, "lockOnSleep",     "Boolean", kPropertyFlags, REALstandardAccessor(), REALstandardAccessor(), 4,  {}},
  {0, "useLockInterval", "Boolean", kPropertyFlags, REALstandardAccessor(), REALstandardAccessor(), 12, {}},
};

const PropertyTable KeychainSettingsProperties = RowsOf(SettingsProperties);
