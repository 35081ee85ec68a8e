/*
** item.cpp: the host class KeychainItemZEK: an item's password, any attribute by its
** four-character tag as text or bytes, the five named text attributes, its class, its
** keychain, a persistent reference, and deletion.
**
** Every method first sets its object's Lasterror to -1; an unbound object (Handle 0) returns
** its empty result right there, without converting its arguments. Otherwise the method makes
** one Keychain Services call and stores the status in the object's Lasterror. The global
** Lasterror is never touched; only building a MemoryBlock may raise (out of memory).
** Strings, MemoryBlocks and objects returned carry one new reference for the host; what
** Keychain Services hands out (attribute buffers, secrets, keychain and data references) is
** handed back or released within the call.
**
** Attributes travel in a list of exactly one attribute, built on the stack.
*/
#include "bridge/text.h"
#include "frame/host_objects.h"
#include "keychain/tables.h"
#include "keychain/wrapper.h"

namespace {

WrapperData *BeginItemMethod(REALobject self) { return BeginMethod(KeychainItemData(self)); }

SecKeychainItemRef ItemOf(const WrapperData *data) {
  return reinterpret_cast<SecKeychainItemRef>(const_cast<void *>(data->Handle));
}

/* A list of one attribute over the caller's record. */
SecKeychainAttributeList ListOf(SecKeychainAttribute &attribute) { return {1, &attribute}; }

/*
** Reads one attribute of the item: on success (status 0 in data's Lasterror) the attribute
** holds the value's length and bytes, which the caller hands back with FreeAttribute.
*/
bool CopyAttribute(WrapperData *data, SecKeychainAttribute &attribute) {
  SecKeychainAttributeList list = ListOf(attribute);
  data->Lasterror = SecKeychainItemCopyContent(ItemOf(data), nullptr, &list, nullptr, nullptr);
  return data->Lasterror == errSecSuccess;
}

void FreeAttribute(SecKeychainAttribute &attribute) {
  SecKeychainAttributeList list = ListOf(attribute);
  SecKeychainItemFreeContent(&list, nullptr);
}

/* The attribute's bytes as a host string marked UTF-8, unconverted; nil when empty, and nil
** with errSecAllocate in data's Lasterror when the host cannot make the string, so a lost
** text never reads as an empty one. */
REALstring CopyAttributeString(WrapperData *data, SecItemAttr tag) {
  SecKeychainAttribute attribute = {tag, 0, nullptr};
  if (!CopyAttribute(data, attribute)) return nullptr;
  REALstring value = REALBuildUnicodeString(attribute.data, attribute.length, kEncodingUTF8);
  if (value == nullptr && attribute.length > 0) data->Lasterror = errSecAllocate;
  FreeAttribute(attribute);
  return value;
}

/* One attribute set to the UTF-8 bytes of value (an empty value: length 0, empty text). */
void ModifyAttributeString(WrapperData *data, SecItemAttr tag, REALstring value,
                           OSStatus (*modify)(SecKeychainItemRef, const SecKeychainAttributeList *,
                                              UInt32, const void *)) {
  rbText text(value);
  SecKeychainAttribute attribute = {tag, static_cast<UInt32>(text.LengthUTF8()),
                                    const_cast<char *>(text.GetUTF8())};
  SecKeychainAttributeList list = ListOf(attribute);
  data->Lasterror = KeychainStatusCall(modify, ItemOf(data), &list, 0, nullptr);
}

/* The common setter of the named text properties: the attributes-and-data call. */
void setAttributeValue(REALobject self, SecItemAttr tag, REALstring value) {
  WrapperData *data = BeginItemMethod(self);
  if (data == nullptr) return;
  ModifyAttributeString(data, tag, value, SecKeychainItemModifyAttributesAndData);
}

REALstring getNamedAttribute(REALobject self, SecItemAttr tag) {
  WrapperData *data = BeginItemMethod(self);
  if (data == nullptr) return nullptr;
  return CopyAttributeString(data, tag);
}

void rbSecKeychainItemDelete(REALobject self) {
  WrapperData *data = BeginItemMethod(self);
  if (data == nullptr) return;
  data->Lasterror = SecKeychainItemDelete(ItemOf(data));
}

/* Password getter: a new MemoryBlock of the secret; nil on failure or for an empty secret.
** A secret buffer that came back is handed back whatever the status. */
REALmemoryBlock CopyPassword(REALobject self) {
  WrapperData *data = BeginItemMethod(self);
  if (data == nullptr) return nullptr;
  UInt32 length = 0;
  void *secret = nullptr;
  data->Lasterror = SecKeychainItemCopyContent(ItemOf(data), nullptr, nullptr, &length, &secret);
  REALmemoryBlock value = nullptr;
  if (data->Lasterror == errSecSuccess)
    value = REALBuildMemoryblock(secret, static_cast<std::int32_t>(length));
  if (secret != nullptr) SecKeychainItemFreeContent(nullptr, secret);
  return value;
}

/* Password setter: the whole block as the new secret (nil: length 0, no pointer). */
void SetPassword(REALobject self, REALmemoryBlock password) {
  WrapperData *data = BeginItemMethod(self);
  if (data == nullptr) return;
  rbData bytes(password, 0, 0);
  data->Lasterror = SecKeychainItemModifyContent(ItemOf(data), nullptr,
                                                 static_cast<UInt32>(bytes.length), bytes.data);
}

/* AttributeData getter: the attribute's bytes as a new MemoryBlock; nil when empty. */
REALmemoryBlock CopyAttributeData(REALobject self, REALstring attributeName) {
  WrapperData *data = BeginItemMethod(self);
  if (data == nullptr) return nullptr;
  SecKeychainAttribute attribute = {REALstringToOSType(attributeName), 0, nullptr};
  if (!CopyAttribute(data, attribute)) return nullptr;
  REALmemoryBlock value =
      REALBuildMemoryblock(attribute.data, static_cast<std::int32_t>(attribute.length));
  FreeAttribute(attribute);
  return value;
}

/* AttributeData setter: the whole block as the attribute's bytes; no new secret. */
void SetAttributeData(REALobject self, REALstring attributeName, REALmemoryBlock value) {
  WrapperData *data = BeginItemMethod(self);
  if (data == nullptr) return;
  rbData bytes(value, 0, 0);
  SecKeychainAttribute attribute = {REALstringToOSType(attributeName),
                                    static_cast<UInt32>(bytes.length),
                                    const_cast<std::uint8_t *>(bytes.data)};
  SecKeychainAttributeList list = ListOf(attribute);
  data->Lasterror = SecKeychainItemModifyContent(ItemOf(data), &list, 0, nullptr);
}

REALstring CopyAttributeText(REALobject self, REALstring attributeName) {
  WrapperData *data = BeginItemMethod(self);
  if (data == nullptr) return nullptr;
  return CopyAttributeString(data, static_cast<SecItemAttr>(REALstringToOSType(attributeName)));
}

/* AttributeText setter: the content call (the named setters use the attributes-and-data one). */
void SetAttributeText(REALobject self, REALstring attributeName, REALstring value) {
  WrapperData *data = BeginItemMethod(self);
  if (data == nullptr) return;
  ModifyAttributeString(data, static_cast<SecItemAttr>(REALstringToOSType(attributeName)), value,
                        SecKeychainItemModifyContent);
}

REALstring getLabel(REALobject self) { return getNamedAttribute(self, kSecLabelItemAttr); }
REALstring getDescription(REALobject self) { return getNamedAttribute(self, kSecDescriptionItemAttr); }
REALstring getAccount(REALobject self) { return getNamedAttribute(self, kSecAccountItemAttr); }
REALstring getComment(REALobject self) { return getNamedAttribute(self, kSecCommentItemAttr); }
REALstring getService(REALobject self) { return getNamedAttribute(self, kSecServiceItemAttr); }

void setLabel(REALobject self, REALstring value) { setAttributeValue(self, kSecLabelItemAttr, value); }
void setDescription(REALobject self, REALstring value) { setAttributeValue(self, kSecDescriptionItemAttr, value); }
void setAccount(REALobject self, REALstring value) { setAttributeValue(self, kSecAccountItemAttr, value); }
void setComment(REALobject self, REALstring value) { setAttributeValue(self, kSecCommentItemAttr, value); }
void setService(REALobject self, REALstring value) { setAttributeValue(self, kSecServiceItemAttr, value); }

/* The class as four characters, most significant first; four zero characters on failure. */
REALstring getItemClass(REALobject self) {
  WrapperData *data = BeginItemMethod(self);
  if (data == nullptr) return nullptr;
  SecItemClass itemClass{};
  data->Lasterror = SecKeychainItemCopyContent(ItemOf(data), &itemClass, nullptr, nullptr, nullptr);
  return REALBuildOSTypeString(static_cast<FourCharCode>(itemClass));
}

/* A new KeychainZEK at every read, holding the only reference taken for it. */
REALobject rbSecKeychainItemCopyKeychain(REALobject self) {
  WrapperData *data = BeginItemMethod(self);
  if (data == nullptr) return nullptr;
  SecKeychainRef keychain = nullptr;
  data->Lasterror = SecKeychainItemCopyKeychain(ItemOf(data), &keychain);
  return AdoptKeychain(keychain);
}

/* The opaque bytes naming the item, whenever the call handed some out. */
REALmemoryBlock rbSecKeychainItemCreatePersistentReference(REALobject self) {
  WrapperData *data = BeginItemMethod(self);
  if (data == nullptr) return nullptr;
  CFDataRef reference = nullptr;
  data->Lasterror = SecKeychainItemCreatePersistentReference(ItemOf(data), &reference);
  if (reference == nullptr) return nullptr;
  REALmemoryBlock value = CFData2RBMemory(reference);
  CFRelease(reference);
  return value;
}

}  // namespace

