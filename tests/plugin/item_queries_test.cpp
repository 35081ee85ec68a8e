// The result conversions of the dictionary item functions, with the static build: a
// reference on its own becomes the plug-in's wrapper, anything inside an array goes through
// the general conversion, and the array fillers keep only the members of their type, in
// order and without gaps.
#include <gtest/gtest.h>

#include <Security/Security.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frame/host_objects.h"
#include "handles.h"
#include "host/Array.h"
#include "host/Class.h"
#include "host/Object.h"
#include "manager/item_queries.h"
#include "manager/item_queries_test_control.h"
#include "support/StaticPluginFixture.h"
#include "support/ValueText.h"

namespace {

using plugin_test::Host;

// Takes over the reference the object already carries instead of adding one, so the Value gives it
// back when it goes. Adopt an object once only, or the same reference is released twice.
host::Value Adopt(REALobject object) { return host::Value::object(Host(object), host::Ownership::Adopt); }

std::string ClassOf(const host::Value &value) {
  return value.isNil() ? "nil" : host::classOf(value.objectHandle()).name();
}

// The Handle word of a wrapper of the plug-in's classes.
CFTypeRef HandleOf(const host::Value &wrapper) {
  // The instance data is read as if it began with a CFTypeRef, so Handle has to stay the first
  // field of the wrapper classes passed here.
  return *host::instanceData<CFTypeRef>(wrapper.objectHandle());
}

// Owns one reference of each kind the conversions tell apart. The base fixture is set up first and
// torn down last, so the references are released while it still stands.
class ItemQueryResults : public kc_test::StaticPluginTest {
 protected:
  void SetUp() override {
    kc_test::StaticPluginTest::SetUp();
    const std::string path = (std::filesystem::path(home()) / "results.keychain").string();
    ASSERT_EQ(SecKeychainCreate(path.c_str(), 2, "pw", false, nullptr, &keychain_), errSecSuccess);
    // The accounts differ because a keychain refuses a second generic password with the same
    // service and account. The lengths 3, 2 and 2 leave out the terminating zeros.
    for (const char *account : {"a1", "a2"}) {
      SecKeychainItemRef item = nullptr;
      ASSERT_EQ(SecKeychainAddGenericPassword(keychain_, 3, "svc", 2, account, 2, "pw", &item), errSecSuccess);
      items_.push_back(item);
    }
    ASSERT_EQ(SecKeychainSearchCreateFromAttributes(keychain_, kSecGenericPasswordItemClass, nullptr, &search_),
              errSecSuccess);
    text_ = CFStringCreateWithCString(nullptr, "text", kCFStringEncodingUTF8);
    // CFDictionaryCreate wants arrays of keys and values; the address of this one variable serves
    // as both, giving a single entry, text to text.
    const void *key = text_;
    dictionary_ = CFDictionaryCreate(nullptr, &key, &key, 1, &kCFTypeDictionaryKeyCallBacks,
                                     &kCFTypeDictionaryValueCallBacks);
  }
  void TearDown() override {
    for (CFTypeRef ref : std::vector<CFTypeRef>{keychain_, search_, text_, dictionary_, items_[0], items_[1]})
      if (ref != nullptr) CFRelease(ref);
    kc_test::StaticPluginTest::TearDown();
  }

  // A new array of the values, which the caller releases.
  static CFArrayRef Array(std::vector<CFTypeRef> values) {
    // The callbacks retain each element, so releasing the array leaves the fixture's own
    // references as they were.
    return CFArrayCreate(nullptr, values.data(), static_cast<CFIndex>(values.size()), &kCFTypeArrayCallBacks);
  }

  SecKeychainRef keychain_ = nullptr;
  std::vector<SecKeychainItemRef> items_;
  SecKeychainSearchRef search_ = nullptr;
  CFStringRef text_ = nullptr;
  CFDictionaryRef dictionary_ = nullptr;
};

TEST_F(ItemQueryResults, TopLevelReferencesBecomeThePlugInsWrappers) {
  struct Case {
    CFTypeRef value;
    const char *className;
  };
  const Case cases[] = {
    {keychain_, "KeychainZEK"}, {items_[0], "KeychainItemZEK"}, {search_, "KeychainSearchZEK"},
  };
  for (const Case &c : cases) {
    // Only the difference counts, since the fixture and the frameworks may already hold references
    // of their own.
    const CFIndex before = CFGetRetainCount(c.value);
    host::Value wrapper = Adopt(GetCFTypeAsVariantSpecial(c.value));
    // Fatal on a mismatch, because HandleOf must not read the data of a nil or foreign object.
    ASSERT_EQ(ClassOf(wrapper), c.className);
    EXPECT_EQ(HandleOf(wrapper), c.value);
    EXPECT_EQ(CFGetRetainCount(c.value), before + 1) << "the wrapper holds its own reference";
  }
  EXPECT_EQ(kc_test::describeValue(Adopt(GetCFTypeAsVariantSpecial(dictionary_))), "{String text: String text}");
}

// The item that becomes a KeychainItemZEK on its own gives nil here, and that nil keeps its place
// ahead of the string.
TEST_F(ItemQueryResults, ReferencesInsideAnArrayTakeTheGeneralConversion) {
  CFArrayRef array = Array({items_[0], text_});
  // A reference becomes a wrapper of the Core Foundation family, which this host cannot make.
  EXPECT_EQ(kc_test::describeValue(Adopt(GetCFTypeAsVariantSpecial(array))), "[nil, String text]");
  CFRelease(array);
}

TEST_F(ItemQueryResults, FillersKeepTheirTypeInOrderWithoutGaps) {
  // The second item stands before the first, so a filler that sorted them would be caught. The
  // items at positions 1 and 4 must land at 0 and 1.
  CFArrayRef mixed = Array({text_, items_[1], dictionary_, keychain_, items_[0], dictionary_});

  // The bound is the last index, so -1 makes an empty array; 0 would leave a nil element in front.
  REALarrayObject itemArray = REALCreateArrayObject(-1);
  host::Value items = Adopt(itemArray);
  AddKeychainItemArray(itemArray, mixed);
  std::vector<host::Value> elements = host::arrayElements(items.objectHandle());
  ASSERT_EQ(elements.size(), 2u);
  EXPECT_EQ(HandleOf(elements[0]), items_[1]);
  EXPECT_EQ(HandleOf(elements[1]), items_[0]);

  REALarrayDictionary dictionaryArray = REALCreateArrayDictionary(-1);
  host::Value dictionaries = Adopt(dictionaryArray);
  AddDictionaryArray(dictionaryArray, mixed);
  // The dictionary is in the source twice and comes out twice: repeats are not merged.
  EXPECT_EQ(kc_test::describeValue(dictionaries), "[{String text: String text}, {String text: String text}]");
  CFRelease(mixed);
}

}  // namespace
