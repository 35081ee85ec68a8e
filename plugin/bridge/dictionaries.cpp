/*
** dictionaries.cpp: host Dictionaries through their methods, Variants through the host's
** entries or their properties.
*/
#include "bridge/dictionaries.h"

#include "frame/host_objects.h"

namespace {

typedef void (*DictionarySetter)(REALdictionary dictionary, REALobject key, REALobject value);
typedef REALobject (*DictionaryGetter)(REALdictionary dictionary, REALobject key);
typedef REALobject (*DictionaryKeyGetter)(REALdictionary dictionary, std::int32_t index);

struct DictionaryMethods {
  DictionarySetter setter;
  DictionaryGetter getter;
  DictionaryKeyGetter keyGetter;
};

/* The methods of the Dictionary last used; null where it has none. */
REALdictionary LastDictionary = nullptr;
DictionaryMethods Last = {nullptr, nullptr, nullptr};

/* The Dictionary NewDictionary made last (keyed by its handle alone), and the methods of the
** class "Dictionary" as read from one it made in the host's load `madeLoad` (0: none read):
** every instance made by that name has them, so each new Dictionary of a conversion does
** not look them up again. */
REALdictionary LastMade = nullptr;
DictionaryMethods Made = {nullptr, nullptr, nullptr};
unsigned MadeLoad = 0;

DictionaryMethods MethodsOf(REALdictionary dictionary) {
  return {reinterpret_cast<DictionarySetter>(
              REALLoadObjectMethod(dictionary, "Value(key As Variant, Assigns _value As Variant)")),
          reinterpret_cast<DictionaryGetter>(REALLoadObjectMethod(dictionary, "Value(key As Variant) As Variant")),
          reinterpret_cast<DictionaryKeyGetter>(REALLoadObjectMethod(dictionary, "Key(index As Integer) As Variant"))};
}

/* Makes the cache hold the methods of dictionary, looking them up when it holds another's. */
void UseDictionary(REALdictionary dictionary) {
  if (dictionary == LastDictionary) return;
  LastDictionary = dictionary;
  const bool made = dictionary != nullptr && dictionary == LastMade;
  if (made && MadeLoad == HostClassesLoad()) {
    Last = Made;
    return;
  }
  Last = MethodsOf(dictionary);
  if (made) {
    Made = Last;
    MadeLoad = HostClassesLoad();
  }
}

}  // namespace

bool IsDictionary(REALobject object) { return REALObjectIsA(object, "Dictionary"); }

REALdictionary NewDictionary() {
  LastMade = static_cast<REALdictionary>(REALnewInstance("Dictionary"));
  return LastMade;
}

std::int32_t GetDictionaryCount(REALdictionary dictionary) {
  if (dictionary == nullptr) return 0;
  std::int32_t count = 0;
  if (!REALGetPropValueInt32(dictionary, "Count", &count) || count < 0) return -1;
  return count;
}

REALobject GetDictionaryKey(REALdictionary dictionary, std::int32_t index) {
  UseDictionary(dictionary);
  return Last.keyGetter != nullptr ? Last.keyGetter(dictionary, index) : nullptr;
}

REALobject GetDictionaryValue(REALdictionary dictionary, REALobject key) {
  UseDictionary(dictionary);
  return Last.getter != nullptr ? Last.getter(dictionary, key) : nullptr;
}

void SetDictionaryValue(REALdictionary dictionary, REALobject key, REALobject value) {
  UseDictionary(dictionary);
  if (Last.setter != nullptr) Last.setter(dictionary, key, value);
}

std::int32_t GetVariantType(REALobject value) {
  typedef std::int32_t (*VarType)(REALobject value);
  static VarType varType = nullptr;
  if (varType == nullptr) varType = reinterpret_cast<VarType>(REALLoadFrameworkMethod("VarType(value As Variant) As Int32"));
  if (varType != nullptr) return varType(value);
  std::int32_t type = 0;
  REALGetPropValueInt32(value, "Type", &type);
  return type;
}

/* The Variant read through the host's entry, cached in `entry`, or else through its property;
** T{} when neither answers. */
template <typename T>
T ReadVariant(REALobject value, T (*&entry)(REALobject), const char *entryName, const char *property,
              bool (*readProperty)(REALobject, const char *, T *)) {
  if (auto f = REALCachedEntry(entry, entryName)) return f(value);
  T result{};
  readProperty(value, property, &result);
  return result;
}

REALstring GetVariantString(REALobject value) {
  static REALstring (*entry)(REALobject);
  if (value == nullptr) return nullptr;
  return ReadVariant(value, entry, "VariantToString", "StringValue", REALGetPropValueString);
}

std::int32_t GetVariantInteger(REALobject value) {
  static std::int32_t (*entry)(REALobject);
  return ReadVariant(value, entry, "VariantToInt32", "Int32Value", REALGetPropValueInt32);
}

std::int64_t GetVariantLong(REALobject value) {
  static std::int64_t (*entry)(REALobject);
  return ReadVariant(value, entry, "VariantToInt64", "LongValue", REALGetPropValueInt64);
}

float GetVariantSingle(REALobject value) {
  static float (*entry)(REALobject);
  return ReadVariant(value, entry, "VariantToSingle", "SingleValue", REALGetPropValueSingle);
}

double GetVariantDouble(REALobject value) {
  static double (*entry)(REALobject);
  return ReadVariant(value, entry, "VariantToDouble", "DoubleValue", REALGetPropValueDouble);
}
