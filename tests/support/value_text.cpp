// A host value as text (support/ValueText.h).
#include "support/ValueText.h"

#include <cstdio>

#include "host/Array.h"
#include "host/Class.h"
#include "host/Date.h"
#include "host/Dictionary.h"
#include "host/FolderItem.h"
#include "host/Object.h"
#include "host/String.h"
#include "host/Variant.h"

namespace kc_test {
namespace {

std::string describePlain(const host::Value &value) {
  char number[40];
  switch (value.kind()) {
    case host::Kind::Nil:     return "nil";
    case host::Kind::Integer: return "Integer " + std::to_string(value.asInteger());
    case host::Kind::Int64:   return "Int64 " + std::to_string(value.asInt64());
    case host::Kind::Boolean: return std::string("Boolean ") + (value.asBoolean() ? "true" : "false");
    case host::Kind::Double:
      // Fifteen digits hide binary rounding noise: 0.1 + 0.2 reads "Double 0.3". The longest such
      // text, with sign, point and exponent, fits easily in the 40 bytes.
      std::snprintf(number, sizeof number, "%.15g", value.asDouble());
      return std::string("Double ") + number;
    case host::Kind::String:  return "String " + std::string(host::stringBytes(value.stringHandle()));
    default:                  return value.describe();
  }
}

template <typename Items, typename Describe>
std::string join(const Items &items, Describe describe) {
  std::string out;
  // An empty out stands for "first item", which holds as long as the first description is not
  // itself empty.
  for (const auto &item : items) out += (out.empty() ? "" : ", ") + describe(item);
  return out;
}

}  // namespace

std::string describeValue(const host::Value &value) {
  if (value.kind() != host::Kind::Object) return describePlain(value);
  HostObject *object = value.objectHandle();
  // Unboxed before the other tests, so a boxed 5 and a plain 5 both read "Integer 5".
  if (host::isVariantObject(object)) return describePlain(host::unboxVariant(value));
  // Elements come back through describeValue, so nesting shows: an array of 1 and an array of 2
  // gives "[Integer 1, [Integer 2]]".
  if (host::arrayKind(object))
    return "[" + join(host::arrayElements(object), describeValue) + "]";
  if (host::isDictionary(object))
    return "{" + join(host::dictionaryPairs(object), [](const auto &pair) {
             return describeValue(pair.first) + ": " + describeValue(pair.second);
           }) + "}";
  if (auto fields = host::dateFields(object)) return "Date " + host::dateText(*fields);
  if (host::isFolderItem(object)) return "FolderItem " + host::folderItemPath(object);
  // Reached when no test above matched, so two different instances of one class give the same
  // text.
  return host::classOf(object).name();
}

}  // namespace kc_test
