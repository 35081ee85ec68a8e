/*
** keychain.cpp: the keychain operations of the host class KeychainZEK: status, lock, unlock,
** delete, default, path, name and settings.
**
** Every method first sets its object's Lasterror to -1; an unbound object (Handle 0) returns
** its empty result right there. Otherwise the method makes one Keychain Services call and
** stores its status in the object's Lasterror. The module's global Lasterror is never touched
** and nothing is raised. Strings and objects returned carry one new reference for the host.
*/
#include <cstring>

#include "bridge/text.h"
#include "keychain/tables.h"
#include "keychain/wrapper.h"

namespace {

/* Size of the buffer SecKeychainGetPath fills, terminating zero included. */
constexpr UInt32 kPathBufferSize = 1024;

/* The bound keychain of a method's object after the prologue, or null. */
WrapperData *BeginKeychainMethod(REALobject self) { return BeginMethod(KeychainData(self)); }

SecKeychainRef KeychainOf(const WrapperData *data) {
  return reinterpret_cast<SecKeychainRef>(const_cast<void *>(data->Handle));
}

/* A host string of the zero-terminated UTF-8 text; nil (the empty string) when it is empty. */
REALstring BuildUTF8String(const char *text) {
  return REALBuildUnicodeString(text, static_cast<std::int64_t>(std::strlen(text)), kEncodingUTF8);
}

/*
** Fills path (kPathBufferSize bytes, cleared first) with the keychain's path and gives the
** length the call reported back; the status goes to data's Lasterror.
*/
UInt32 CopyPath(WrapperData *data, char *path) {
  std::memset(path, 0, kPathBufferSize);
  UInt32 length = kPathBufferSize;
  data->Lasterror = SecKeychainGetPath(KeychainOf(data), &length, path);
  return length;
}

/*
** The last component of path with its extension cut: a "." after the component's first
** character, nearest to the end, becomes the end of the text. length is the path length the
** call reported; nothing beyond the buffer is read. Dots in folder names are never reached.
*/
const char *CutName(char *path, UInt32 length) {
  char *start = path;
  for (char *p = path; *p != '\0'; ++p)
    if (*p == '/') start = p + 1;
  if (length > kPathBufferSize - 1) length = kPathBufferSize - 1;
  const std::size_t first = static_cast<std::size_t>(start - path);
  for (std::size_t end = length; end > first + 1; --end) {
    if (path[end - 1] == '.') {
      path[end - 1] = '\0';
      break;
    }
  }
  return start;
}

SecKeychainStatus CopyStatus(WrapperData *data) {
  SecKeychainStatus status = 0;
  data->Lasterror = SecKeychainGetStatus(KeychainOf(data), &status);
  return status;
}

bool IsUnlocked(REALobject self) {
  WrapperData *data = BeginKeychainMethod(self);
  if (data == nullptr) return false;
  return (CopyStatus(data) & kSecUnlockStateStatus) != 0;
}

std::int32_t rbSecKeychainGetStatus(REALobject self) {
  WrapperData *data = BeginKeychainMethod(self);
  if (data == nullptr) return 0;
  return static_cast<std::int32_t>(CopyStatus(data));
}

REALstring rbSecKeychainGetPath(REALobject self) {
  WrapperData *data = BeginKeychainMethod(self);
  if (data == nullptr) return nullptr;
  char path[kPathBufferSize];
  CopyPath(data, path);
  return BuildUTF8String(path);
}

REALstring rbSecKeychainGetName(REALobject self) {
  WrapperData *data = BeginKeychainMethod(self);
  if (data == nullptr) return nullptr;
  char path[kPathBufferSize];
  UInt32 length = CopyPath(data, path);
  return BuildUTF8String(CutName(path, length));
}

/* Unlock(password as string): the password's UTF-8 bytes, without terminator. */
void rbSecKeychainUnlock2(REALobject self, REALstring password) {
  WrapperData *data = BeginKeychainMethod(self);
  if (data == nullptr) return;
  rbText text(password);
  data->Lasterror = SecKeychainUnlock(KeychainOf(data), static_cast<UInt32>(text.LengthUTF8()),
                                      text.GetUTF8(), true);
}

/* Unlock: no password, so that Keychain Services asks the user. */
void rbSecKeychainUnlock(REALobject self) {
  WrapperData *data = BeginKeychainMethod(self);
  if (data == nullptr) return;
  data->Lasterror = SecKeychainUnlock(KeychainOf(data), 0, nullptr, false);
}

/* Removes the keychain itself; the object keeps its reference until it is destroyed. */
void rbSecKeychainDelete(REALobject self) {
  WrapperData *data = BeginKeychainMethod(self);
  if (data == nullptr) return;
  data->Lasterror = SecKeychainDelete(KeychainOf(data));
}

void rbSecKeychainLock(REALobject self) {
  WrapperData *data = BeginKeychainMethod(self);
  if (data == nullptr) return;
  data->Lasterror = SecKeychainLock(KeychainOf(data));
}

void rbSecKeychainSetDefault(REALobject self) {
  WrapperData *data = BeginKeychainMethod(self);
  if (data == nullptr) return;
  data->Lasterror = SecKeychainSetDefault(KeychainOf(data));
}

/* Settings getter: a new KeychainSettingsZEK at every read, nil when the query fails. */
REALobject rbSecKeychainCopySettings(REALobject self) {
  WrapperData *data = BeginKeychainMethod(self);
  if (data == nullptr) return nullptr;
  SecKeychainSettings settings = {};
  settings.version = SEC_KEYCHAIN_SETTINGS_VERS1;
  data->Lasterror = SecKeychainCopySettings(KeychainOf(data), &settings);
  if (data->Lasterror != errSecSuccess) return nullptr;
  return NewKeychainSettingsZEK(settings);
}

/* Settings setter: the assigned object's values (all zero for nil) go to the keychain. */
void rbSecKeychainSetSettings(REALobject self, REALobject settings) {
  WrapperData *data = BeginKeychainMethod(self);
  if (data == nullptr) return;
  SecKeychainSettings record = GetSecKeychainSettingsRef(settings);
  data->Lasterror = SecKeychainSetSettings(KeychainOf(data), &record);
}

}  // namespace

