/*
** password.cpp: finding and adding generic passwords (service and account) and internet
** passwords (server, security domain, account, path, port, protocol, authentication type)
** through the classic Keychain Services calls.
**
** Each function is registered twice: in the module KeychainManagerZEK, whose first argument is
** the keychain, and in KeychainZEK, where the host passes the instance as that argument. Either
** way the functions report only through the global Lasterror: -1 at entry, then the status of
** their one call. A nil or unbound keychain is passed on as a null reference. The result is a
** new KeychainItemZEK whenever the call handed out an item reference, else nil; the wrapper
** then holds the only reference to the item, and the host owns the wrapper.
**
** Text arguments go as UTF-8 length and pointer in one of two forms, fixed per argument: the
** text form (an empty string is length 0 with a pointer to an empty text) or the optional form
** (an empty string is length 0 with a null pointer, so that no value is given).
**
** Protocol and authentication type are four-character codes; only an empty string is 0 (any).
** A protocol is its code, first character in the most significant byte. Keychain Services
** defines authentication types as the word whose bytes in memory are the characters (on a
** little-endian machine the byte-swapped code), so "dflt" from a host program reaches it as
** kSecAuthenticationTypeDefault, the value every other program stores.
*/
#include "bridge/text.h"
#include "frame/host_objects.h"
#include "keychain/tables.h"
#include "keychain/wrapper.h"
#include "manager/lasterror.h"

#include <cstring>

namespace {

UInt32 LengthOf(rbText &text) { return static_cast<UInt32>(text.LengthUTF8()); }

/*
** A four-character code from a host string; nil or a string of no bytes gives 0 (any). A
** string with bytes that do not convert is an unreadable argument (bridge/text.h): the call
** then makes no Keychain Services call, so it never goes on as "any".
*/
FourCharCode CodeOf(REALstring string) {
  rbData bytes(string);
  return bytes.length > 0 ? REALstringToOSType(string) : 0;
}

/* The authentication type of a host string: its code's characters in memory order. */
SecAuthenticationType AuthenticationTypeOf(REALstring string) {
  const FourCharCode code = CodeOf(string);
  const unsigned char chars[4] = {
    static_cast<unsigned char>(code >> 24), static_cast<unsigned char>(code >> 16),
    static_cast<unsigned char>(code >> 8),  static_cast<unsigned char>(code)};
  FourCharCode type = 0;
  std::memcpy(&type, chars, sizeof chars);
  return static_cast<SecAuthenticationType>(type);
}

/* The search and identity arguments of an internet password, converted in declared order.
** The security domain's form differs between the functions; the path is always optional. */
struct InternetArguments {
  rbText server, domain, account, path;
  UInt16 port;
  SecProtocolType protocol;
  SecAuthenticationType authentication;
  bool domainOptional;

  InternetArguments(REALstring serverName, REALstring securityDomain, REALstring accountName,
                    REALstring pathName, std::int32_t portNumber, REALstring protocolCode,
                    REALstring authenticationType, bool optionalDomain)
      : server(serverName), domain(securityDomain), account(accountName), path(pathName),
        port(static_cast<UInt16>(portNumber)), protocol(static_cast<SecProtocolType>(CodeOf(protocolCode))),
        authentication(AuthenticationTypeOf(authenticationType)), domainOptional(optionalDomain) {}

