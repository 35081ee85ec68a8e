/*
** search.cpp: the classic attribute searches: AllItems, which lists every item of one class;
** the two SearchCreateFromAttributes, which make a search over one keychain or a list of
** keychains from parallel arrays of attribute tags and values; and NextItem of
** KeychainSearchZEK, which hands out a search's matches one at a time.
**
** The module functions report through the global Lasterror: -1 at entry, then the status of
** the call that makes the search. NextItem reports through its object's Lasterror. Nothing
** here raises. Objects and arrays returned carry one new reference for the host; a wrapper
** holds the only reference to its search or item.
*/
#include "keychain/search.h"

#include <cstring>

#include "bridge/text.h"
#include "frame/host_objects.h"
#include "frame/keychain_services.h"
#include "keychain/tables.h"
#include "keychain/wrapper.h"
#include "manager/keychain_lists.h"
#include "manager/lasterror.h"

namespace {

/* The item class a host string's four characters name. */
SecItemClass ClassOf(REALstring itemClass) { return static_cast<SecItemClass>(REALstringToOSType(itemClass)); }

/*
** Sets attribute to the key's tag and a copy of the value's UTF-8 bytes (nil: none) followed
** by four zero bytes; false when the copy cannot be allocated. Borrows key and value.
*/
bool FillAttribute(SecKeychainAttribute &attribute, REALstring key, REALstring value) {
  attribute.tag = REALstringToOSType(key);
  rbText text(value);
  const std::int32_t length = text.LengthUTF8();
  void *buffer = AllocateClearMemory(std::int64_t{length} + 4);
  if (buffer == nullptr) return false;
  std::memcpy(buffer, text.GetUTF8(), static_cast<std::size_t>(length));
  attribute.length = static_cast<UInt32>(length);
  attribute.data = buffer;
  return true;
}

/* Fills the attribute of index from the arrays; false when its value cannot be copied. */
bool FillAttributeAt(SecKeychainAttribute &attribute, REALarrayString keys, REALarrayString values,
                     std::int32_t valueBound, std::int32_t index) {
  REALstring key = REALGetArrayString(keys, index);
  REALstring value = index <= valueBound ? REALGetArrayString(values, index) : nullptr;
  const bool filled = FillAttribute(attribute, key, value);
  if (key != nullptr) REALUnlockString(key);
  if (value != nullptr) REALUnlockString(value);
  return filled;
}

}  // namespace

OSStatus BuildList(REALarrayString keys, REALarrayString values, SecKeychainAttributeList **list) {
  *list = nullptr;
  const std::int32_t keyBound = REALGetArrayUBound(keys);
  if (keyBound < 0) return errSecSuccess;
  auto *built = static_cast<SecKeychainAttributeList *>(AllocateClearMemory(sizeof(SecKeychainAttributeList)));
  if (built == nullptr) return errSecAllocate;
  const std::int32_t valueBound = REALGetArrayUBound(values);
  const std::int64_t count = std::int64_t{keyBound} + 1;
  built->attr = static_cast<SecKeychainAttribute *>(AllocateClearMemory(count * std::int64_t{sizeof(SecKeychainAttribute)}));
  if (built->attr != nullptr) built->count = static_cast<UInt32>(count);
  bool whole = built->attr != nullptr;
  for (std::int32_t i = 0; whole && i <= keyBound; ++i)
    whole = FillAttributeAt(built->attr[i], keys, values, valueBound, i);
  if (!whole) {
    FreeList(built);
    return errSecAllocate;
  }
  *list = built;
  return errSecSuccess;
}

void FreeList(SecKeychainAttributeList *list) {
  if (list == nullptr) return;
  if (list->attr != nullptr) {
    for (UInt32 i = 0; i < list->count; ++i) {
      FreeMemoryNow(list->attr[i].data);
      list->attr[i].data = nullptr;
    }
    FreeMemoryNow(list->attr);
  }
  list->count = 0;
  list->attr = nullptr;
  FreeMemoryNow(list);
}