/* KeychainItemZEK rows 1 to 12. */
static const REALmethodDefinition ItemMethods[] = {
  {REALfn(rbSecKeychainItemDelete),                    nullptr,                  "Delete",                                                 kMethodFlags},
  {REALfn(CopyPassword),                               REALfn(SetPassword),      "Password as memoryblock",                                kMethodFlags},
  {REALfn(CopyAttributeData),                          REALfn(SetAttributeData), "AttributeData(attributeName as string) as memoryblock", kMethodFlags},
  {REALfn(CopyAttributeText),                          REALfn(SetAttributeText), "AttributeText(attributeName as string) as string",      kMethodFlags},
  {REALfn(getLabel),                                   REALfn(setLabel),         "Label as string",                                        kMethodFlags},
  {REALfn(getDescription),                             REALfn(setDescription),   "Description as string",                                  kMethodFlags},
  {REALfn(getAccount),                                 REALfn(setAccount),       "Account as string",                                      kMethodFlags},
  {REALfn(getComment),                                 REALfn(setComment),       "Comment as string",                                      kMethodFlags},
  {REALfn(getService),                                 REALfn(setService),       "Service as string",                                      kMethodFlags},
  {REALfn(getItemClass),                               nullptr,                  "ItemClass as string",                                    kMethodFlags},
  {REALfn(rbSecKeychainItemCopyKeychain),              nullptr,                  "Keychain as KeychainZEK",                                kMethodFlags},
  {REALfn(rbSecKeychainItemCreatePersistentReference), nullptr,                  "PersistentReference as Memoryblock",                     kMethodFlags},
};

