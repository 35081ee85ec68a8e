// The attribute list of the searches and the keychain-array conversions through the static
// build: the buffers BuildList allocates (each value followed by four zero bytes) and what
// AddKeychainArray keeps of a Core Foundation array that holds other values too.
#include <gtest/gtest.h>

#include <Security/Security.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/host_objects.h"
#include "handles.h"
#include "host/Array.h"
#include "host/String.h"
#include "keychain/search.h"
#include "keychain/wrapper.h"
#include "manager/keychain_lists.h"
#include "support/StaticPluginFixture.h"

namespace {

using host::ArrayKind;
using plugin_test::Real;

class SearchList : public kc_test::StaticPluginTest {
 protected:
  // Makes a host array of strings that the returned ObjectRef owns. The tests keep that reference
  // in a local variable for as long as they use the handle view() takes from it.
  static host::ObjectRef strings(const std::vector<std::string> &elements) {
    std::vector<host::Value> values;
    for (const std::string &element : elements) values.push_back(host::stringValue(element));
    return host::makeArray(ArrayKind::String, values);
  }
  // The casts step down from the general object handle to the array and then to the string array
  // type. They add no reference, so the result is good only while the ObjectRef lives.
  static REALarrayString view(const host::ObjectRef &array) {
    return static_cast<REALarrayString>(static_cast<REALarray>(Real(array.get())));
  }
};

// Three keys meet two values here. The second value is empty and the third is absent, and both
// must come out as a zero-length attribute under their own tag.
TEST_F(SearchList, EveryValueIsFollowedByFourZeroBytes) {
  host::ObjectRef keys = strings({"acct", "svce", "labl"});
  host::ObjectRef values = strings({"alice", ""});
  SecKeychainAttributeList *list = nullptr;
  ASSERT_EQ(BuildList(view(keys), view(values), &list), errSecSuccess);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count, 3u);
  const std::vector<std::pair<SecItemAttr, std::string>> expected = {
    {kSecAccountItemAttr, "alice"}, {kSecServiceItemAttr, ""}, {kSecLabelItemAttr, ""}};
  for (UInt32 i = 0; i < list->count; ++i) {
    SCOPED_TRACE(i);
    const SecKeychainAttribute &attribute = list->attr[i];
    EXPECT_EQ(attribute.tag, expected[i].first);
    // The length is asserted before the bytes are read, because the two reads below trust it. An
    // empty value must still have a buffer, as its four zero bytes have to stand somewhere.
    ASSERT_EQ(attribute.length, expected[i].second.size());
    ASSERT_NE(attribute.data, nullptr);
    const char *bytes = static_cast<const char *>(attribute.data);
    EXPECT_EQ(std::string(bytes, attribute.length), expected[i].second);
    EXPECT_EQ(std::memcmp(bytes + attribute.length, "\0\0\0\0", 4), 0);
  }
  FreeList(list);
}

TEST_F(SearchList, NoKeysGiveNoList) {
  host::ObjectRef keys = strings({});
  host::ObjectRef values = strings({"unused"});
  // The pointer starts out non-null, so the null found afterwards must have been written by
  // BuildList. Success with a null list is thus a normal result that callers have to expect.
  SecKeychainAttributeList stale = {};
  SecKeychainAttributeList *list = &stale;
  EXPECT_EQ(BuildList(view(keys), view(values), &list), errSecSuccess);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(BuildList(nullptr, nullptr, &list), errSecSuccess) << "a nil array has no keys";
  EXPECT_EQ(list, nullptr);
  // FreeList must accept null, so a caller can free whatever BuildList gave without checking for
  // the case of no keys.
  FreeList(nullptr);
}

TEST_F(SearchList, KeychainArrayKeepsOnlyKeychainsInOrder) {
  SecKeychainRef first = nullptr, second = nullptr;
  ASSERT_EQ(SecKeychainOpen((home() + "/a.keychain").c_str(), &first), errSecSuccess);
  ASSERT_EQ(SecKeychainOpen((home() + "/b.keychain").c_str(), &second), errSecSuccess);
  // With these callbacks the array retains what is appended, so the test still owns its own
  // reference to each keychain and releases it at the end.
  CFMutableArrayRef mixed = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
  CFArrayAppendValue(mixed, CFSTR("not a keychain"));
  CFArrayAppendValue(mixed, first);
  CFArrayAppendValue(mixed, kCFBooleanTrue);
  CFArrayAppendValue(mixed, second);

  // The upper bound -1 makes an array with no elements, so the two found later can only come from
  // AddKeychainArray. Adopt takes over the reference the creation returned instead of adding
  // another.
  host::ObjectRef array(plugin_test::Host(REALCreateArrayObject(-1)), host::Ownership::Adopt);
  AddKeychainArray(static_cast<REALarrayObject>(static_cast<REALarray>(Real(array.get()))), mixed);
  std::vector<host::Value> elements = host::arrayElements(array.get());
  ASSERT_EQ(elements.size(), 2u) << "no gaps where other values stood";
  const SecKeychainRef expected[] = {first, second};
  for (std::size_t i = 0; i < elements.size(); ++i) {
    ASSERT_FALSE(elements[i].isNil());
    // The handles are compared by identity: elements 0 and 1 must wrap the very references that
    // stood at positions 1 and 3 of the mixed array.
    EXPECT_EQ(KeychainData(Real(elements[i].objectHandle()))->Handle, expected[i]);
  }
  // The host elements and their array are dropped before the Core Foundation references. Each
  // KeychainZEK object holds a reference of its own to its keychain and gives it back when it is
  // destroyed.
  elements.clear();
  array.reset();
  CFRelease(mixed);
  CFRelease(first);
  CFRelease(second);
}

}  // namespace
