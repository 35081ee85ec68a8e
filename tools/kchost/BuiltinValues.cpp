// The members the language gives values by what they hold, in tables beside their functions:
// a Variant's readers (StringValue, IntegerValue, …, Type, IsArray), an exception's
// ErrorNumber, Reason and Stack, an array's Sort, Remove and Pop; and the MemoryBlock's
// writers (Byte(i) = …, UInt32Value(i) = …, StringValue(o, n) = …, Size = …, …), which the
// evaluator calls for an assignment to a member of a block.
#include <algorithm>
#include <cstring>

#include "Interpreter.h"
#include "host/Array.h"
#include "host/Call.h"
#include "host/MemoryBlock.h"
#include "host/Variant.h"

namespace kchost {
namespace {

// For a script's misuse, such as a wrong kind of argument. It throws a ScriptError, while
// outOfBounds and the TypeMismatchException throws below wrap a host exception object in a
// HostException.
[[noreturn]] void fail(const std::string &message) { throw ScriptError(message); }

[[noreturn]] void outOfBounds(const std::string &what) { throw HostException(makeException("OutOfBoundsException", what)); }

// ---- a Variant's readers, on any value: what the host's Variant converts its value to

host::Value variantString(const host::Value &self, const std::vector<host::Value> &) {
  // The order runs from the value itself to conversions: a string is handed back untouched, True
  // gives "True", a number is shown as formatValue shows it. Any other value that is not a
  // MemoryBlock raises TypeMismatchException.
  if (self.kind() == host::Kind::String) return self;
  if (self.kind() == host::Kind::Boolean) return makeString(self.asBoolean() ? "True" : "False");
  if (isNumber(self)) return makeString(formatValue(self));
  // A script's own StringValue on a block matches the MemoryBlock row of kMembers first, as that
  // table is searched earlier; this branch matters to variantAs, which calls this function
  // directly.
  if (isMemoryBlock(self)) return makeString(memoryBlockBytes(self));
  throw HostException(makeException("TypeMismatchException", self.describe() + " has no StringValue"));
}

// The common step of the numeric readers: each gets a double here and then shapes it. `member` is
// only the name shown in the exception.
double variantNumber(const host::Value &self, const char *member) {
  if (isNumber(self)) return self.asDouble();
  if (self.kind() == host::Kind::Boolean) return self.asBoolean() ? 1 : 0;
  // strtod takes the number the string begins with: "12abc" gives 12 and "abc" gives 0, with no
  // exception. Unlike Val there is no &h form, so "&hFF" gives 0 here.
  if (self.kind() == host::Kind::String) return std::strtod(stringBytes(self).c_str(), nullptr);
  throw HostException(makeException("TypeMismatchException", self.describe() + " has no " + member));
}

host::Value variantInteger(const host::Value &self, const std::vector<host::Value> &) {
  // An Integer needs no conversion; a Boolean, a string or another number goes through a double,
  // and convertForType makes the Integer of it.
  if (self.kind() == host::Kind::Integer) return self;
  return convertForType("integer", false, host::Value::real(variantNumber(self, "IntegerValue")), "IntegerValue");
}

host::Value variantInt64(const host::Value &self, const std::vector<host::Value> &) {
  // Whole numbers skip the double, which holds them exactly only up to 2^53: 9007199254740993
  // would come back as 9007199254740992.
  if (self.kind() == host::Kind::Integer || self.kind() == host::Kind::Int64) return host::Value::int64(self.asInt64());
  return convertForType("int64", false, host::Value::real(variantNumber(self, "Int64Value")), "Int64Value");
}

host::Value variantDouble(const host::Value &self, const std::vector<host::Value> &) {
  return host::Value::real(variantNumber(self, "DoubleValue"));
}

host::Value variantBoolean(const host::Value &self, const std::vector<host::Value> &) {
  if (self.kind() == host::Kind::Boolean) return self;
  // Only the word true, in any case, makes a string True. "1" and "yes" give False, although the
  // number 1 gives True on the next line.
  if (self.kind() == host::Kind::String) return host::Value::boolean(lowerCase(stringBytes(self)) == "true");
  return host::Value::boolean(variantNumber(self, "BooleanValue") != 0);
}

host::Value variantType(const host::Value &self, const std::vector<host::Value> &) {
  // The same code VarType(value) gives, as both ask the host's variantType.
  return host::Value::integer(host::variantType(self));
}

host::Value variantIsArray(const host::Value &self, const std::vector<host::Value> &) {
  return host::Value::boolean(isArray(self));
}

host::Value variantIsNull(const host::Value &self, const std::vector<host::Value> &) {
  return host::Value::boolean(self.isNil());
}

// ---- an exception's members beyond its Message

host::Value exceptionErrorNumber(const host::Value &, const std::vector<host::Value> &) { return host::Value::integer(0); }

host::Value exceptionReason(const host::Value &self, const std::vector<host::Value> &) {
  return makeString(exceptionMessage(self));
}

// The methods the exception passed through: kchost keeps none, so the array is empty.
host::Value exceptionStack(const host::Value &, const std::vector<host::Value> &) { return makeArray("string", {}); }

// ---- arrays: Sort, Remove, Pop

// Sort: numbers by value, strings without regard to ASCII case, as the host sorts them.
host::Value arraySort(const host::Value &self, const std::vector<host::Value> &) {
  // The sorting is done on a copy, and nothing reaches the array itself until the loop at the end,
  // so an array refused below keeps its order.
  std::vector<host::Value> elements = arrayElements(self);
  // all_of is true of no elements, so an empty array passes both tests and is left as it is. An
  // array mixing numbers and strings passes neither and is refused.
  bool numbers = std::all_of(elements.begin(), elements.end(), [](const host::Value &v) { return isNumber(v); });
  bool strings = std::all_of(elements.begin(), elements.end(), [](const host::Value &v) { return v.kind() == host::Kind::String; });
  if (!numbers && !strings) fail("Sort needs an array of numbers or strings, not " + formatValue(self));
  // stable_sort keeps elements that compare equal in their old order: "b", "A", "a" becomes "A",
  // "a", "b", since "A" and "a" differ only in case.
  std::stable_sort(elements.begin(), elements.end(), [numbers](const host::Value &a, const host::Value &b) {
    if (numbers) return a.asDouble() < b.asDouble();
    return lowerCase(stringBytes(a)) < lowerCase(stringBytes(b));
  });
  // The copy has as many elements as the array, so each index written already exists and the array
  // keeps its length.
  for (std::size_t i = 0; i < elements.size(); ++i) host::setArrayElement(self.objectHandle(), static_cast<std::int32_t>(i), elements[i]);
  return host::Value();
}

// Removes by position, not by value; the table gives it to both Remove and RemoveAt.
host::Value arrayRemove(const host::Value &self, const std::vector<host::Value> &args) {
  if (args[0].kind() != host::Kind::Integer) fail("Remove needs an Integer index, not " + args[0].describe());
  std::int32_t index = args[0].asInteger();
  // The host does the bounds check: a false result means no element was at the index, and UBound
  // is read afterwards only for the message.
  if (!host::removeArrayElement(self.objectHandle(), index))
    outOfBounds("index " + std::to_string(index) + " is out of bounds (UBound " + std::to_string(host::arrayUBound(self.objectHandle())) + ")");
  return host::Value();
}

// Pop: the last element, taken out of the array.
host::Value arrayPop(const host::Value &self, const std::vector<host::Value> &) {
  std::int32_t last = host::arrayUBound(self.objectHandle());
  // UBound is the count less one, so -1 means there is nothing to pop; the cast to size_t below
  // relies on this check.
  if (last < 0) outOfBounds("Pop of an empty array");
  // The element has to be read before it is removed, because afterwards `last` lies past the end
  // of the array.
  host::Value element = arrayElements(self)[static_cast<std::size_t>(last)];
  host::removeArrayElement(self.objectHandle(), last);
  return element;
}

// ---- MemoryBlock readers beyond the host class's own and Builtins.cpp's

// The block's bytes, to write in place (the block owns them; they stay where they are until
// its size changes).
char *blockBytes(const host::Value &block) { return const_cast<char *>(host::memoryBlockBytes(block.objectHandle()).data()); }

std::size_t blockSize(const host::Value &block) { return host::memoryBlockBytes(block.objectHandle()).size(); }

// The offset of `width` bytes inside the block; OutOfBoundsException outside it.
std::size_t offsetOf(const host::Value &block, const host::Value &offset, std::size_t width) {
  // Every read and write at an offset passes through here before it touches the bytes, since
  // blockBytes gives a bare pointer with no bounds of its own.
  if (offset.kind() != host::Kind::Integer) fail("a MemoryBlock offset needs an Integer, not " + offset.describe());
  std::int64_t at = offset.asInteger();
  // In an 8-byte block a width of 4 allows offsets 0 to 4; 5 fails as 5 + 4 is 9. The negative
  // test must come first: -1 cast to size_t plus 4 wraps round to 3 and would pass. A width of 0
  // also allows the offset just past the last byte.
  if (at < 0 || static_cast<std::size_t>(at) + width > blockSize(block))
    outOfBounds("offset " + std::to_string(at) + " is outside the " + std::to_string(blockSize(block)) + "-byte MemoryBlock");
  return static_cast<std::size_t>(at);
}

// The `width` bytes at the offset as a whole number, least significant first.
std::uint64_t loadNumber(const host::Value &block, const host::Value &offset, std::size_t width) {
  std::string_view bytes = host::memoryBlockBytes(block.objectHandle());
  std::size_t at = offsetOf(block, offset, width);
  std::uint64_t bits = 0;
  // Starts at the highest byte and shifts down: bytes 34 12 with width 2 give &h12, then &h1234.
  // The unsigned char cast keeps a byte of &h80 or more from filling the upper bits with ones. The
  // width can be at most 8, the size of `bits`.
  for (std::size_t i = width; i-- > 0;) bits = (bits << 8) | static_cast<unsigned char>(bytes[at + i]);
  return bits;
}

host::Value blockInt8(const host::Value &self, const std::vector<host::Value> &args) {
  // The cast to int8_t brings the sign back: byte FF reads as -1 here and as 255 through Byte or
  // UInt8Value.
  return host::Value::integer(static_cast<std::int8_t>(loadNumber(self, args[0], 1)));
}

host::Value blockInt16(const host::Value &self, const std::vector<host::Value> &args) {
  // Signed in the same way: bytes FE FF load as &hFFFE and read as -2.
  return host::Value::integer(static_cast<std::int16_t>(loadNumber(self, args[0], 2)));
}

host::Value blockInt64(const host::Value &self, const std::vector<host::Value> &args) {
  return host::Value::int64(static_cast<std::int64_t>(loadNumber(self, args[0], 8)));
}

host::Value blockDouble(const host::Value &self, const std::vector<host::Value> &args) {
  std::uint64_t bits = loadNumber(self, args[0], 8);
  double d;
  // Copies the bit pattern, where a cast would convert the whole number's value: bytes 00 00 00 00
  // 00 00 F0 3F give 1.0.
  std::memcpy(&d, &bits, sizeof d);
  return host::Value::real(d);
}

// CString(offset): the bytes up to the first zero (or the end); PString(offset): as many
// bytes as the length byte there says.
host::Value blockCString(const host::Value &self, const std::vector<host::Value> &args) {
  // Width 0 asks only that the offset lies within the block or at its very end, where the result
  // is an empty string.
  std::string_view bytes = host::memoryBlockBytes(self.objectHandle()).substr(offsetOf(self, args[0], 0));
  // With no zero byte, find gives npos and substr takes everything to the end.
  return makeString(bytes.substr(0, bytes.find('\0')));
}

host::Value blockPString(const host::Value &self, const std::vector<host::Value> &args) {
  // Two checks are needed: this one makes the length byte readable, and the one below covers that
  // byte plus the text it announces. Bytes 03 61 62 63 at offset 0 have length 3, need 4 bytes
  // inside the block and give "abc".
  std::size_t at = offsetOf(self, args[0], 1);
  std::size_t length = static_cast<unsigned char>(host::memoryBlockBytes(self.objectHandle())[at]);
  return makeString(host::memoryBlockBytes(self.objectHandle()).substr(offsetOf(self, args[0], length + 1) + 1, length));
}

}  // namespace

// Rows: the kind of value, the member in lower case, fewest and most arguments, function.
const Interpreter::MemberRow Interpreter::kValueMembers[] = {
    {MemberOwner::Exception, "errornumber",  0, 0, &Interpreter::pureMember<exceptionErrorNumber>},
    {MemberOwner::Exception, "reason",       0, 0, &Interpreter::pureMember<exceptionReason>},
    {MemberOwner::Exception, "stack",        0, 0, &Interpreter::pureMember<exceptionStack>},
    {MemberOwner::Array,     "sort",         0, 0, &Interpreter::pureMember<arraySort>},
    {MemberOwner::Array,     "remove",       1, 1, &Interpreter::pureMember<arrayRemove>},
    {MemberOwner::Array,     "removeat",     1, 1, &Interpreter::pureMember<arrayRemove>},
    {MemberOwner::Array,     "pop",          0, 0, &Interpreter::pureMember<arrayPop>},
    {MemberOwner::MemoryBlock, "int8value",  1, 1, &Interpreter::pureMember<blockInt8>},
    {MemberOwner::MemoryBlock, "int16value", 1, 1, &Interpreter::pureMember<blockInt16>},
    {MemberOwner::MemoryBlock, "int64value", 1, 1, &Interpreter::pureMember<blockInt64>},
    {MemberOwner::MemoryBlock, "uint64value", 1, 1, &Interpreter::pureMember<blockInt64>},
    {MemberOwner::MemoryBlock, "doublevalue", 1, 1, &Interpreter::pureMember<blockDouble>},
    {MemberOwner::MemoryBlock, "cstring",    1, 1, &Interpreter::pureMember<blockCString>},
    {MemberOwner::MemoryBlock, "pstring",    1, 1, &Interpreter::pureMember<blockPString>},
    {MemberOwner::AnyValue,  "stringvalue",  0, 0, &Interpreter::pureMember<variantString>},
    {MemberOwner::AnyValue,  "integervalue", 0, 0, &Interpreter::pureMember<variantInteger>},
    {MemberOwner::AnyValue,  "int64value",   0, 0, &Interpreter::pureMember<variantInt64>},
    {MemberOwner::AnyValue,  "doublevalue",  0, 0, &Interpreter::pureMember<variantDouble>},
    {MemberOwner::AnyValue,  "booleanvalue", 0, 0, &Interpreter::pureMember<variantBoolean>},
    {MemberOwner::AnyValue,  "type",         0, 0, &Interpreter::pureMember<variantType>},
    {MemberOwner::AnyValue,  "isarray",      0, 0, &Interpreter::pureMember<variantIsArray>},
    {MemberOwner::AnyValue,  "isnull",       0, 0, &Interpreter::pureMember<variantIsNull>},
    {MemberOwner::AnyValue,  nullptr,        0, 0, nullptr},
};

host::Value variantAs(const std::string &type, const host::Value &value) {
  // Nil and types that are not scalar pass through before the readers, which raise an exception
  // for a value they cannot convert.
  if (!isScalarType(type) || value.isNil()) return value;
  std::string name = lowerCase(type);
  std::vector<host::Value> none;
  if (name == "string" || name == "text") return variantString(value, none);
  if (name == "boolean") return variantBoolean(value, none);
  // Must stand before the test for numbers below, or an Integer asked for as a Double would come
  // back still an Integer.
  if (name == "double" || name == "single") return host::Value::real(variantNumber(value, "DoubleValue"));
  // A number asked for as one of the remaining scalar types keeps the kind it has. What reaches
  // the last line is not a number: "42" for an Integer type becomes 42.0 and goes through
  // convertForType, and True becomes 1.
  if (name == "color" || isNumber(value)) return value;
  return convertForType(type, false, host::Value::real(variantNumber(value, "IntegerValue")), "IntegerValue");
}

// ---- MemoryBlock writers

namespace {

std::string textOf(const host::Value &value, const char *member) {
  if (value.kind() != host::Kind::String) fail(std::string(member) + " needs a String, not " + value.describe());
  return stringBytes(value);
}

// Gives the block a new size: the bytes it had stay (cut at the new size), new ones are zero.
void resizeBlock(const host::Value &block, const host::Value &size) {
  // Checked before the block is touched, so a refused size leaves its content alone.
  if (size.kind() != host::Kind::Integer || size.asInteger() < 0) fail("Size needs an Integer of 0 or more, not " + size.describe());
  // This has to be a copy: memoryBlockBytes gives a view of the block's own storage, which the
  // Constructor call replaces.
  std::string kept(host::memoryBlockBytes(block.objectHandle()));
  host::callMethod(block, "Constructor", {size});
  // blockBytes is asked again after the Constructor, as a pointer from before the resize would be
  // stale. The smaller size limits the copy: going from 8 bytes to 4 copies 4, and going from 4 to
  // 8 also copies 4.
  std::memcpy(blockBytes(block), kept.data(), std::min(kept.size(), blockSize(block)));
}

// Stores a whole number of `width` bytes, least significant first (the blocks are
// little-endian, as on Intel).
void storeNumber(const host::Value &block, const host::Value &offset, std::size_t width, const host::Value &value) {
  if (!isNumber(value)) fail("a MemoryBlock number needs a number, not " + value.describe());
  // The offset is checked for the full width before the loop, so a number that would run over the
  // end is refused with no byte written.
  std::size_t at = offsetOf(block, offset, width);
  std::uint64_t bits = static_cast<std::uint64_t>(wholeNumber(value, 64, "a MemoryBlock number"));
  // Only the low `width` bytes are kept: 258 (&h102) in two bytes is stored as 02 01, and 300
  // (&h12C) in one byte as 2C, which is 44. A negative number keeps its two's complement bytes, so
  // -1 in two bytes is FF FF.
  for (std::size_t i = 0; i < width; ++i) blockBytes(block)[at + i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
}

}  // namespace

bool writeMemoryBlockMember(const host::Value &block, const std::string &lowerName, const std::vector<host::Value> &args,
                            const host::Value &value) {
  // Signed and unsigned names share a width because storing is the same for both; the sign matters
  // only when the bytes are read back.
  static const struct {
    const char *name;
    std::size_t width;
  } kNumbers[] = {{"byte", 1}, {"uint8value", 1}, {"int8value", 1}, {"uint16value", 2}, {"int16value", 2},
                  {"uint32value", 4}, {"int32value", 4}, {"int64value", 8}, {"uint64value", 8}};
  for (const auto &row : kNumbers) {
    // The name must come in lower case. A known name with the wrong number of arguments is passed
    // over too, and ends in the false at the bottom.
    if (lowerName != row.name || args.size() != 1) continue;
    storeNumber(block, args[0], row.width, value);
    return true;
  }
  if (lowerName == "doublevalue" && args.size() == 1) {
    if (!isNumber(value)) fail("DoubleValue needs a number, not " + value.describe());
    double d = value.asDouble();
    // memcpy writes the machine's own byte order, so this agrees with blockDouble's
    // least-significant-first reading on a little-endian machine.
    std::memcpy(blockBytes(block) + offsetOf(block, args[0], sizeof d), &d, sizeof d);
  } else if (lowerName == "stringvalue" && args.size() == 2) {  // StringValue(offset, length) = s
    std::string s = textOf(value, "StringValue");
    if (args[1].kind() != host::Kind::Integer || args[1].asInteger() < 0) fail("StringValue needs a length of 0 or more");
    std::size_t length = static_cast<std::size_t>(args[1].asInteger());
    // The range is checked before the string is resized, so an oversized length is refused before
    // memory is taken for the padding.
    std::size_t at = offsetOf(block, args[0], length);
    // The length argument, not the string, decides how many bytes are written: "abc" with length 5
    // is padded with two zeros, and "abcdef" with length 4 is cut to "abcd".
    s.resize(length, '\0');
    std::memcpy(blockBytes(block) + at, s.data(), length);
  } else if (lowerName == "cstring" && args.size() == 1) {  // the bytes and a zero after them
    std::string s = textOf(value, "CString");
    // size() + 1 takes in the zero that c_str() ends with, so "abc" needs 4 bytes in the block. A
    // string with a zero inside is written whole, but CString reads it back only up to that zero.
    std::memcpy(blockBytes(block) + offsetOf(block, args[0], s.size() + 1), s.c_str(), s.size() + 1);
  } else if (lowerName == "pstring" && args.size() == 1) {  // a length byte, then the bytes
    std::string s = textOf(value, "PString");
    // The length is stored in a single byte, which cannot hold more than 255.
    if (s.size() > 255) fail("PString holds at most 255 bytes, not " + std::to_string(s.size()));
    std::size_t at = offsetOf(block, args[0], s.size() + 1);
    blockBytes(block)[at] = static_cast<char>(s.size());
    std::memcpy(blockBytes(block) + at + 1, s.data(), s.size());
  } else if (lowerName == "size" && args.empty()) {
    resizeBlock(block, value);
  } else if (lowerName == "littleendian" && args.empty()) {
    // Setting True is accepted and changes nothing, since the blocks already have that order;
    // False or a value that is not a Boolean raises the exception.
    if (value.kind() != host::Kind::Boolean || !value.asBoolean())
      throw HostException(makeException("UnsupportedOperationException", "kchost's MemoryBlocks are little-endian only"));
  } else {
    // False means that no writer has this name with this number of arguments, and that the block
    // is unchanged. A writer that matches but cannot store the value throws instead.
    return false;
  }
  return true;
}

}  // namespace kchost
