// The language's general built-ins, in two tables beside their functions: the functions, the
// host language's everyday ones (Str, Val, Len, Left, Mid, …, MsgBox, System.DebugLog,
// SpecialFolder.UserHome) and kchost's own (TempFolder, and CreateKeychain and
// SetDefaultKeychain, which play the system's keychain tool); and the members the language
// gives objects of the host's own classes (a MemoryBlock's number readers, a Dictionary's
// Keys, an array's Append, a FolderItem's Child …). The lookups here also search the tables
// of BuiltinStrings.cpp, BuiltinNumbers.cpp and BuiltinValues.cpp.
#include <Security/Security.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <iterator>

#include "Interpreter.h"
#include "host/Array.h"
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

// The byte offsets where the characters (UTF-8 code points) of the text begin, and its size
// last: character i is bytes [at[i], at[i + 1]).
std::vector<std::size_t> characterStarts(const std::string &text) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) at.push_back(i);
  at.push_back(text.size());
  return at;
}

// Characters [from, from + count) of the text, clipped to it (0-based).
std::string characters(const std::string &text, std::int64_t from, std::int64_t count) {
  std::vector<std::size_t> at = characterStarts(text);
  std::int64_t length = static_cast<std::int64_t>(at.size()) - 1;
  from = std::max<std::int64_t>(0, std::min(from, length));
  std::int64_t to = count < 0 ? length : std::min(length, from + count);
  if (to <= from) return {};
  return text.substr(at[static_cast<std::size_t>(from)], at[static_cast<std::size_t>(to)] - at[static_cast<std::size_t>(from)]);
}

std::int64_t wholeArgument(const std::vector<host::Value> &args, std::size_t i, const char *function) {
  if (!isNumber(args[i]) || args[i].kind() == host::Kind::Color)
    fail(std::string(function) + " needs a number as argument " + std::to_string(i + 1) + ", not " + args[i].describe());
  return wholeNumber(args[i], 64, function);
}

std::string textArgument(const std::vector<host::Value> &args, std::size_t i, const char *function) {
  if (args[i].isNil()) return {};
  return stringBytes(need(args, i, host::Kind::String, function));
}

// How Str shows a value: numbers as print shows them, True and False capitalised.
std::string strText(const host::Value &value) {
  if (value.kind() == host::Kind::Boolean) return value.asBoolean() ? "True" : "False";
  if (value.kind() == host::Kind::String) return stringBytes(value);
  if (!isNumber(value)) fail("Str needs a number, not " + value.describe());
  return formatValue(value);
}

const host::Class &hostClass(const char *name) {
  const host::Class *found = host::Host::get().findClass(name);
  if (!found) fail(std::string(name) + " is not available in this host");
  return *found;
}

}  // namespace

// Rows: name, fewest and most arguments, function. A row taking no arguments also answers
// the bare name (TempFolder); a dotted name answers that member of a name the host gives
// (System.DebugLog) when no variable, module or class has the name.
const Interpreter::BuiltinRow Interpreter::kBuiltins[] = {
    {"memoryblock",    1, 1, &Interpreter::builtinMemoryBlock},
    {"hex",            1, 1, &Interpreter::builtinHex},
    {"folderitem",     1, 1, &Interpreter::builtinFolderItem},
    {"date",           3, 6, &Interpreter::builtinDate},
    {"vartype",        1, 1, &Interpreter::builtinVarType},
    {"chr",            1, 1, &Interpreter::builtinChr},
    {"len",            1, 1, &Interpreter::builtinLen},
    {"ubound",         1, 1, &Interpreter::builtinUBound},
    {"str",            1, 1, &Interpreter::builtinStr},
    {"cstr",           1, 1, &Interpreter::builtinStr},
    {"val",            1, 1, &Interpreter::builtinVal},
    {"left",           2, 2, &Interpreter::builtinLeft},
    {"mid",            2, 3, &Interpreter::builtinMid},
    {"right",          2, 2, &Interpreter::builtinRight},
    {"instr",          2, 3, &Interpreter::builtinInStr},
    {"asc",            1, 1, &Interpreter::builtinAsc},
    {"array",          1, 64, &Interpreter::builtinArray},
    {"msgbox",         1, 1, &Interpreter::builtinMsgBox},
    {"system.debuglog", 1, 1, &Interpreter::builtinMsgBox},
    {"specialfolder.userhome", 0, 0, &Interpreter::builtinUserHome},
    {"specialfolder.temporary", 0, 0, &Interpreter::builtinTemporary},
    {"tempfolder",     0, 0, &Interpreter::builtinTempFolder},
    {"createkeychain", 2, 2, &Interpreter::builtinCreateKeychain},
    {"setdefaultkeychain", 1, 1, &Interpreter::builtinSetDefaultKeychain},
    {nullptr,          0, 0, nullptr},
};

