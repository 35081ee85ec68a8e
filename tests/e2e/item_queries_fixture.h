// ItemQueryTest: the dictionary item functions against a default keychain in the test's HOME.
// Queries are host Dictionaries whose keys (and constant values) are the texts the module's
// constant accessors give, as a host program builds them.
#pragma once

#include <Security/SecurityTestControl.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "host/Array.h"
#include "host/Class.h"
#include "host/Dictionary.h"
#include "host/Object.h"
#include "keychain_fixture.h"
#include "support/ValueText.h"

namespace kc_test {

// The eight dictionary item functions, by how they are called.
struct QueryMethod {
  const char *member;
  const char *function;   // the Keychain Services call it makes
  int dictionaries;       // a query, or a query and the attributes to update
  bool keychainFirst;     // AddItem's keychain argument
  bool byref;             // a by-reference result last
  bool arrayResult;
};
inline void PrintTo(const QueryMethod &m, std::ostream *out) { *out << m.member << (m.byref ? " (byref)" : ""); }

inline const QueryMethod kQueryMethods[] = {
  {"DeleteItem",               "SecItemDelete",       1, false, false, false},
  {"UpdateItem",               "SecItemUpdate",       2, false, false, false},
  {"CopyMatching",             "SecItemCopyMatching", 1, false, true,  false},
  {"CopyMatchingDictionaries", "SecItemCopyMatching", 1, false, false, true},
  {"CopyMatchingItems",        "SecItemCopyMatching", 1, false, false, true},
  {"GetPassword",              "SecItemCopyMatching", 1, false, true,  false},
  {"AddItem",                  "SecItemAdd",          1, true,  false, false},
  {"AddItem",                  "SecItemAdd",          1, true,  true,  false},
};

class ItemQueryTest : public KeychainTest {
 protected:
  using Pairs = std::vector<std::pair<const char *, host::Value>>;

  void SetUp() override {
    KeychainTest::SetUp();
    defaultPath_ = createKeychain("Library/Keychains/login.keychain");
    SecKeychainRef keychain = nullptr;
    ASSERT_EQ(SecKeychainOpen(defaultPath_.c_str(), &keychain), errSecSuccess);
    EXPECT_EQ(SecKeychainSetDefault(keychain), errSecSuccess);
    CFRelease(keychain);
    SecTest::ClearRecordedCalls();
  }

  const std::string &defaultPath() const { return defaultPath_; }

  // The text of the Keychain Services constant `name`, read through its accessor.
  host::Value constant(const char *name) { return get(name); }

  // A host Dictionary of the pairs, each key the constant of that name.
  host::Value query(const Pairs &pairs) {
    std::vector<std::pair<host::Value, host::Value>> converted;
    for (const auto &[name, value] : pairs) converted.emplace_back(constant(name), value);
    return host::makeDictionary(converted);
  }
  // Generic passwords of the service, and the extra pairs.
  host::Value genericQuery(const std::string &service, Pairs extra = {}) {
    Pairs pairs = {{"kSecClass", constant("kSecClassGenericPassword")}, {"kSecAttrService", text(service)}};
    pairs.insert(pairs.end(), extra.begin(), extra.end());
    return query(pairs);
  }

  // A generic password in the default keychain, added with the Security stand-in itself (its
  // label is the service).
  void addGeneric(const std::string &service, const std::string &account, const std::string &password) {
    SecKeychainItemRef item = nullptr;
    ASSERT_EQ(SecKeychainAddGenericPassword(nullptr, static_cast<UInt32>(service.size()), service.data(),
                                            static_cast<UInt32>(account.size()), account.data(),
                                            static_cast<UInt32>(password.size()), password.data(), &item),
              errSecSuccess);
    CFRelease(item);
    SecTest::ClearRecordedCalls();
  }

