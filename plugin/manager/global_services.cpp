/*
** global_services.cpp: the module's keychain services that belong to no one keychain or
** item: user interaction, locking every keychain, the default keychain, opening keychains,
** the search list, the preference domain, the default and search list of each domain, items
** from persistent references, and error message texts; and the conversions between host
** arrays of KeychainZEK and Core Foundation arrays of keychain references.
**
** Every function but ErrorMessageString sets Lasterror to -1 on entry and to the status of
** its one Keychain Services call afterwards; one that returns before its call leaves -1.
** Failures never raise; a nil list or keychain that a setter needs raises
** "NilObjectException". Objects and arrays returned carry one new reference for the host;
** every Core Foundation reference obtained here is released before the function returns.
*/
#include "bridge/files.h"
#include "bridge/text.h"
#include "bridge/variant_to_cf.h"
#include "frame/host_objects.h"
#include "frame/keychain_services.h"
#include "keychain/wrapper.h"
#include "manager/keychain_lists.h"
#include "manager/lasterror.h"
#include "manager/tables.h"

/* ---- Keychain arrays ---- */

CFArrayRef CopyKeychainList(REALarrayObject list) {
  CFMutableArrayRef keychains = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
  if (keychains == nullptr) {
    PluginCallMarkUnreadable();
    return nullptr;
  }
  CFIndex appended = 0;
  const std::int32_t upperBound = REALGetArrayUBound(list);
  for (std::int32_t i = 0; i <= upperBound; ++i) {
    REALobject element = nullptr;
    REALGetArrayValue(list, i, &element);
    if (element == nullptr) continue;
    if (SecKeychainRef keychain = KeychainArgument(element)) {
      CFArrayAppendValue(keychains, keychain);
      ++appended;
    }
    REALUnlockObject(element);
  }
  /* a keychain that could not be appended would shorten the list: the call must not go on */
  if (CFArrayGetCount(keychains) != appended) PluginCallMarkUnreadable();
  return keychains;
}

void AddKeychainArray(REALarrayObject array, CFArrayRef keychains) {
  const CFIndex count = CFArrayGetCount(keychains);
  std::int32_t next = 0;
  for (CFIndex j = 0; j < count; ++j) {
    const void *value = CFArrayGetValueAtIndex(keychains, j);
    if (value == nullptr || CFGetTypeID(value) != SecKeychainGetTypeID()) continue;
    REALobject keychain = NewKeychainZEK(static_cast<SecKeychainRef>(const_cast<void *>(value)));
    REALInsertArrayValue(array, next++, keychain);
    if (keychain != nullptr) REALUnlockObject(keychain);
  }
}