const Interpreter::BuiltinRow *Interpreter::findBuiltin(const std::string &lowerName) {
  for (const BuiltinRow *table : {kBuiltins, kStringBuiltins, kNumberBuiltins})
    for (const BuiltinRow *row = table; row->name; ++row)
      if (lowerName == row->name) return row;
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

// Str(value), CStr(value): the number as text ("2.5", "-3"), True or False.
host::Value Interpreter::builtinStr(const std::vector<host::Value> &args, const Expr &) { return makeString(strText(args[0])); }

// Val(text): the number the text begins with, as a Double ("12abc" gives 12, "&hFF" 255,
// text without a number 0).
host::Value Interpreter::builtinVal(const std::vector<host::Value> &args, const Expr &) {
  std::string text = textArgument(args, 0, "Val");
  std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return host::Value::real(0);
  if (text.size() > start + 1 && text[start] == '&' && (text[start + 1] == 'h' || text[start + 1] == 'H'))
    return host::Value::real(static_cast<double>(std::strtoull(text.c_str() + start + 2, nullptr, 16)));
  return host::Value::real(std::strtod(text.c_str() + start, nullptr));
}

// Left(text, n), Right(text, n): the first or last n characters.
host::Value Interpreter::builtinLeft(const std::vector<host::Value> &args, const Expr &) {
  std::int64_t count = wholeArgument(args, 1, "Left");
  return makeString(characters(textArgument(args, 0, "Left"), 0, std::max<std::int64_t>(count, 0)));
}

host::Value Interpreter::builtinRight(const std::vector<host::Value> &args, const Expr &) {
  std::string text = textArgument(args, 0, "Right");
  std::int64_t count = std::max<std::int64_t>(wholeArgument(args, 1, "Right"), 0);
  std::int64_t length = static_cast<std::int64_t>(characterStarts(text).size()) - 1;
  return makeString(characters(text, std::max<std::int64_t>(length - count, 0), count));
}

// Mid(text, start[, length]): the characters from start (1 is the first) on, or length of them.
host::Value Interpreter::builtinMid(const std::vector<host::Value> &args, const Expr &) {
  std::int64_t start = wholeArgument(args, 1, "Mid");
  if (start < 1) fail("Mid needs a start of 1 or more, not " + std::to_string(start));
  std::int64_t count = args.size() > 2 ? std::max<std::int64_t>(wholeArgument(args, 2, "Mid"), 0) : -1;
  return makeString(characters(textArgument(args, 0, "Mid"), start - 1, count));
}

// InStr([start,] text, find): where find first occurs in text at or after character start
// (1 is the first), without regard to ASCII case; 0 when it does not.
host::Value Interpreter::builtinInStr(const std::vector<host::Value> &args, const Expr &) {
  bool from = args.size() == 3;
  std::int64_t start = from ? wholeArgument(args, 0, "InStr") : 1;
  std::string text = lowerCase(textArgument(args, from ? 1 : 0, "InStr"));
  std::string find = lowerCase(textArgument(args, from ? 2 : 1, "InStr"));
  if (start < 1) fail("InStr needs a start of 1 or more, not " + std::to_string(start));
  std::vector<std::size_t> at = characterStarts(text);
  if (start > static_cast<std::int64_t>(at.size()) - 1) return host::Value::integer(0);
  std::size_t found = text.find(find, at[static_cast<std::size_t>(start - 1)]);
  if (found == std::string::npos) return host::Value::integer(0);
  auto position = std::lower_bound(at.begin(), at.end(), found) - at.begin();
  return host::Value::integer(static_cast<std::int32_t>(position + 1));
}

// Asc(text): the code point of the first character (0 for the empty string).
host::Value Interpreter::builtinAsc(const std::vector<host::Value> &args, const Expr &) {
  std::string text = textArgument(args, 0, "Asc");
  if (text.empty()) return host::Value::integer(0);
  unsigned char lead = static_cast<unsigned char>(text[0]);
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  std::uint32_t code = extra ? lead & (0x3F >> extra) : lead;
  for (int i = 1; i <= extra && static_cast<std::size_t>(i) < text.size(); ++i)
    code = (code << 6) | (static_cast<unsigned char>(text[static_cast<std::size_t>(i)]) & 0x3F);
  return host::Value::integer(static_cast<std::int32_t>(code));
}

// Array(a, b, …): a new array of the values, its element type the kind they share.
host::Value Interpreter::builtinArray(const std::vector<host::Value> &args, const Expr &) {
  return makeArray(inferElementType(args), args);
}

// MsgBox text, System.DebugLog text: the text on a line of the output, where a host program
// would show or log it.
host::Value Interpreter::builtinMsgBox(const std::vector<host::Value> &args, const Expr &) {
  if (args[0].kind() != host::Kind::String)
    fail("MsgBox needs a String, not " + args[0].describe() + " (make one with Str)");
  out_ << stringBytes(args[0]) << '\n';
  return host::Value();
}

// SpecialFolder.UserHome: the home folder, inside the run's temporary folder.
host::Value Interpreter::builtinUserHome(const std::vector<host::Value> &, const Expr &) {
  const char *home = std::getenv("HOME");
  return host::folderItemValue(home ? home : tempFolder_);
}

host::Value Interpreter::builtinTemporary(const std::vector<host::Value> &, const Expr &) {
  return host::folderItemValue(tempFolder_);
}

// ---- the members the language gives objects

// Rows: the kind of object, the member's name in lower case, fewest and most arguments,
// function. A host class's own member of the name, where it has one that takes the
// arguments, is called instead (a MemoryBlock's Size, its StringValue(offset, length)).
const Interpreter::MemberRow Interpreter::kMembers[] = {
    {MemberOwner::AnyObject,   "classname",    0, 0, &Interpreter::memberClassName},
    {MemberOwner::MemoryBlock, "stringvalue",  0, 0, &Interpreter::memberWholeString},
    {MemberOwner::MemoryBlock, "size",         0, 0, &Interpreter::memberSize},
    {MemberOwner::MemoryBlock, "littleendian", 0, 0, &Interpreter::memberLittleEndian},
    {MemberOwner::MemoryBlock, "byte",         1, 1, &Interpreter::memberUInt8},
    {MemberOwner::MemoryBlock, "uint8value",   1, 1, &Interpreter::memberUInt8},
    {MemberOwner::MemoryBlock, "uint16value",  1, 1, &Interpreter::memberUInt16},
    {MemberOwner::MemoryBlock, "uint32value",  1, 1, &Interpreter::memberUInt32},
    {MemberOwner::MemoryBlock, "int32value",   1, 1, &Interpreter::memberInt32},
    {MemberOwner::Dictionary,  "keys",         0, 0, &Interpreter::memberKeys},
    {MemberOwner::Dictionary,  "values",       0, 0, &Interpreter::memberValues},
    {MemberOwner::Array,       "ubound",       0, 0, &Interpreter::memberUBound},
    {MemberOwner::Array,       "lastrowindex", 0, 0, &Interpreter::memberUBound},
    {MemberOwner::Array,       "lastindex",    0, 0, &Interpreter::memberUBound},
    {MemberOwner::Array,       "count",        0, 0, &Interpreter::memberCount},
    {MemberOwner::Array,       "append",       1, 1, &Interpreter::memberAppend},
    {MemberOwner::Array,       "add",          1, 1, &Interpreter::memberAppend},
    {MemberOwner::Array,       "insert",       2, 2, &Interpreter::memberInsert},
    {MemberOwner::Array,       "indexof",      1, 2, &Interpreter::memberIndexOf},
    {MemberOwner::FolderItem,  "child",        1, 1, &Interpreter::memberChild},
    {MemberOwner::FolderItem,  "parent",       0, 0, &Interpreter::memberParent},
    {MemberOwner::FolderItem,  "name",         0, 0, &Interpreter::memberName},
    {MemberOwner::FolderItem,  "nativepath",   0, 0, &Interpreter::memberPath},
    {MemberOwner::FolderItem,  "shellpath",    0, 0, &Interpreter::memberPath},
    {MemberOwner::AnyObject,   nullptr,        0, 0, nullptr},
};

namespace {

bool isException(const host::Value &value) {
  const host::Class *runtime = host::Host::get().findClass("RuntimeException");
  return value.kind() == host::Kind::Object && runtime && host::isInstanceOf(value.objectHandle(), *runtime);
}

bool ownedBy(const host::Value &object, MemberOwner owner) {
  using Owner = MemberOwner;
  switch (owner) {
    case Owner::AnyObject:   return object.kind() == host::Kind::Object;
    case Owner::MemoryBlock: return isMemoryBlock(object);
    case Owner::Dictionary:  return isDictionary(object);
    case Owner::Array:       return isArray(object);
    case Owner::FolderItem:  return object.kind() == host::Kind::Object && host::isFolderItem(object.objectHandle());
    case Owner::Exception:   return isException(object);
    case Owner::String:      return object.kind() == host::Kind::String;
    case Owner::AnyValue:    return true;
  }
  return false;
}

// The number of `width` bytes at the offset of the block, least significant byte first, as
// a host MemoryBlock reads on Intel. An offset outside the block raises OutOfBoundsException.
std::uint64_t littleEndianNumber(const host::Value &block, const host::Value &offset, std::size_t width) {
  if (offset.kind() != host::Kind::Integer) fail("a MemoryBlock offset needs an Integer, not " + offset.describe());
  std::string bytes = memoryBlockBytes(block);
  std::int64_t at = offset.asInteger();
  if (at < 0 || static_cast<std::size_t>(at) + width > bytes.size())
    throw HostException(makeException("OutOfBoundsException", "offset " + std::to_string(at) + " is outside the " +
                                                                  std::to_string(bytes.size()) + "-byte MemoryBlock"));
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(at) + i]);
  return value;
}

