// Host containers for kchost: Variants and Dictionaries, through the host's entries and the
// members of the host's own classes.
#include "HostValues.h"

#include <new>

#include "host/Call.h"
#include "host/Declaration.h"
#include "host/Entries.h"
#include "host/Host.h"
#include "host/Object.h"

namespace kchost {
namespace {

bool isClass(const host::Value &value, std::string_view name) {
  if (value.kind() != host::Kind::Object) return false;
  return host::equalsIgnoreCase(host::classOf(value.objectHandle()).name(), name);
}

template <class F>
F optionalEntry(const char *name) {
  return reinterpret_cast<F>(host::registeredEntry(name));
}

// Variant type codes of the plain values a Variant may hold.
constexpr std::int32_t kVariantNil = 0, kVariantInteger = 2, kVariantInt64 = 3, kVariantSingle = 4,
                       kVariantDouble = 5, kVariantString = 8, kVariantBoolean = 11, kVariantColor = 16;

}  // namespace

// ---- Variants

host::Value unwrapVariant(host::Value value) {
  if (!isClass(value, "Variant")) return value;
  using VarType = std::int32_t (*)(HostObject *);
  auto varType = reinterpret_cast<VarType>(host::findGlobalMethod("VarType(value As Variant) As Int32"));
  if (!varType) return value;
  HostObject *variant = value.objectHandle();
  switch (varType(variant)) {
    case kVariantNil: return host::Value();
    case kVariantInteger:
      if (auto get = optionalEntry<std::int32_t (*)(HostObject *)>("VariantToInt32")) return host::Value::integer(get(variant));
      break;
    case kVariantColor:
      if (auto get = optionalEntry<std::int32_t (*)(HostObject *)>("VariantToInt32"))
        return host::Value::color(static_cast<std::uint32_t>(get(variant)));
      break;
    case kVariantBoolean:
      if (auto get = optionalEntry<std::int32_t (*)(HostObject *)>("VariantToInt32")) return host::Value::boolean((get(variant) & 0xFF) != 0);
      break;
    case kVariantInt64:
      if (auto get = optionalEntry<std::int64_t (*)(HostObject *)>("VariantToInt64")) return host::Value::int64(get(variant));
      break;
    case kVariantSingle:
      if (auto get = optionalEntry<float (*)(HostObject *)>("VariantToSingle")) return host::Value::single(get(variant));
      break;
    case kVariantDouble:
      if (auto get = optionalEntry<double (*)(HostObject *)>("VariantToDouble")) return host::Value::real(get(variant));
      break;
    case kVariantString:
      if (auto get = optionalEntry<HostString *(*)(HostObject *)>("VariantToString"))
        return host::Value::string(get(variant), host::Ownership::Adopt);
      break;
    default: break;
  }
  return value;
}

// ---- Dictionaries

bool dictionaryAvailable() { return host::Host::get().findClass("Dictionary") != nullptr; }

bool isDictionary(const host::Value &value) {
  const host::Class *dictionary = host::Host::get().findClass("Dictionary");
  return dictionary && value.kind() == host::Kind::Object && host::isInstanceOf(value.objectHandle(), *dictionary);
}

// Pairs are stored through the Dictionary's assignable Value(key) member; the host boxes
// plain keys and values into Variants for its Variant parameters. A pair the member could
// not store raises its exception here (out of memory when the member could not even raise
// one), so a Dictionary short of a pair is never used.
host::Value makeDictionary(const std::vector<std::pair<host::Value, host::Value>> &pairs) {
  const host::Class *dictionary = host::Host::get().findClass("Dictionary");
  if (!dictionary) throw ScriptError("Dictionary is not available in this host");
  host::Value made = host::Value::object(host::newObject(*dictionary), host::Ownership::Adopt);
  if (made.isNil()) throw std::bad_alloc();
  for (const auto &[key, value] : pairs) {
    host::setMember(made, "Value", value, {key});
    host::Value raised = host::Host::get().takePendingException();
    if (!raised.isNil()) throw HostException(std::move(raised));
    if (!hasKey(made, key)) throw std::bad_alloc();
  }
  return made;
}

bool hasKey(const host::Value &dictionary, const host::Value &key) {
  return host::callMethod(dictionary, "HasKey", {key}).asBoolean();
}

std::vector<std::pair<host::Value, host::Value>> dictionaryPairs(const host::Value &value) {
  std::vector<std::pair<host::Value, host::Value>> pairs;
  std::int32_t count = host::getMember(value, "Count").asInteger();
  for (std::int32_t i = 0; i < count; ++i) {
    host::Value key = host::callMethod(value, "Key", {host::Value::integer(i)});
    host::Value item = host::callMethod(value, "Value", {key});
    pairs.emplace_back(unwrapVariant(key), unwrapVariant(item));
  }
  return pairs;
}

}  // namespace kchost