/* KeychainZEK row 1. */
static const REALmethodDefinition LeadMethods[] = {
  {REALfn(IsUnlocked), nullptr, "IsUnlocked as boolean", kMethodFlags},
};

/* KeychainZEK rows 11 to 19. */
static const REALmethodDefinition Methods[] = {
  {REALfn(rbSecKeychainGetPath),      nullptr,                          "Path as string",                    kMethodFlags},
  {REALfn(rbSecKeychainGetName),      nullptr,                          "Name as string",                    kMethodFlags},
  {REALfn(rbSecKeychainGetStatus),    nullptr,                          "Status as integer",                 kMethodFlags},
  {REALfn(rbSecKeychainUnlock2),      nullptr,                          "Unlock(password as string)",        kMethodFlags},
  {REALfn(rbSecKeychainUnlock),       nullptr,                          "Unlock",                            kMethodFlags},
  {REALfn(rbSecKeychainDelete),       nullptr,                          "Delete",                            kMethodFlags},
  {REALfn(rbSecKeychainLock),         nullptr,                          "Lock",                              kMethodFlags},
  {REALfn(rbSecKeychainSetDefault),   nullptr,                          "SetDefault",                        kMethodFlags},
  {REALfn(rbSecKeychainCopySettings), REALfn(rbSecKeychainSetSettings), "Settings as KeychainSettingsZEK",   kMethodFlags},
};

/* The bits of the status word. */
static const REALconstant Constants[] = {
  {"StatusUnlocked = 1", {}},
  {"StatusReadable = 2", {}},
  {"StatusWritable = 4", {}},
};

const MethodTable KeychainLeadMethods = RowsOf(LeadMethods);
const MethodTable KeychainMethods = RowsOf(Methods);
const ConstantTable KeychainConstants = RowsOf(Constants);