namespace {

/*
** Makes the search over keychains (borrowed; a keychain, an array of them, or null for the
** search list) and wraps it; the status goes to Lasterror. When the attribute list cannot be
** built whole no search is made: nil, with errSecAllocate in Lasterror.
*/
REALobject CreateSearch(CFTypeRef keychains, REALstring itemClass, REALarrayString keys,
                        REALarrayString values) {
  SecKeychainAttributeList *list = nullptr;
  Lasterror = BuildList(keys, values, &list);
  if (Lasterror != errSecSuccess) return nullptr;
  SecKeychainSearchRef search = nullptr;
  Lasterror = SecKeychainSearchCreateFromAttributes(keychains, ClassOf(itemClass), list, &search);
  REALobject result = AdoptKeychainSearch(search);
  FreeList(list);
  return result;
}

/* A nil or unbound keychain searches the search list. */
REALobject rbSecKeychainSearchCreateFromAttributes(REALobject keychain, REALstring itemClass,
                                                   REALarrayString keys, REALarrayString values) {
  Lasterror = -1;
  return CreateSearch(KeychainArgument(keychain), itemClass, keys, values);
}

/* The keychains of the array, in order; an empty or nil array searches no keychain. When
** the keychain list cannot be made no search is made: nil, with errSecAllocate in Lasterror,
** since no list would mean the whole search list. */
REALobject rbSecKeychainSearchCreateFromAttributes2(REALarrayObject keychains, REALstring itemClass,
                                                    REALarrayString keys, REALarrayString values) {
  Lasterror = -1;
  CFArrayRef list = CopyKeychainList(keychains);
  if (list == nullptr) {
    Lasterror = errSecAllocate;
    return nullptr;
  }
  REALobject result = CreateSearch(list, itemClass, keys, values);
  CFRelease(list);
  return result;
}

/*
** Appends a KeychainItemZEK for each match left in search. The listing ends at the first
** next-item call that hands out no item: with errSecItemNotFound it is complete and Lasterror
** keeps the creation status; any other status goes to Lasterror, so that a listing cut short
** is not taken for a whole one. A match whose wrapper cannot be made or appended ends it the
** same way, with errSecAllocate.
*/
void AppendMatches(REALarrayObject items, SecKeychainSearchRef search) {
  for (;;) {
    SecKeychainItemRef item = nullptr;
    const OSStatus status = SecKeychainSearchCopyNext(search, &item);
    if (status != errSecSuccess || item == nullptr) {
      if (item != nullptr) CFRelease(item);
      if (status != errSecItemNotFound) Lasterror = status;
      return;
    }
    REALobject wrapper = AdoptKeychainItem(item);
    const bool appended = wrapper != nullptr && REALAppendArrayValue(items, wrapper);
    if (wrapper != nullptr) REALUnlockObject(wrapper);
    if (!appended) {
      Lasterror = errSecAllocate;
      return;
    }
  }
}

/* Every item of the class in the keychain (nil or unbound: the search list), as an array
** that is there whatever happens: empty when the search cannot be made or finds nothing. */
REALarrayObject AllItems(REALobject keychain, REALstring itemClass) {
  Lasterror = -1;
  REALarrayObject items = REALCreateArrayObject(-1);
  SecKeychainSearchRef search = nullptr;
  Lasterror = SecKeychainSearchCreateFromAttributes(KeychainArgument(keychain), ClassOf(itemClass),
                                                    nullptr, &search);
  if (Lasterror == errSecSuccess && search != nullptr) AppendMatches(items, search);
  if (search != nullptr) CFRelease(search);
  return items;
}

/* NextItem: the next match, or nil with the status in the object's Lasterror
** (errSecItemNotFound once the matches are used up; -1 for an unbound search; errSecAllocate
** for a match whose wrapper cannot be made, which the search has passed all the same). */
REALobject rbSecKeychainSearchCopyNext(REALobject self) {
  WrapperData *data = BeginMethod(KeychainSearchData(self));
  if (data == nullptr) return nullptr;
  SecKeychainItemRef item = nullptr;
  data->Lasterror = SecKeychainSearchCopyNext(
      static_cast<SecKeychainSearchRef>(const_cast<void *>(data->Handle)), &item);
  REALobject wrapper = AdoptKeychainItem(item);
  if (item != nullptr && wrapper == nullptr) data->Lasterror = errSecAllocate;
  return wrapper;
}

}  // namespace

/* Module KeychainManagerZEK row 1. */
static const REALmethodDefinition ModuleAllItemsRows[] = {
  {REALfn(AllItems), nullptr, "AllItems(keychain as KeychainZEK, itemClass as string) as KeychainItemZEK()", kMethodFlags},
};

/* Module rows 19 and 20. */
static const REALmethodDefinition ModuleSearchRows[] = {
  {REALfn(rbSecKeychainSearchCreateFromAttributes),  nullptr, "SearchCreateFromAttributes(keychain as KeychainZEK, itemClass as string, AttributeKeys() as string, AttributeValues() as string) as KeychainSearchZEK",    kMethodFlags},
  {REALfn(rbSecKeychainSearchCreateFromAttributes2), nullptr, "SearchCreateFromAttributes(keychains() as KeychainZEK, itemClass as string, AttributeKeys() as string, AttributeValues() as string) as KeychainSearchZEK", kMethodFlags},
};

/* KeychainZEK row 2: the same AllItems, the instance standing for the keychain. */
static const REALmethodDefinition KeychainAllItemsRows[] = {
  {REALfn(AllItems), nullptr, "AllItems(itemClass as string) as KeychainItemZEK()", kMethodFlags},
};

/* KeychainSearchZEK row 1. */
static const REALmethodDefinition SearchRows[] = {
  {REALfn(rbSecKeychainSearchCopyNext), nullptr, "NextItem as KeychainItemZEK", kMethodFlags},
};

const MethodTable AllItemsModuleMethods = RowsOf(ModuleAllItemsRows);
const MethodTable SearchModuleMethods = RowsOf(ModuleSearchRows);
const MethodTable AllItemsKeychainMethods = RowsOf(KeychainAllItemsRows);
const MethodTable KeychainSearchMethods = RowsOf(SearchRows);