  // The labels of the service's generic passwords in the order they were added, read with the
  // Security stand-in itself, separated by spaces.
  static std::string labelsOf(const std::string &service) {
    CFStringRef serviceText = CFStringCreateWithCString(nullptr, service.c_str(), kCFStringEncodingUTF8);
    const void *keys[] = {kSecClass, kSecAttrService, kSecMatchLimit, kSecReturnAttributes};
    const void *values[] = {kSecClassGenericPassword, serviceText, kSecMatchLimitAll, kCFBooleanTrue};
    CFDictionaryRef search = CFDictionaryCreate(nullptr, keys, values, 4, &kCFTypeDictionaryKeyCallBacks,
                                                &kCFTypeDictionaryValueCallBacks);
    CFTypeRef found = nullptr;
    SecItemCopyMatching(search, &found);
    std::string labels;
    for (CFIndex i = 0; found != nullptr && i < CFArrayGetCount(static_cast<CFArrayRef>(found)); ++i) {
      auto attributes = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(found), i));
      char label[256] = {};
      CFStringGetCString(static_cast<CFStringRef>(CFDictionaryGetValue(attributes, kSecAttrLabel)), label,
                         sizeof label, kCFStringEncodingUTF8);
      labels += (labels.empty() ? "" : " ") + std::string(label);
    }
    if (found != nullptr) CFRelease(found);
    CFRelease(search);
    CFRelease(serviceText);
    SecTest::ClearRecordedCalls();
    return labels;
  }

  // Arguments for the method: the default keychain, the Dictionaries given (or, without
  // them, a generic-password query and a label to set), and the variable by reference.
  std::vector<host::Value> argumentsFor(const QueryMethod &method, host::Value &variable,
                                        std::vector<host::Value> dictionaries = {}) {
    if (dictionaries.empty()) dictionaries = {genericQuery("svc"), query({{"kSecAttrLabel", text("changed")}})};
    std::vector<host::Value> args;
    if (method.keychainFirst) args.push_back(keychainObject(defaultPath()));
    for (int i = 0; i < method.dictionaries; ++i) args.push_back(dictionaries.at(static_cast<std::size_t>(i)));
    if (method.byref) args.push_back(host::Value::reference(variable));
    return args;
  }

  // What CopyMatching puts in its variable for the query, expecting it to succeed.
  host::Value copyMatching(const host::Value &matching) {
    host::Value result;
    EXPECT_TRUE(call("CopyMatching", {matching, host::Value::reference(result)}).asBoolean());
    EXPECT_EQ(lastError(), 0);
    return result;
  }

  // Sets LastError through a failing "Version" call; gives the value it now holds.
  std::int32_t setLastErrorTo(OSStatus status) {
    SecTest::ForceNextStatus("SecKeychainGetVersion", status);
    get("Version");
    SecTest::ClearRecordedCalls();
    return lastError();
  }

  static std::string className(const host::Value &value) {
    if (value.kind() != host::Kind::Object) return describeValue(value);
    return host::classOf(value.objectHandle()).name();
  }
  // The value a Dictionary holds for the constant `name`, as describeValue shows it.
  std::string valueOf(const host::Value &dictionary, const char *name) {
    if (!host::isDictionary(dictionary.objectHandle())) return "not a Dictionary: " + describeValue(dictionary);
    std::optional<host::Value> value = host::dictionaryLookup(dictionary.objectHandle(), constant(name));
    return value ? describeValue(*value) : "missing";
  }
  // For an array of Dictionaries: each one's value for the constant `name`.
  std::string describe(const host::Value &array, const char *name) {
    std::string out;
    for (const host::Value &element : host::arrayElements(array.objectHandle()))
      out += (out.empty() ? "" : ", ") + valueOf(element, name);
    return "[" + out + "]";
  }
  // For an array of KeychainItemZEK: each one's account.
  std::string accountsOf(const host::Value &array) {
    std::string out;
    for (const host::Value &element : host::arrayElements(array.objectHandle()))
      out += (out.empty() ? "" : ", ") + (className(element) == "KeychainItemZEK"
                                              ? textOf(getProperty(element, "Account"))
                                              : className(element));
    return "[" + out + "]";
  }

 private:
  std::string defaultPath_;
};

}  // namespace kc_test
