// The language's built-in functions: MemoryBlock, Hex, FolderItem, Date, VarType, Chr, Len,
// UBound, TempFolder, and CreateKeychain and SetDefaultKeychain, which play the system's
// keychain tool.
#include <Security/Security.h>

#include <cctype>
#include <cstdio>
#include <iterator>

#include "Interpreter.h"
#include "host/Call.h"
#include "host/Declaration.h"
#include "host/FolderItem.h"
#include "host/Host.h"
#include "host/Object.h"
#include "host/Variant.h"

namespace kchost {
namespace {

[[noreturn]] void fail(const std::string &message) { throw ScriptError(message); }

const host::Value &need(const std::vector<host::Value> &args, std::size_t i, host::Kind kind, const char *function) {
  if (args[i].kind() != kind)
    fail(std::string(function) + " needs " + host::kindName(kind) + " as argument " + std::to_string(i + 1) +
         ", not " + args[i].describe());
  return args[i];
}

// The UTF-8 bytes of one code point.
std::string utf8(std::uint32_t code) {
  std::string out;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

const host::Class &hostClass(const char *name) {
  const host::Class *found = host::Host::get().findClass(name);
  if (!found) fail(std::string(name) + " is not available in this host");
  return *found;
}

}  // namespace

// Rows: name, fewest and most arguments, function. A row taking no arguments also answers
// the bare name (TempFolder).
const Interpreter::BuiltinRow Interpreter::kBuiltins[] = {
    {"memoryblock",    1, 1, &Interpreter::builtinMemoryBlock},
    {"hex",            1, 1, &Interpreter::builtinHex},
    {"folderitem",     1, 1, &Interpreter::builtinFolderItem},
    {"date",           3, 6, &Interpreter::builtinDate},
    {"vartype",        1, 1, &Interpreter::builtinVarType},
    {"chr",            1, 1, &Interpreter::builtinChr},
    {"len",            1, 1, &Interpreter::builtinLen},
    {"ubound",         1, 1, &Interpreter::builtinUBound},
    {"tempfolder",     0, 0, &Interpreter::builtinTempFolder},
    {"createkeychain", 2, 2, &Interpreter::builtinCreateKeychain},
    {"setdefaultkeychain", 1, 1, &Interpreter::builtinSetDefaultKeychain},
};

const Interpreter::BuiltinRow *Interpreter::findBuiltin(const std::string &lowerName) {
  for (const BuiltinRow &row : kBuiltins)
    if (lowerName == row.name) return &row;
  return nullptr;
}

// MemoryBlock(size): zero-filled; MemoryBlock("text"): the string's bytes.
host::Value Interpreter::builtinMemoryBlock(const std::vector<host::Value> &args, const Expr &) {
  if (args[0].kind() == host::Kind::String) return makeMemoryBlock(stringBytes(args[0]));
  std::int32_t size = need(args, 0, host::Kind::Integer, "MemoryBlock").asInteger();
  if (size < 0) fail("MemoryBlock needs a size of 0 or more, not " + std::to_string(size));
  return makeMemoryBlock(static_cast<std::size_t>(size));
}

// Hex of an integer (its 32 or 64 bits, upper case, no leading zeros), or of the bytes of a
// string or MemoryBlock (two digits a byte).
host::Value Interpreter::builtinHex(const std::vector<host::Value> &args, const Expr &) {
  const host::Value &value = args[0];
  char buffer[24];
  switch (value.kind()) {
    case host::Kind::Integer:
    case host::Kind::Color:
      std::snprintf(buffer, sizeof buffer, "%X", static_cast<unsigned>(value.asInt64()));
      return makeString(buffer);
    case host::Kind::Int64:
      std::snprintf(buffer, sizeof buffer, "%llX", static_cast<unsigned long long>(value.asInt64()));
      return makeString(buffer);
    case host::Kind::String: return makeString(upperHex(stringBytes(value)));
    default:
      if (isMemoryBlock(value)) return makeString(upperHex(memoryBlockBytes(value)));
      fail("Hex needs an integer, a string or a MemoryBlock, not " + value.describe());
  }
}

// FolderItem("/path"): a new host FolderItem naming the path.
host::Value Interpreter::builtinFolderItem(const std::vector<host::Value> &args, const Expr &) {
  return host::folderItemValue(stringBytes(need(args, 0, host::Kind::String, "FolderItem")));
}

// Date(year, month, day[, hour, minute, second]): a new host Date with those fields set;
// the time fields not given are 0.
host::Value Interpreter::builtinDate(const std::vector<host::Value> &args, const Expr &) {
  static const char *const kFields[] = {"Year", "Month", "Day", "Hour", "Minute", "Second"};
  host::Value date = host::Value::object(host::newObject(hostClass("Date")), host::Ownership::Adopt);
  checked(host::Value());
  // The new Date holds today and carries each field over as it is set: day 1 first keeps the
  // year and month from rolling today's day on (31 January set to February is 3 March).
  host::setMember(date, "Day", host::Value::integer(1));
  checked(host::Value());
  for (std::size_t i = 0; i < std::size(kFields); ++i) {
    host::Value field = i < args.size() ? need(args, i, host::Kind::Integer, "Date") : host::Value::integer(0);
    host::setMember(date, kFields[i], field);
    checked(host::Value());
  }
  return date;
}

// VarType(value): the host's type code of the value (arrays: &h1000 plus the element's code).
host::Value Interpreter::builtinVarType(const std::vector<host::Value> &args, const Expr &) {
  return host::Value::integer(host::variantType(args[0]));
}

// Chr(code): the character with that Unicode code point, as UTF-8.
host::Value Interpreter::builtinChr(const std::vector<host::Value> &args, const Expr &) {
  std::int32_t code = need(args, 0, host::Kind::Integer, "Chr").asInteger();
  if (code < 0 || code > 0x10FFFF) fail("Chr needs a code point from 0 to &h10FFFF, not " + std::to_string(code));
  return makeString(utf8(static_cast<std::uint32_t>(code)));
}

// Len(text): the number of characters (UTF-8 code points) of a string.
host::Value Interpreter::builtinLen(const std::vector<host::Value> &args, const Expr &) {
  if (args[0].isNil()) return host::Value::integer(0);
  std::string bytes = stringBytes(need(args, 0, host::Kind::String, "Len"));
  std::int32_t count = 0;
  for (unsigned char c : bytes) count += (c & 0xC0) != 0x80;
  return host::Value::integer(count);
}

host::Value Interpreter::builtinUBound(const std::vector<host::Value> &args, const Expr &) {
  if (!isArray(args[0])) fail("UBound needs an array, not " + args[0].describe());
  return host::Value::integer(static_cast<std::int32_t>(arrayElements(args[0]).size()) - 1);
}

host::Value Interpreter::builtinTempFolder(const std::vector<host::Value> &, const Expr &) {
  return makeString(tempFolder_);
}

// CreateKeychain(path, password): makes a keychain file through the Security stand-in, as
// the system's own keychain tool would, and gives its status (0: made, unlocked).
host::Value Interpreter::builtinCreateKeychain(const std::vector<host::Value> &args, const Expr &) {
  std::string path = stringBytes(need(args, 0, host::Kind::String, "CreateKeychain"));
  std::string password = stringBytes(need(args, 1, host::Kind::String, "CreateKeychain"));
  SecKeychainRef keychain = nullptr;
  OSStatus status = SecKeychainCreate(path.c_str(), static_cast<UInt32>(password.size()), password.data(),
                                      false, nullptr, &keychain);
  if (keychain) CFRelease(keychain);
  return host::Value::integer(status);
}

// SetDefaultKeychain(path): makes the keychain at path the user's default, as the system's
// keychain tool would ("security default-keychain -s"); gives the status.
host::Value Interpreter::builtinSetDefaultKeychain(const std::vector<host::Value> &args, const Expr &) {
  std::string path = stringBytes(need(args, 0, host::Kind::String, "SetDefaultKeychain"));
  SecKeychainRef keychain = nullptr;
  OSStatus status = SecKeychainOpen(path.c_str(), &keychain);
  if (status == errSecSuccess) status = SecKeychainSetDefault(keychain);
  if (keychain) CFRelease(keychain);
  return host::Value::integer(status);
}

}  // namespace kchost
