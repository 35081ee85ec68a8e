// Host values for kchost: built and read through the host's entries, the C interface every
// plug-in sees, so kchost exercises the same paths a plug-in does.
#include "HostValues.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "host/Call.h"
#include "host/Class.h"
#include "host/Date.h"
#include "host/Declaration.h"
#include "host/Exception.h"
#include "host/FolderItem.h"
#include "host/Host.h"
#include "host/MemoryBlock.h"
#include "host/Object.h"
#include "host/String.h"
#include "Parser.h"

namespace kchost {
namespace {

// With 15 significant digits 0.1 + 0.2 prints as 0.3 and 2.0 as 2, so two Doubles that print alike
// can still differ in valuesEqual.
std::string formatDouble(double value) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  return buffer;
}

std::string formatObject(const host::Value &value);

// The objects being printed, outermost first.
std::vector<HostObject *> gPrinting;
// The text of each object printed so far by the print under way (emptied when the next one
// starts), so that an object several others hold is formatted once, not once per path to it;
// and how many times that print has cut an object short ("..."): a text made while an
// object was cut depends on where it was met, so it is not kept.
std::unordered_map<HostObject *, std::string> gPrinted;
// Never reset: formatNested only compares the count before and after formatting one object.
unsigned long gCuts = 0;

// An object; one met again inside itself (a Dictionary can hold itself), or nested deeper
// than a script's literals can nest, prints as "..." instead of recursing without end.
std::string formatNested(const host::Value &value) {
  HostObject *object = value.objectHandle();
  // An empty stack marks the outermost object of a new print. Texts kept from the last print must
  // go, since the objects may have changed or been freed since then.
  if (gPrinting.empty()) gPrinted.clear();
  bool seen = std::find(gPrinting.begin(), gPrinting.end(), object) != gPrinting.end();
  if (seen || gPrinting.size() >= static_cast<std::size_t>(kMaxNesting)) {
    ++gCuts;
    return "...";
  }
  auto printed = gPrinted.find(object);
  if (printed != gPrinted.end()) return printed->second;
  // The destructor pops the object even when formatting throws. A handle left behind would keep
  // gPrinting from being empty, so the next print would not clear gPrinted.
  struct Printing {
    explicit Printing(HostObject *o) { gPrinting.push_back(o); }
    ~Printing() { gPrinting.pop_back(); }
  } printing(object);
  // Example: A holds B and B holds A. Inside B, A is met again and gCuts goes from 0 to 1, so
  // neither B's text nor A's is kept. Cuts made earlier, in a sibling, do not stop this object's
  // text from being kept.
  const unsigned long cutsBefore = gCuts;
  std::string text = formatObject(value);
  if (gCuts == cutsBefore) gPrinted.emplace(object, text);
  return text;
}

// Strings get no quotes, so one element "a, b" prints the same as the two elements "a" and "b".
std::string formatList(const std::vector<host::Value> &items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + formatValue(items[i]);
  return out + "]";
}

std::string formatDictionary(const host::Value &value) {
  std::string out = "{";
  bool first = true;
  for (const auto &[key, item] : dictionaryPairs(value)) {
    out += (first ? "" : ", ") + formatValue(key) + ": " + formatValue(item);
    first = false;
  }
  return out + "}";
}

// Call this through formatNested only: the nested formatValue calls rely on the object already
// being in gPrinting to stop at cycles. Objects that match none of the tests fall through to their
// class name.
std::string formatObject(const host::Value &value) {
  if (isMemoryBlock(value)) {
    std::string bytes = memoryBlockBytes(value);
    return "MemoryBlock(" + std::to_string(bytes.size()) + " bytes: " + upperHex(bytes) + ")";
  }
  if (isArray(value)) return formatList(arrayElements(value));
  if (isDictionary(value)) return formatDictionary(value);
  if (auto fields = host::dateFields(value.objectHandle())) return host::dateText(*fields);
  if (host::isFolderItem(value.objectHandle())) return "FolderItem(" + host::folderItemPath(value.objectHandle()) + ")";
  return "<" + className(value) + ">";
}

}  // namespace

// The base class is initialised before exception_, so both texts are read before the value is
// moved from.
HostException::HostException(host::Value exception)
    : std::runtime_error(className(exception) + ": " + exceptionMessage(exception)),
      exception_(std::move(exception)) {}

// ---- strings

host::Value makeString(std::string_view utf8) { return host::stringValue(utf8, host::kEncodingUTF8); }

// Any kind but String gives an empty result, not a conversion, so a caller that must tell "" from
// a number has to check the kind first.
std::string stringBytes(const host::Value &value) {
  if (value.kind() != host::Kind::String) return {};
  return std::string(host::stringBytes(value.stringHandle()));
}

// ---- MemoryBlocks