  const char *Domain() { return domainOptional ? domain.GetUTF8Nil() : domain.GetUTF8(); }
};

/* Stores a copy of the secret (nil when empty) and hands the secret back. */
void TakeSecret(void *secret, UInt32 length, REALmemoryBlock *password) {
  if (secret == nullptr) return;
  REALmemoryBlock block = REALBuildMemoryblock(secret, static_cast<std::int32_t>(length));
  if (password != nullptr) *password = block;
  else if (block != nullptr) REALUnlockObject(block);
  SecKeychainItemFreeContent(nullptr, secret);
}

OSStatus FindInternet(SecKeychainRef keychain, InternetArguments &args, UInt32 *length,
                      void **secret, SecKeychainItemRef *item) {
  return SecKeychainFindInternetPassword(
      keychain, LengthOf(args.server), args.server.GetUTF8(), LengthOf(args.domain), args.Domain(),
      LengthOf(args.account), args.account.GetUTF8(), LengthOf(args.path), args.path.GetUTF8Nil(),
      args.port, args.protocol, args.authentication, length, secret, item);
}

OSStatus AddInternet(SecKeychainRef keychain, InternetArguments &args, UInt32 passwordLength,
                     const void *password, SecKeychainItemRef *item) {
  return SecKeychainAddInternetPassword(
      keychain, LengthOf(args.server), args.server.GetUTF8(), LengthOf(args.domain), args.Domain(),
      LengthOf(args.account), args.account.GetUTF8(), LengthOf(args.path), args.path.GetUTF8Nil(),
      args.port, args.protocol, args.authentication, passwordLength, password, item);
}

OSStatus FindGeneric(SecKeychainRef keychain, REALstring serviceName, REALstring accountName,
                     UInt32 *length, void **secret, SecKeychainItemRef *item) {
  rbText service(serviceName), account(accountName);
  return SecKeychainFindGenericPassword(keychain, LengthOf(service), service.GetUTF8(),
                                        LengthOf(account), account.GetUTF8(), length, secret, item);
}

OSStatus AddGeneric(SecKeychainRef keychain, REALstring serviceName, REALstring accountName,
                    UInt32 passwordLength, const void *password, SecKeychainItemRef *item) {
  rbText service(serviceName), account(accountName);
  return SecKeychainAddGenericPassword(keychain, LengthOf(service), service.GetUTF8(),
                                       LengthOf(account), account.GetUTF8(), passwordLength,
                                       password, item);
}

REALobject rbSecKeychainFindInternetPassword(REALobject keychain, REALstring serverName,
                                             REALstring securityDomain, REALstring accountName,
                                             REALstring path, std::int32_t port,
                                             REALstring protocol, REALstring authenticationType,
                                             REALmemoryBlock *password) {
  ClearByRefVariable(password);
  Lasterror = -1;
  InternetArguments args(serverName, securityDomain, accountName, path, port, protocol,
                         authenticationType, false);
  UInt32 length = 0;
  void *secret = nullptr;
  SecKeychainItemRef item = nullptr;
  Lasterror = FindInternet(KeychainArgument(keychain), args, &length, &secret, &item);
  REALobject result = AdoptKeychainItem(item);
  TakeSecret(secret, length, password);
  return result;
}

REALobject rbSecKeychainFindGenericPassword(REALobject keychain, REALstring serviceName,
                                            REALstring accountName, REALmemoryBlock *password) {
  ClearByRefVariable(password);
  Lasterror = -1;
  UInt32 length = 0;
  void *secret = nullptr;
  SecKeychainItemRef item = nullptr;
  Lasterror = FindGeneric(KeychainArgument(keychain), serviceName, accountName, &length, &secret,
                          &item);
  REALobject result = AdoptKeychainItem(item);
  TakeSecret(secret, length, password);
  return result;
}

REALobject rbSecKeychainFindInternetItem(REALobject keychain, REALstring serverName,
                                         REALstring securityDomain, REALstring accountName,
                                         REALstring path, std::int32_t port, REALstring protocol,
                                         REALstring authenticationType) {
  Lasterror = -1;
  InternetArguments args(serverName, securityDomain, accountName, path, port, protocol,
                         authenticationType, false);
  SecKeychainItemRef item = nullptr;
  Lasterror = FindInternet(KeychainArgument(keychain), args, nullptr, nullptr, &item);
  return AdoptKeychainItem(item);
}

REALobject rbSecKeychainFindGenericItem(REALobject keychain, REALstring serviceName,
                                        REALstring accountName) {
  Lasterror = -1;
  SecKeychainItemRef item = nullptr;
  Lasterror = FindGeneric(KeychainArgument(keychain), serviceName, accountName, nullptr, nullptr,
                          &item);
  return AdoptKeychainItem(item);
}

/* MemoryBlock password: the whole block (nil: length 0, null pointer). */
REALobject rbSecKeychainAddGenericPasswordM(REALobject keychain, REALstring serviceName,
                                            REALstring accountName, REALmemoryBlock password) {
  Lasterror = -1;
  rbData secret(password, 0, 0);
  SecKeychainItemRef item = nullptr;
  Lasterror = AddGeneric(KeychainArgument(keychain), serviceName, accountName,
                         static_cast<UInt32>(secret.length), secret.data, &item);
  return AdoptKeychainItem(item);
}

REALobject rbSecKeychainAddInternetPasswordM(REALobject keychain, REALstring serverName,
                                             REALstring securityDomain, REALstring accountName,
                                             REALstring path, std::int32_t port,
                                             REALstring protocol, REALstring authenticationType,
                                             REALmemoryBlock password) {
  Lasterror = -1;
  InternetArguments args(serverName, securityDomain, accountName, path, port, protocol,
                         authenticationType, false);
  rbData secret(password, 0, 0);
  SecKeychainItemRef item = nullptr;
  Lasterror = AddInternet(KeychainArgument(keychain), args, static_cast<UInt32>(secret.length),
                          secret.data, &item);
  return AdoptKeychainItem(item);
}

/* String password: its UTF-8 bytes in the text form. */
REALobject rbSecKeychainAddGenericPasswordS(REALobject keychain, REALstring serviceName,
                                            REALstring accountName, REALstring password) {
  Lasterror = -1;
  rbText secret(password);
  SecKeychainItemRef item = nullptr;
  Lasterror = AddGeneric(KeychainArgument(keychain), serviceName, accountName, LengthOf(secret),
                         secret.GetUTF8(), &item);
  return AdoptKeychainItem(item);
}

/* String password; this one alone leaves out an empty security domain. */
REALobject rbSecKeychainAddInternetPasswordS(REALobject keychain, REALstring serverName,
                                             REALstring securityDomain, REALstring accountName,
                                             REALstring path, std::int32_t port,
                                             REALstring protocol, REALstring authenticationType,
                                             REALstring password) {
  Lasterror = -1;
  InternetArguments args(serverName, securityDomain, accountName, path, port, protocol,
                         authenticationType, true);
  rbText secret(password);
  SecKeychainItemRef item = nullptr;
  Lasterror = AddInternet(KeychainArgument(keychain), args, LengthOf(secret), secret.GetUTF8(),
                          &item);
  return AdoptKeychainItem(item);
}

}  // namespace

