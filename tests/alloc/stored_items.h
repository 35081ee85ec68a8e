// What a keychain file holds, read straight through the Security stand-in, and the rule of
// the allocation sweeps: every item stored is one the run meant to store, with a secret the
// run gave it. A run cut short by a failed allocation may store less, never something else.
#pragma once

#include <Security/Security.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace alloc_sweep {

struct StoredItem {
  SecItemClass itemClass = SecItemClass(0);
  std::map<SecItemAttr, std::string> attributes;  // the tags asked for; absent ones empty
  std::string secret;
};

// An item a run may store: its class, the attributes that must hold these values, and the
// secrets it may have had along the run.
struct AllowedItem {
  SecItemClass itemClass;
  std::map<SecItemAttr, std::string> attributes;
  std::set<std::string> secrets;
};

inline std::string BigEndian(UInt32 value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}
inline std::string Native(UInt32 value) { return std::string(reinterpret_cast<const char *>(&value), 4); }

// Every item of the class in the keychain with the tags asked for; false when the keychain
// cannot be searched or an item cannot be read.
inline bool ReadItems(SecKeychainRef keychain, SecItemClass itemClass, const std::vector<SecItemAttr> &tags,
                      std::vector<StoredItem> *items) {
  SecKeychainSearchRef search = nullptr;
  if (SecKeychainSearchCreateFromAttributes(keychain, itemClass, nullptr, &search) != errSecSuccess) return false;
  bool read = true;
  SecKeychainItemRef item = nullptr;
  while (read && SecKeychainSearchCopyNext(search, &item) == errSecSuccess) {
    StoredItem stored;
    stored.itemClass = itemClass;
    std::vector<SecKeychainAttribute> attributes;
    for (SecItemAttr tag : tags) attributes.push_back({tag, 0, nullptr});
    SecKeychainAttributeList list = {static_cast<UInt32>(attributes.size()), attributes.data()};
    UInt32 length = 0;
    void *secret = nullptr;
    if (SecKeychainItemCopyContent(item, nullptr, &list, &length, &secret) == errSecSuccess) {
      for (const SecKeychainAttribute &a : attributes)
        stored.attributes[static_cast<SecItemAttr>(a.tag)] = std::string(static_cast<const char *>(a.data), a.data ? a.length : 0);
      stored.secret.assign(static_cast<const char *>(secret), secret ? length : 0);
      SecKeychainItemFreeContent(&list, secret);
      items->push_back(stored);
    } else {
      read = false;
    }
    CFRelease(item);
  }
  CFRelease(search);
  return read;
}

// True when the item is one of allowed: the class, every attribute named and a secret match.
inline bool IsAllowed(const StoredItem &item, const std::vector<AllowedItem> &allowed) {
  for (const AllowedItem &a : allowed) {
    if (a.itemClass != item.itemClass || a.secrets.count(item.secret) == 0) continue;
    bool same = true;
    for (const auto &[tag, value] : a.attributes) {
      auto found = item.attributes.find(tag);
      same = same && found != item.attributes.end() && found->second == value;
    }
    if (same) return true;
  }
  return false;
}

// The number of items stored that the run never meant to store; -1 when the keychain cannot
// be read.
inline int WrongItems(SecKeychainRef keychain, const std::vector<AllowedItem> &allowed) {
  std::vector<StoredItem> items;
  const std::vector<SecItemAttr> generic = {kSecServiceItemAttr, kSecAccountItemAttr};
  const std::vector<SecItemAttr> internet = {kSecServerItemAttr, kSecSecurityDomainItemAttr, kSecAccountItemAttr,
                                             kSecPathItemAttr,   kSecPortItemAttr,           kSecProtocolItemAttr,
                                             kSecAuthenticationTypeItemAttr};
  if (!ReadItems(keychain, kSecGenericPasswordItemClass, generic, &items) ||
      !ReadItems(keychain, kSecInternetPasswordItemClass, internet, &items))
    return -1;
  int wrong = 0;
  for (const StoredItem &item : items) wrong += IsAllowed(item, allowed) ? 0 : 1;
  return wrong;
}

}  // namespace alloc_sweep
