/*
** item_queries.cpp: the module's dictionary item functions, rows 27 to 34 of
** KeychainManagerZEK: DeleteItem, UpdateItem, CopyMatching, CopyMatchingDictionaries,
** CopyMatchingItems, GetPassword and the two forms of AddItem.
**
** Each method converts its host Dictionary into a Core Foundation dictionary of its own,
** forces or removes the return keys its purpose needs, makes one Keychain Services call and
** turns what comes back into host values. A forced key is added only when the query lacks
** it, so a value the host program gave, false included, stands; removals take a key out
** whatever its value.
**
** A query that cannot be converted whole never reaches Keychain Services: a delete or update
** without one of its criteria would act on more items than were asked for. The method then
** fails with errSecAllocate in Lasterror when memory ran out, else errSecParam: a key that is
** nil (or has no Core Foundation form), a text its encoding cannot hold, a MemoryBlock of
** unknown size, a Dictionary that contains itself or nests too deep.
**
** The four calls are bound weakly; a method whose call the running system lacks returns its
** empty result with Lasterror -1, converts nothing and raises nothing.
*/
#include <new>

#include "bridge/cf_to_variant.h"
#include "bridge/text.h"
#include "bridge/variant_to_cf.h"
#include "frame/host_calls.h"
#include "frame/host_objects.h"
#include "frame/keychain_services.h"
#include "frame/plugin_types.h"
#include "keychain/wrapper.h"
#include "manager/item_queries.h"
#include "manager/item_queries_test_control.h"
#include "manager/lasterror.h"
#include "manager/tables.h"