// A whole number as the host holds it: an Integer while it fits, an Int64 beyond.
host::Value wholeValue(std::int64_t value) {
  if (value >= INT32_MIN && value <= INT32_MAX) return host::Value::integer(static_cast<std::int32_t>(value));
  return host::Value::int64(value);
}

// A Dictionary's keys or values in index order, as an array of Variants.
host::Value dictionaryColumn(const host::Value &dictionary, bool keys) {
  std::vector<host::Value> column;
  std::int32_t count = host::getMember(dictionary, "Count").asInteger();
  for (std::int32_t i = 0; i < count; ++i) {
    host::Value key = host::callMethod(dictionary, "Key", {host::Value::integer(i)});
    column.push_back(keys ? key : host::callMethod(dictionary, "Value", {key}));
  }
  return makeArray("variant", column);
}

// Stores into an array as the host would; an element of the wrong kind is refused.
void insertElement(const host::Value &array, std::int32_t index, const host::Value &value) {
  bool inserted;
  try {
    inserted = host::insertArrayElement(array.objectHandle(), index, value);
  } catch (const std::logic_error &) {
    fail("cannot store " + value.describe() + " in " + formatValue(array));
  }
  if (!inserted) throw HostException(makeException("OutOfBoundsException", "cannot insert at " + std::to_string(index)));
}

}  // namespace