namespace {

/* The keychain a call handed out, when its status is 0; otherwise nil, and a reference that
** came back all the same is released. */
REALobject AdoptKeychainOnSuccess(OSStatus status, SecKeychainRef keychain) {
  if (status == errSecSuccess) return AdoptKeychain(keychain);
  if (keychain != nullptr) CFRelease(keychain);
  return nullptr;
}

/* A new host array of the keychains of a copied list, which is released; the array is
** empty when no list came back. */
REALarrayObject AdoptKeychainList(CFArrayRef keychains) {
  REALarrayObject result = REALCreateArrayObject(-1);
  if (keychains != nullptr) {
    AddKeychainArray(result, keychains);
    CFRelease(keychains);
  }
  return result;
}

/*
** The search-list setters: set (one Keychain Services call) gets the Core Foundation list of
** the host list, which is released afterwards. A nil list raises "list is nil"; when the
** list cannot be made there is no call and Lasterror is -108 (allocation failed).
*/
template <typename Set>
void SetList(REALarrayObject list, Set set) {
  Lasterror = -1;
  if (list == nullptr) {
    RaiseException("NilObjectException", "list is nil");
    return;
  }
  CFArrayRef keychains = CopyKeychainList(list);
  if (keychains == nullptr) {
    Lasterror = errSecAllocate;
    return;
  }
  Lasterror = set(keychains);
  CFRelease(keychains);
}

/* Opens the keychain at the zero-terminated path; nil unless the status is 0. */
REALobject OpenAtPath(const char *path) {
  SecKeychainRef keychain = nullptr;
  Lasterror = SecKeychainOpen(path, &keychain);
  return AdoptKeychainOnSuccess(Lasterror, keychain);
}

/* ---- User interaction and locking ---- */

bool rbSecKeychainGetUserInteractionAllowed() {
  Lasterror = -1;
  Boolean allowed = false;
  Lasterror = SecKeychainGetUserInteractionAllowed(&allowed);
  return allowed != 0;
}

void rbSecKeychainSetUserInteractionAllowed(bool allowed) {
  Lasterror = -1;
  Lasterror = SecKeychainSetUserInteractionAllowed(allowed);
}

void rbSecKeychainLockAll() {
  Lasterror = -1;
  Lasterror = SecKeychainLockAll();
}

/* ---- The default keychain and opening ---- */

/* The default keychain of the current domain; nil unless the status is 0. */
REALobject rbSecKeychainCopyDefault() {
  Lasterror = -1;
  SecKeychainRef keychain = nullptr;
  Lasterror = SecKeychainCopyDefault(&keychain);
  return AdoptKeychainOnSuccess(Lasterror, keychain);
}

/* Open(path as string): a nil path gives nil without a call. Keychain Services opens any
** path; a file that is missing shows only when the keychain is used. */
REALobject rbSecKeychainOpenPath(REALstring path) {
  Lasterror = -1;
  if (path == nullptr) return nullptr;
  rbText text(path);
  return OpenAtPath(text.GetUTF8());
}

/* Open(file as folderitem): the item's POSIX path as it comes, so an item for a file that
** does not exist yet opens its path. A nil item, or one that gives no path (an item inside a
** folder that does not exist), gives nil without a call: Keychain Services reads the path it
** is given, and a null one crashes the host. */
REALobject rbSecKeychainOpenFile(REALfolderItem file) {
  Lasterror = -1;
  if (file == nullptr) return nullptr;
  rbPath path(file);
  const char *unixPath = path.GetUnixPath();
  if (unixPath == nullptr) return nullptr;
  return OpenAtPath(unixPath);
}

/* ---- Search lists and preference domains ---- */

/* A host program's domain number as the SDK's domain type (an enumeration). A number that
** names no domain goes on unchanged, for Keychain Services to refuse. */
SecPreferencesDomain DomainOf(std::int32_t domain) { return static_cast<SecPreferencesDomain>(domain); }

REALarrayObject rbSecKeychainCopySearchList() {
  Lasterror = -1;
  CFArrayRef keychains = nullptr;
  Lasterror = SecKeychainCopySearchList(&keychains);
  return AdoptKeychainList(keychains);
}

void rbSecKeychainSetSearchList(REALarrayObject list) {
  SetList(list, [](CFArrayRef keychains) { return SecKeychainSetSearchList(keychains); });
}

/* The current preference domain; -1 when Keychain Services does not fill it. */
std::int32_t rbSecKeychainGetPreferenceDomain() {
  Lasterror = -1;
  SecPreferencesDomain domain = static_cast<SecPreferencesDomain>(-1);
  Lasterror = SecKeychainGetPreferenceDomain(&domain);
  return static_cast<std::int32_t>(domain);
}

void rbSecKeychainSetPreferenceDomain(std::int32_t domain) {
  Lasterror = -1;
  Lasterror = SecKeychainSetPreferenceDomain(DomainOf(domain));
}

REALarrayObject rbSecKeychainCopyDomainSearchList(std::int32_t domain) {
  Lasterror = -1;
  CFArrayRef keychains = nullptr;
  Lasterror = SecKeychainCopyDomainSearchList(DomainOf(domain), &keychains);
  return AdoptKeychainList(keychains);
}

void rbSecKeychainSetDomainSearchList(std::int32_t domain, REALarrayObject list) {
  SetList(list, [domain](CFArrayRef keychains) { return SecKeychainSetDomainSearchList(DomainOf(domain), keychains); });
}

/* The domain's default keychain whenever a reference comes back, whatever the status. */
REALobject rbSecKeychainCopyDomainDefault(std::int32_t domain) {
  Lasterror = -1;
  SecKeychainRef keychain = nullptr;
  Lasterror = SecKeychainCopyDomainDefault(DomainOf(domain), &keychain);
  return AdoptKeychain(keychain);
}

/* A nil or unbound keychain raises "keychain is nil" and makes no call. */
void rbSecKeychainSetDomainDefault(std::int32_t domain, REALobject keychain) {
  Lasterror = -1;
  SecKeychainRef reference = KeychainArgument(keychain);
  if (reference == nullptr) {
    RaiseException("NilObjectException", "keychain is nil");
    return;
  }
  Lasterror = SecKeychainSetDomainDefault(DomainOf(domain), reference);
}

/* ---- Persistent references ---- */

/* The item that the bytes of a persistent reference name, wrapped whenever a reference comes
** back, whatever the status. A nil MemoryBlock raises "data is nil"; one whose bytes cannot be
** had makes no call: -50 for a block of unknown size, -108 when memory ran out. */
REALobject rbSecKeychainItemCopyFromPersistentReference(REALmemoryBlock data) {
  Lasterror = -1;
  if (data == nullptr) {
    RaiseException("NilObjectException", "data is nil");
    return nullptr;
  }
  ConversionLoss loss;
  CFDataRef reference = RBMemory2CFData(data, &loss);
  if (reference == nullptr) {
    Lasterror = loss.unconvertible ? errSecParam : errSecAllocate;
    return nullptr;
  }
  SecKeychainItemRef item = nullptr;
  Lasterror = SecKeychainItemCopyFromPersistentReference(reference, &item);
  CFRelease(reference);
  return AdoptKeychainItem(item);
}

/* ---- Error message texts ---- */

/* Keychain Services' text for the code; nil (the empty string) when there is none.
** Lasterror is left alone, so the text of the last status can be asked for. */
REALstring rbSecCopyErrorMessageString(std::int32_t error) {
  CFStringRef message = SecCopyErrorMessageString(error, nullptr);
  if (message == nullptr) return nullptr;
  REALstring text = CFString2RBString(message);
  CFRelease(message);
  return text;
}

}  // namespace