host::Value makeMemoryBlock(std::size_t size) {
  HostObject *block = host::newMemoryBlock(static_cast<std::int32_t>(size));
  if (block == nullptr) throw ScriptError("the host could not make a MemoryBlock of " + std::to_string(size) + " bytes");
  return host::Value::object(block, host::Ownership::Adopt);
}

host::Value makeMemoryBlock(std::string_view bytes) {
  host::Value block = makeMemoryBlock(bytes.size());
  std::string_view data = host::memoryBlockBytes(block.objectHandle());
  // The block was made with bytes.size() bytes, so the copy fits. An empty view may have a null
  // pointer, which memcpy must not be given even for a length of zero.
  if (!bytes.empty()) std::memcpy(const_cast<char *>(data.data()), bytes.data(), bytes.size());
  return block;
}

bool isMemoryBlock(const host::Value &value) {
  return value.kind() == host::Kind::Object && host::isMemoryBlock(value.objectHandle());
}

std::string memoryBlockBytes(const host::Value &value) {
  if (!isMemoryBlock(value)) return {};
  // Copies the bytes out, so the result stays valid when the block later changes or goes away.
  return std::string(host::memoryBlockBytes(value.objectHandle()));
}

// ---- exceptions

host::Value makeException(std::string_view className, std::string_view message) {
  host::ObjectRef exception = host::newException(className, message);
  // The fallback keeps the message but loses the requested class name, so a script sees a
  // RuntimeException.
  if (!exception) exception = host::newException("RuntimeException", message);
  if (!exception) throw ScriptError("the host has no exception classes");
  // release gives up the ObjectRef's hold and Adopt passes that same reference to the Value.
  return host::Value::object(exception.release(), host::Ownership::Adopt);
}

// A value that is no object yields the name of its kind.
std::string className(const host::Value &object) {
  if (object.kind() != host::Kind::Object) return host::kindName(object.kind());
  return host::classOf(object.objectHandle()).name();
}

std::string exceptionMessage(const host::Value &exception) {
  std::optional<host::RaisedException> described = host::describeException(exception);
  return described && described->message ? *described->message : std::string();
}

// ---- formatting and equality

std::string upperHex(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // The bytes must be unsigned: as a negative char, 0xAF would index before the table. 0x4F gives
  // digits 4 and 15, "4F".
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Color counts as a number but Boolean does not, so valuesEqual never matches true with 1.
bool isNumber(const host::Value &value) {
  switch (value.kind()) {
    case host::Kind::Integer:
    case host::Kind::Int64:
    case host::Kind::Double:
    case host::Kind::Single:
    case host::Kind::Color: return true;
    default: return false;
  }
}

std::string formatValue(const host::Value &value) {
  switch (value.kind()) {
    case host::Kind::Nil:       return "nil";
    case host::Kind::Integer:   return std::to_string(value.asInteger());
    case host::Kind::Int64:     return std::to_string(value.asInt64());
    case host::Kind::Boolean:   return value.asBoolean() ? "true" : "false";
    case host::Kind::Double:    return formatDouble(value.asDouble());
    // Widening a Single shows its rounding: 0.1 prints as 0.100000001490116.
    case host::Kind::Single:    return formatDouble(value.asSingle());
    case host::Kind::Color: {
      char buffer[16];
      // Pads to six digits, so 255 prints as &h0000FF.
      std::snprintf(buffer, sizeof buffer, "&h%06X", static_cast<unsigned>(value.asColor()));
      return buffer;
    }
    case host::Kind::String:    return stringBytes(value);
    case host::Kind::Object:    return formatNested(value);
    case host::Kind::Reference: return formatValue(value.referenced());
  }
  return "?";
}

bool valuesEqual(const host::Value &a, const host::Value &b) {
  using host::Kind;
  if (isNumber(a) && isNumber(b)) {
    bool integral = a.kind() != Kind::Double && a.kind() != Kind::Single &&
                    b.kind() != Kind::Double && b.kind() != Kind::Single;
    // Whole numbers compare exactly in 64 bits. Once a real is involved both sides become Doubles,
    // so Int64 9007199254740993 equals the Double 9007199254740992, and NaN equals nothing.
    return integral ? a.asInt64() == b.asInt64() : a.asDouble() == b.asDouble();
  }
  // Must follow the number test, or Integer 1 and Int64 1 would be unequal.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Nil:     return true;
    case Kind::Boolean: return a.asBoolean() == b.asBoolean();
    case Kind::String:  return stringBytes(a) == stringBytes(b);
    case Kind::Object:
      if (isMemoryBlock(a) && isMemoryBlock(b)) return memoryBlockBytes(a) == memoryBlockBytes(b);
      // Two Dictionaries or arrays with the same contents are unequal unless they are the same
      // object.
      return a.objectHandle() == b.objectHandle();
    default:            return false;
  }
}

}  // namespace kchost