const Interpreter::MemberRow *Interpreter::findLanguageMember(const host::Value &object, const std::string &lowerName,
                                                               std::size_t count) {
  for (const MemberRow *table : {kMembers, kStringMembers, kValueMembers}) {
    for (const MemberRow *row = table; row->name; ++row) {
      bool fits = static_cast<int>(count) >= row->minArgs && static_cast<int>(count) <= row->maxArgs;
      if (fits && lowerName == row->name && ownedBy(object, row->owner)) return row;
    }
  }
  return nullptr;
}

host::Value Interpreter::memberClassName(const host::Value &object, const std::vector<host::Value> &) {
  return makeString(host::classOf(object.objectHandle()).name());
}

// A MemoryBlock's whole content, its size, and its byte order (little-endian, as on Intel).
host::Value Interpreter::memberWholeString(const host::Value &object, const std::vector<host::Value> &) {
  return makeString(memoryBlockBytes(object));
}

host::Value Interpreter::memberSize(const host::Value &object, const std::vector<host::Value> &) {
  return host::Value::integer(static_cast<std::int32_t>(memoryBlockBytes(object).size()));
}

host::Value Interpreter::memberLittleEndian(const host::Value &, const std::vector<host::Value> &) {
  return host::Value::boolean(true);
}

// Byte(offset) and the UIntNValue(offset), Int32Value(offset) readers.
host::Value Interpreter::memberUInt8(const host::Value &object, const std::vector<host::Value> &args) {
  return wholeValue(static_cast<std::int64_t>(littleEndianNumber(object, args[0], 1)));
}