namespace {

const char kNilObjectException[] = "NilObjectException";
const char kQueryIsNil[] = "query is nil";
const char kAttributesToUpdateIsNil[] = "attributesToUpdate is nil";
const char kAttributesDictionaryIsNil[] = "attributesDictionary is nil";

/* The return key a method forces (added with true when absent) and the three it removes. */
struct ReturnRule {
  const KeychainServicesKey *forced;
  const KeychainServicesKey *removed[3];
};

const ReturnRule DictionariesRule = {&kSecReturnAttributes,
                                     {&kSecReturnData, &kSecReturnRef, &kSecReturnPersistentRef}};
const ReturnRule ItemsRule        = {&kSecReturnRef,
                                     {&kSecReturnData, &kSecReturnAttributes, &kSecReturnPersistentRef}};
const ReturnRule PasswordRule     = {&kSecReturnData,
                                     {&kSecReturnRef, &kSecReturnPersistentRef, &kSecReturnAttributes}};

/* Adds the pair unless the key is there; false when Core Foundation finds no room for it
** (it throws std::bad_alloc then, and the query must still be released). */
bool AddPair(CFMutableDictionaryRef query, CFTypeRef key, CFTypeRef value) noexcept {
  try {
    CFDictionaryAddValue(query, key, value);
    return true;
  } catch (const std::bad_alloc &) {
    return false;
  }
}

/* False, with errSecAllocate in Lasterror, when the forced key finds no room. */
bool ApplyReturnRule(CFMutableDictionaryRef query, const ReturnRule &rule) {
  if (!AddPair(query, *rule.forced, kCFBooleanTrue)) {
    Lasterror = errSecAllocate;
    return false;
  }
  for (const KeychainServicesKey *key : rule.removed) CFDictionaryRemoveValue(query, *key);
  return true;
}

/* How a host Dictionary fared in conversion. */
enum class QueryOutcome { Made, Failed, Damaged };

/*
** The Dictionary as a new mutable Core Foundation dictionary the caller releases (Made); null
** when none could be made (Failed), or when a key or value was lost on the way (Damaged), with
** Lasterror then errSecAllocate for memory that ran out, else errSecParam (a value without a
** Core Foundation form, a Dictionary that contains itself or nests too deep).
*/
CFMutableDictionaryRef ConvertQuery(REALdictionary dictionary, QueryOutcome *outcome) {
  ConversionLoss loss;
  CFMutableDictionaryRef converted = NewCFDictionary(dictionary, &loss);
  *outcome = converted == nullptr ? QueryOutcome::Failed : QueryOutcome::Made;
  if (converted != nullptr && (loss.outOfMemory || loss.unconvertible || loss.tooDeep)) {
    CFRelease(converted);
    converted = nullptr;
    *outcome = QueryOutcome::Damaged;
    Lasterror = loss.outOfMemory ? errSecAllocate : errSecParam;
  }
  return converted;
}

/*
** The steps of the boolean methods before their call: Lasterror -1, the by-reference variable
** (if any) emptied, a nil Dictionary raising `message`, the presence test, and the
** conversion (raising `message` when no dictionary can be made). Gives the query dictionary,
** which the caller releases, or null when the method returns false at once.
*/
template <typename T>
CFMutableDictionaryRef BeginQuery(REALdictionary dictionary, const char *message, bool (*present)(),
                                  T **variable) {
  Lasterror = -1;
  ClearByRefVariable(variable);
  if (dictionary == nullptr) {
    RaiseException(kNilObjectException, message);
    return nullptr;
  }
  if (!present()) return nullptr;
  QueryOutcome outcome;
  CFMutableDictionaryRef query = ConvertQuery(dictionary, &outcome);
  if (outcome == QueryOutcome::Failed) RaiseException(kNilObjectException, message);
  return query;
}

/* The same for a method without a by-reference result. */
CFMutableDictionaryRef BeginQuery(REALdictionary dictionary, const char *message, bool (*present)()) {
  return BeginQuery(dictionary, message, present, static_cast<REALobject *>(nullptr));
}

/* The step after the call: Lasterror takes the status and the query is released. True for
** status 0. */
bool EndQuery(CFMutableDictionaryRef query, OSStatus status) {
  Lasterror = status;
  CFRelease(query);
  return status == errSecSuccess;
}

/* The same, after which a result that came back, whatever the status, is converted into the
** variable (when there is one) and released. */
template <typename T>
bool EndQuery(CFMutableDictionaryRef query, OSStatus status, CFTypeRef found, T **variable,
              T *(*convert)(CFTypeRef)) {
  if (found != nullptr) {
    if (variable != nullptr) *variable = convert(found);
    CFRelease(found);
  }
  return EndQuery(query, status);
}

/* EndQuery for a read, whose answer is all it gives: a result that memory kept from being
** made whole is given up, leaving the variable nil and errSecAllocate as the status. (An add
** keeps its own status: the item is there whatever became of the value describing it.) */
template <typename T>
bool EndRead(CFMutableDictionaryRef query, OSStatus status, CFTypeRef found, T **variable,
             T *(*convert)(CFTypeRef)) {
  EndQuery(query, status, found, variable, convert);
  if (PluginCallResultLost()) {
    ClearByRefVariable(variable);
    Lasterror = errSecAllocate;
  }
  return Lasterror == errSecSuccess;
}

/* GetPassword's result: the bytes of data as a new MemoryBlock; nil for empty data or any
** other type. */
REALmemoryBlock PasswordBytes(CFTypeRef value) {
  if (CFGetTypeID(value) != CFDataGetTypeID()) return nullptr;
  return CFData2RBMemory(static_cast<CFDataRef>(value));
}

/* What an array method keeps of the matches: members of one type, each converted. */
struct MemberRule {
  CFTypeID (*type)();
  REALobject (*convert)(CFTypeRef member);
};

/* Appends rule.convert(member) at index *next (and counts it) when the member is of the
** rule's type. False when the member was lost: its conversion gave nil (a member of the
** rule's type always has a host form) or marked the call's result lost, or the insert found
** no room; nothing is counted then. */
bool AppendMember(REALarrayObject result, std::int32_t *next, CFTypeRef member, const MemberRule &rule) {
  if (member == nullptr || CFGetTypeID(member) != rule.type()) return true;
  REALobject converted = rule.convert(member);
  const bool appended = converted != nullptr && !PluginCallResultLost() &&
                        REALInsertArrayValue(result, *next, converted);
  if (converted != nullptr) REALUnlockObject(converted);
  if (appended) ++*next;
  return appended;
}

/* Appends to the host array, in order and without gaps, the members of the array that the
** rule keeps; false, after the first member that was lost, when not all are there. The array
** stays the caller's. */
bool AddMembers(REALarrayObject result, CFArrayRef array, const MemberRule &rule) {
  const CFIndex count = CFArrayGetCount(array);
  SharedVariants shared(count > 1);   /* the matches' attribute dictionaries share keys and values */
  std::int32_t next = 0;
  for (CFIndex j = 0; j < count; ++j)
    if (!AppendMember(result, &next, CFArrayGetValueAtIndex(array, j), rule)) return false;
  return true;
}

REALobject DictionaryMember(CFTypeRef member) {
  return CFDictionaryRB(static_cast<CFDictionaryRef>(member));
}

REALobject KeychainItemMember(CFTypeRef member) {
  return NewKeychainItemZEK(static_cast<SecKeychainItemRef>(const_cast<void *>(member)));
}

/* Through its guard: the type function is bound weakly. */
CFTypeID KeychainItemType() { return SecKeychainItemGetTypeID(); }

const MemberRule DictionaryMembers   = {CFDictionaryGetTypeID, DictionaryMember};
const MemberRule KeychainItemMembers = {KeychainItemType, KeychainItemMember};

/*
** The array methods: a nil query raises and gives nil with Lasterror untouched. Otherwise
** the result starts as an empty array of `create`; then Lasterror -1, the presence test, the
** conversion (no exception when it fails), the return rule and the call. What came back
** fills the result: an array's members that the rule keeps, or a single value (a match
** limit of one, by default or given) as the one member of the result when the rule keeps it.
** A member lost for lack of memory gives no part of the answer: an empty array of `create`
** (nil when even that cannot be made) and errSecAllocate.
*/
template <typename Array>
Array CopyMatchingArray(REALdictionary dictionary, Array (*create)(std::int32_t), const ReturnRule &rule,
                        const MemberRule &members) {
  if (dictionary == nullptr) {
    RaiseException(kNilObjectException, kQueryIsNil);
    return nullptr;
  }
  Array result = create(-1);
  Lasterror = -1;
  if (!SecItemCopyMatchingPresent()) return result;
  QueryOutcome outcome;
  CFMutableDictionaryRef query = ConvertQuery(dictionary, &outcome);
  if (query == nullptr) return result;
  if (!ApplyReturnRule(query, rule)) {
    CFRelease(query);
    return result;
  }
  CFTypeRef found = nullptr;
  Lasterror = SecItemCopyMatching(query, &found);
  bool whole = true;
  if (found != nullptr) {
    if (CFGetTypeID(found) == CFArrayGetTypeID()) {
      whole = AddMembers(result, static_cast<CFArrayRef>(found), members);
    } else {
      std::int32_t next = 0;
      whole = AppendMember(result, &next, found, members);
    }
    CFRelease(found);
  }
  CFRelease(query);
  if (!whole) {
    if (result != nullptr) REALUnlockObject(result);
    result = create(-1);
    Lasterror = errSecAllocate;
  }
  return result;
}

/* ---- The eight methods */

bool DeleteItem(REALdictionary dictionary) {
  CFMutableDictionaryRef query = BeginQuery(dictionary, kQueryIsNil, SecItemDeletePresent);
  if (query == nullptr) return false;
  return EndQuery(query, SecItemDelete(query));
}

/* A nil attributes Dictionary raises only when the query is there; attributes that cannot
** be converted make the method fail without an exception. */
bool UpdateItem(REALdictionary dictionary, REALdictionary attributesToUpdate) {
  if (dictionary != nullptr && attributesToUpdate == nullptr) {
    Lasterror = -1;
    RaiseException(kNilObjectException, kAttributesToUpdateIsNil);
    return false;
  }
  CFMutableDictionaryRef query = BeginQuery(dictionary, kQueryIsNil, SecItemUpdatePresent);
  if (query == nullptr) return false;
  QueryOutcome outcome;
  CFMutableDictionaryRef attributes = ConvertQuery(attributesToUpdate, &outcome);
  if (attributes == nullptr) {
    CFRelease(query);
    return false;
  }
  const OSStatus status = SecItemUpdate(query, attributes);
  CFRelease(attributes);
  return EndQuery(query, status);
}

bool CopyMatching(REALdictionary dictionary, REALobject *result) {
  CFMutableDictionaryRef query = BeginQuery(dictionary, kQueryIsNil, SecItemCopyMatchingPresent, result);
  if (query == nullptr) return false;
  CFTypeRef found = nullptr;
  const OSStatus status = SecItemCopyMatching(query, &found);
  return EndRead(query, status, found, result, GetCFTypeAsVariantSpecial);
}

REALarrayDictionary CopyMatchingDics(REALdictionary dictionary) {
  return CopyMatchingArray(dictionary, REALCreateArrayDictionary, DictionariesRule, DictionaryMembers);
}

REALarrayObject CopyMatchingItems(REALdictionary dictionary) {
  return CopyMatchingArray(dictionary, REALCreateArrayObject, ItemsRule, KeychainItemMembers);
}

bool rbGetPassword(REALdictionary dictionary, REALmemoryBlock *result) {
  CFMutableDictionaryRef query = BeginQuery(dictionary, kQueryIsNil, SecItemCopyMatchingPresent, result);
  if (query == nullptr) return false;
  if (!ApplyReturnRule(query, PasswordRule)) {
    CFRelease(query);
    return false;
  }
  CFTypeRef found = nullptr;
  const OSStatus status = SecItemCopyMatching(query, &found);
  return EndQuery(query, status, found, result, PasswordBytes);
}

/* The key that names the keychain to add to. Read only after SecItemAddToKeychainPresent,
** which tested its weak address (the key came with 10.7, a system after SecItemAdd). */
KC_BEGIN_WEAK_CONSTANT_READS
CFStringRef UseKeychainKey() { return KeychainServicesConstant(&kSecUseKeychain); }
KC_END_WEAK_CONSTANT_READS

/*
** The two AddItem forms: the keychain, when one with a reference is given, goes in as
** kSecUseKeychain unless the attributes name one already. With a variable, the result of the
** add is converted into it. Adding to a named keychain needs kSecUseKeychain as well as
** SecItemAdd: on a system without the key (10.6) such an add fails as a missing call does,
** with Lasterror -1 and nothing converted, rather than adding to the default keychain.
*/
bool AddItemTo(REALobject keychain, REALdictionary attributesDictionary, REALobject *result) {
  const SecKeychainRef target = KeychainArgument(keychain);
  CFMutableDictionaryRef attributes =
      BeginQuery(attributesDictionary, kAttributesDictionaryIsNil,
                 target != nullptr ? SecItemAddToKeychainPresent : SecItemAddPresent, result);
  if (attributes == nullptr) return false;
  if (target != nullptr && !AddPair(attributes, UseKeychainKey(), target)) return EndQuery(attributes, errSecAllocate);
  CFTypeRef added = nullptr;
  const OSStatus status = SecItemAdd(attributes, result != nullptr ? &added : nullptr);
  return EndQuery(attributes, status, added, result, GetCFTypeAsVariantSpecial);
}

bool AddItemK(REALobject keychain, REALdictionary attributesDictionary) {
  return AddItemTo(keychain, attributesDictionary, nullptr);
}

bool AddItemK2(REALobject keychain, REALdictionary attributesDictionary, REALobject *result) {
  return AddItemTo(keychain, attributesDictionary, result);
}

const REALmethodDefinition ItemQueryRows[] = {
  /* function                   setter   declaration                                                     flags */
  {REALfn(DeleteItem),          nullptr, "DeleteItem(Query as Dictionary) as boolean",                   kMethodFlags},
  {REALfn(UpdateItem),          nullptr, "UpdateItem(Query as Dictionary, attributesToUpdate as dictionary) as boolean", kMethodFlags},
  {REALfn(CopyMatching),        nullptr, "CopyMatching(Query as dictionary, byref result as variant) as boolean", kMethodFlags},
  {REALfn(CopyMatchingDics),    nullptr, "CopyMatchingDictionaries(Query as dictionary) as Dictionary()", kMethodFlags},
  {REALfn(CopyMatchingItems),   nullptr, "CopyMatchingItems(Query as dictionary) as KeychainItemZEK()", kMethodFlags},
  {REALfn(rbGetPassword),       nullptr, "GetPassword(Query as dictionary, byref result as Memoryblock) as boolean", kMethodFlags},
  {REALfn(AddItemK),            nullptr, "AddItem(Keychain as KeychainZEK, attributesDictionary as dictionary) as boolean", kMethodFlags},
  {REALfn(AddItemK2),           nullptr, "AddItem(Keychain as KeychainZEK, attributesDictionary as dictionary, byref result as variant) as boolean", kMethodFlags},
};

}  // namespace

const MethodTable ItemQueryMethods = RowsOf(ItemQueryRows);

REALobject GetCFTypeAsVariantSpecial(CFTypeRef value) {
  const CFTypeID type = CFGetTypeID(value);
  void *ref = const_cast<void *>(value);
  if (type == SecKeychainGetTypeID()) return NewKeychainZEK(static_cast<SecKeychainRef>(ref));
  if (type == SecKeychainItemGetTypeID()) return NewKeychainItemZEK(static_cast<SecKeychainItemRef>(ref));
  if (type == SecKeychainSearchGetTypeID()) return NewKeychainSearchZEK(static_cast<SecKeychainSearchRef>(ref));
  return GetCFTypeAsVariant(value);
}

bool AddDictionaryArray(REALarrayObject result, CFArrayRef array) { return AddMembers(result, array, DictionaryMembers); }

bool AddKeychainItemArray(REALarrayObject result, CFArrayRef array) { return AddMembers(result, array, KeychainItemMembers); }