/* Module KeychainManagerZEK rows 2 to 9. */
static const REALmethodDefinition ModuleMethods[] = {
  {REALfn(rbSecKeychainFindInternetPassword), nullptr, "FindInternetPassword(keychain as KeychainZEK, serverName as string, securityDomain as string, accountName as string, path as string, port as integer, protocol as string, authenticationType as string, byref password as memoryblock) as KeychainItemZEK", kMethodFlags},
  {REALfn(rbSecKeychainFindGenericPassword),  nullptr, "FindGenericPassword(keychain as KeychainZEK, serviceName as string, accountName as string, byref password as memoryblock) as KeychainItemZEK", kMethodFlags},
  {REALfn(rbSecKeychainFindInternetItem),     nullptr, "FindInternetItem(keychain as KeychainZEK, serverName as string, securityDomain as string, accountName as string, path as string, port as integer, protocol as string, authenticationType as string) as KeychainItemZEK", kMethodFlags},
  {REALfn(rbSecKeychainFindGenericItem),      nullptr, "FindGenericItem(keychain as KeychainZEK, serviceName as string, accountName as string) as KeychainItemZEK", kMethodFlags},
  {REALfn(rbSecKeychainAddGenericPasswordM),  nullptr, "AddGenericPassword(keychain as KeychainZEK, serviceName as string, accountName as string, password as memoryblock) as KeychainItemZEK", kMethodFlags},
  {REALfn(rbSecKeychainAddInternetPasswordM), nullptr, "AddInternetPassword(keychain as KeychainZEK, serverName as string, securityDomain as string, accountName as string, path as string, port as integer, protocol as string, authenticationType as string, password as memoryblock) as KeychainItemZEK", kMethodFlags},
  {REALfn(rbSecKeychainAddGenericPasswordS),  nullptr, "AddGenericPassword(keychain as KeychainZEK, serviceName as string, accountName as string, password as string) as KeychainItemZEK", kMethodFlags},
  {REALfn(rbSecKeychainAddInternetPasswordS), nullptr, "AddInternetPassword(keychain as KeychainZEK, serverName as string, securityDomain as string, accountName as string, path as string, port as integer, protocol as string, authenticationType as string, password as string) as KeychainItemZEK", kMethodFlags},
};

/* KeychainZEK rows 3 to 10: the same functions, the instance standing for the keychain. */
static const REALmethodDefinition KeychainPasswordMethods[] = {
  {REALfn(rbSecKeychainFindInternetPassword), nullptr, "FindInternetPassword(serverName as string, securityDomain as string, accountName as string, path as string, port as integer, protocol as string, authenticationType as string, byref password as memoryblock) as KeychainItemZEK", kMethodFlags},
  {REALfn(rbSecKeychainFindGenericPassword),  nullptr, "FindGenericPassword(serviceName as string, accountName as string, byref password as memoryblock) as KeychainItemZEK", kMethodFlags},
  {REALfn(rbSecKeychainFindInternetItem),     nullptr, "FindInternetItem(serverName as string, securityDomain as string, accountName as string, path as string, port as integer, protocol as string, authenticationType as string) as KeychainItemZEK", kMethodFlags},
  {REALfn(rbSecKeychainFindGenericItem),      nullptr, "FindGenericItem(serviceName as string, accountName as string) as KeychainItemZEK", kMethodFlags},
  {REALfn(rbSecKeychainAddGenericPasswordM),  nullptr, "AddGenericPassword(serviceName as string, accountName as string, password as memoryblock) as KeychainItemZEK", kMethodFlags},
  {REALfn(rbSecKeychainAddInternetPasswordM), nullptr, "AddInternetPassword(serverName as string, securityDomain as string, accountName as string, path as string, port as integer, protocol as string, authenticationType as string, password as memoryblock) as KeychainItemZEK", kMethodFlags},
  {REALfn(rbSecKeychainAddGenericPasswordS),  nullptr, "AddGenericPassword(serviceName as string, accountName as string, password as string) as KeychainItemZEK", kMethodFlags},
  {REALfn(rbSecKeychainAddInternetPasswordS), nullptr, "AddInternetPassword(serverName as string, securityDomain as string, accountName as string, path as string, port as integer, protocol as string, authenticationType as string, password as string) as KeychainItemZEK", kMethodFlags},
};

const MethodTable PasswordModuleMethods = RowsOf(ModuleMethods);
const MethodTable PasswordKeychainMethods = RowsOf(KeychainPasswordMethods);
