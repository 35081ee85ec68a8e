/*
** wrapper.cpp: instance data, wrapping and destruction shared by the wrapper classes
** KeychainZEK, KeychainItemZEK and KeychainSearchZEK, and their two properties.
*/
#include "keychain/wrapper.h"

#include "keychain/tables.h"

#include "frame/host_calls.h"
#include "frame/plugin_tables.h"

namespace {

/* Byte offset of a KeychainZEK's Handle within the host object, as argument readers use it. */
constexpr std::size_t kArgumentHandleOffset = 24;

template <typename T>
T *InstanceData(const REALclassDefinition &classDef, REALobject object) {
  return reinterpret_cast<T *>(reinterpret_cast<char *>(object) + classDef.classDataOffset);
}

/* The wrapping rule: a new instance of className holding ref, retained once. The class is
** ours, so only memory keeps the host from making one: that marks the call's result lost. */
REALobject NewWrapper(const char *className, WrapperData *(*dataOf)(REALobject), CFTypeRef ref) {
  if (ref == nullptr) return nullptr;
  REALobject object = REALnewInstance(className);
  if (object == nullptr) {
    PluginCallMarkResultLost();
    return nullptr;
  }
  dataOf(object)->Handle = CFRetain(ref);
  return object;
}

void ReleaseHandle(WrapperData *data) {
  if (data->Handle != nullptr) CFRelease(data->Handle);
  data->Handle = nullptr;
}

}  // namespace

WrapperData *KeychainData(REALobject keychain) {
  return InstanceData<WrapperData>(KeychainClass, keychain);
}

WrapperData *KeychainItemData(REALobject item) {
  return InstanceData<WrapperData>(KeychainItemClass, item);
}

WrapperData *KeychainSearchData(REALobject search) {
  return InstanceData<WrapperData>(KeychainSearchClass, search);
}

KeychainSettingsData *KeychainSettingsDataOf(REALobject settings) {
  return InstanceData<KeychainSettingsData>(KeychainSettingsClass, settings);
}

WrapperData *BeginMethod(WrapperData *data) {
  data->Lasterror = -1;
  return data->Handle != nullptr ? data : nullptr;
}

SecKeychainRef KeychainArgument(REALobject keychain) {
  if (keychain == nullptr) return nullptr;
  const char *base = reinterpret_cast<const char *>(keychain);
  return *reinterpret_cast<SecKeychainRef const *>(base + kArgumentHandleOffset);
}

REALobject NewKeychainZEK(SecKeychainRef keychain) {
  return NewWrapper("KeychainZEK", KeychainData, keychain);
}

REALobject NewKeychainItemZEK(SecKeychainItemRef item) {
  return NewWrapper("KeychainItemZEK", KeychainItemData, item);
}

REALobject NewKeychainSearchZEK(SecKeychainSearchRef search) {
  return NewWrapper("KeychainSearchZEK", KeychainSearchData, search);
}

namespace {

/* The adopting rule: wrap, then release the caller's reference. */
template <typename Ref>
REALobject Adopt(REALobject (*wrap)(Ref), Ref ref) {
  if (ref == nullptr) return nullptr;
  REALobject object = wrap(ref);
  CFRelease(ref);
  return object;
}

}  // namespace

REALobject AdoptKeychain(SecKeychainRef keychain) { return Adopt(NewKeychainZEK, keychain); }
REALobject AdoptKeychainItem(SecKeychainItemRef item) { return Adopt(NewKeychainItemZEK, item); }
REALobject AdoptKeychainSearch(SecKeychainSearchRef search) { return Adopt(NewKeychainSearchZEK, search); }

void KeychainDestructor(REALobject keychain) { ReleaseHandle(KeychainData(keychain)); }
void KeychainItemDestructor(REALobject item) { ReleaseHandle(KeychainItemData(item)); }
void KeychainSearchDestructor(REALobject search) { ReleaseHandle(KeychainSearchData(search)); }

/* The two properties of every wrapper class, kept by the host in WrapperData. */
static const REALproperty WrapperProperties[] = {
  {0, "Handle",    "Integer", kPropertyFlags, REALstandardAccessor(), REALstandardAccessor(), 0, {}},
  {0, "Lasterror", "Integer", kPropertyFlags, REALstandardAccessor(), REALstandardAccessor(), 4, {}},
};

const PropertyTable KeychainProperties = RowsOf(WrapperProperties);
const PropertyTable KeychainItemProperties = RowsOf(WrapperProperties);
const PropertyTable KeychainSearchProperties = RowsOf(WrapperProperties);