/* Module KeychainManagerZEK rows 10 to 18. */
static const REALmethodDefinition ServiceRows[] = {
  {REALfn(rbSecCopyErrorMessageString),                  nullptr,                                  "ErrorMessageString(error as integer) as string",                      kMethodFlags},
  {REALfn(rbSecKeychainSetDomainDefault),                nullptr,                                  "SetDomainDefault(domain as integer, keychain as KeychainZEK)",        kMethodFlags},
  {REALfn(rbSecKeychainCopyDomainDefault),               nullptr,                                  "DomainDefault(domain as integer) as KeychainZEK",                     kMethodFlags},
  {REALfn(rbSecKeychainSetDomainSearchList),             nullptr,                                  "SetDomainSearchList(domain as integer, list() as KeychainZEK)",       kMethodFlags},
  {REALfn(rbSecKeychainCopyDomainSearchList),            nullptr,                                  "DomainSearchList(domain as integer) as KeychainZEK()",                kMethodFlags},
  {REALfn(rbSecKeychainGetPreferenceDomain),             REALfn(rbSecKeychainSetPreferenceDomain), "PreferenceDomain as integer",                                         kMethodFlags},
  {REALfn(rbSecKeychainSetSearchList),                   nullptr,                                  "SetSearchList(list() as KeychainZEK)",                                kMethodFlags},
  {REALfn(rbSecKeychainCopySearchList),                  nullptr,                                  "SearchList as KeychainZEK()",                                         kMethodFlags},
  {REALfn(rbSecKeychainItemCopyFromPersistentReference), nullptr,                                  "ItemFromPersistentReference(data as memoryblock) as KeychainItemZEK", kMethodFlags},
};
const MethodTable GlobalServiceMethods = RowsOf(ServiceRows);

/* Module rows 21 to 23. */
static const REALmethodDefinition OpenRows[] = {
  {REALfn(rbSecKeychainOpenFile),    nullptr, "Open(file as folderitem) as KeychainZEK", kMethodFlags},
  {REALfn(rbSecKeychainOpenPath),    nullptr, "Open(path as string) as KeychainZEK",     kMethodFlags},
  {REALfn(rbSecKeychainCopyDefault), nullptr, "Default as KeychainZEK",                  kMethodFlags},
};
const MethodTable OpenDefaultMethods = RowsOf(OpenRows);

/* Module rows 25 and 26. */
static const REALmethodDefinition LockRows[] = {
  {REALfn(rbSecKeychainLockAll),                   nullptr,                                        "LockAll",                           kMethodFlags},
  {REALfn(rbSecKeychainGetUserInteractionAllowed), REALfn(rbSecKeychainSetUserInteractionAllowed), "UserInteractionAllowed as boolean", kMethodFlags},
};
const MethodTable LockInteractionMethods = RowsOf(LockRows);