host::Value Interpreter::memberUInt16(const host::Value &object, const std::vector<host::Value> &args) {
  return wholeValue(static_cast<std::int64_t>(littleEndianNumber(object, args[0], 2)));
}

host::Value Interpreter::memberUInt32(const host::Value &object, const std::vector<host::Value> &args) {
  return wholeValue(static_cast<std::int64_t>(littleEndianNumber(object, args[0], 4)));
}

host::Value Interpreter::memberInt32(const host::Value &object, const std::vector<host::Value> &args) {
  return host::Value::integer(static_cast<std::int32_t>(static_cast<std::uint32_t>(littleEndianNumber(object, args[0], 4))));
}

host::Value Interpreter::memberKeys(const host::Value &object, const std::vector<host::Value> &) {
  return dictionaryColumn(object, true);
}

host::Value Interpreter::memberValues(const host::Value &object, const std::vector<host::Value> &) {
  return dictionaryColumn(object, false);
}

host::Value Interpreter::memberUBound(const host::Value &object, const std::vector<host::Value> &) {
  return host::Value::integer(host::arrayUBound(object.objectHandle()));
}

host::Value Interpreter::memberCount(const host::Value &object, const std::vector<host::Value> &) {
  return host::Value::integer(host::arrayUBound(object.objectHandle()) + 1);
}

// Append(value) (Add): the value as the array's new last element; Insert(index, value).
host::Value Interpreter::memberAppend(const host::Value &object, const std::vector<host::Value> &args) {
  insertElement(object, host::arrayUBound(object.objectHandle()) + 1, args[0]);
  return host::Value();
}

host::Value Interpreter::memberInsert(const host::Value &object, const std::vector<host::Value> &args) {
  insertElement(object, need(args, 0, host::Kind::Integer, "Insert").asInteger(), args[1]);
  return host::Value();
}

// IndexOf(value[, start]): the first index from start (0 unless given) whose element equals
// the value as = compares; -1 if none.
host::Value Interpreter::memberIndexOf(const host::Value &object, const std::vector<host::Value> &args) {
  std::vector<host::Value> elements = arrayElements(object);
  Expr at(ExprKind::Nil, line_);
  std::int32_t start = args.size() > 1 ? need(args, 1, host::Kind::Integer, "IndexOf").asInteger() : 0;
  for (std::size_t i = static_cast<std::size_t>(std::max(start, 0)); i < elements.size(); ++i)
    if (compare("=", elements[i], args[0], at).asBoolean()) return host::Value::integer(static_cast<std::int32_t>(i));
  return host::Value::integer(-1);
}

// A FolderItem's Child(name), Parent (nil for the root), Name and path.
host::Value Interpreter::memberChild(const host::Value &object, const std::vector<host::Value> &args) {
  std::string path = host::folderItemPath(object.objectHandle());
  std::string name = stringBytes(need(args, 0, host::Kind::String, "Child"));
  return host::folderItemValue((path == "/" ? "" : path) + "/" + name);
}

host::Value Interpreter::memberParent(const host::Value &object, const std::vector<host::Value> &) {
  std::string path = host::folderItemPath(object.objectHandle());
  std::size_t slash = path.find_last_of('/');
  if (path == "/" || slash == std::string::npos) return host::Value();
  return host::folderItemValue(slash == 0 ? "/" : path.substr(0, slash));
}

host::Value Interpreter::memberName(const host::Value &object, const std::vector<host::Value> &) {
  std::string path = host::folderItemPath(object.objectHandle());
  return makeString(path.substr(path.find_last_of('/') + 1));
}

host::Value Interpreter::memberPath(const host::Value &object, const std::vector<host::Value> &) {
  return makeString(host::folderItemPath(object.objectHandle()));
}

}  // namespace kchost