/* The attribute tags, as string constants. */
static const REALconstant ItemConstants[] = {
  {"kSecCreationDateItemAttr = \"cdat\"",       {}},
  {"kSecModDateItemAttr = \"mdat\"",            {}},
  {"kSecDescriptionItemAttr = \"desc\"",        {}},
  {"kSecCommentItemAttr = \"icmt\"",            {}},
  {"kSecCreatorItemAttr = \"crtr\"",            {}},
  {"kSecTypeItemAttr = \"type\"",               {}},
  {"kSecScriptCodeItemAttr = \"scrp\"",         {}},
  {"kSecLabelItemAttr = \"labl\"",              {}},
  {"kSecInvisibleItemAttr = \"invi\"",          {}},
  {"kSecNegativeItemAttr = \"nega\"",           {}},
  {"kSecCustomIconItemAttr = \"cusi\"",         {}},
  {"kSecAccountItemAttr = \"acct\"",            {}},
  {"kSecServiceItemAttr = \"svce\"",            {}},
  {"kSecGenericItemAttr = \"gena\"",            {}},
  {"kSecSecurityDomainItemAttr = \"sdmn\"",     {}},
  {"kSecServerItemAttr = \"srvr\"",             {}},
  {"kSecAuthenticationTypeItemAttr = \"atyp\"", {}},
  {"kSecPortItemAttr = \"port\"",               {}},
  {"kSecPathItemAttr = \"path\"",               {}},
  {"kSecVolumeItemAttr = \"vlme\"",             {}},
  {"kSecAddressItemAttr = \"addr\"",            {}},
  {"kSecSignatureItemAttr = \"ssig\"",          {}},
  {"kSecProtocolItemAttr = \"ptcl\"",           {}},
  {"kSecCertificateType = \"ctyp\"",            {}},
  {"kSecCertificateEncoding = \"cenc\"",        {}},
  {"kSecCrlType = \"crtp\"",                    {}},
  {"kSecCrlEncoding = \"crnc\"",                {}},
  {"kSecAlias = \"alis\"",                      {}},
};

const MethodTable KeychainItemMethods = RowsOf(ItemMethods);
const ConstantTable KeychainItemConstants = RowsOf(ItemConstants);
