// Queries whose Dictionaries and arrays share what they hold, through the loaded plug-in:
// each host object is converted once per conversion, whatever number of paths leads to it,
// so the Core Foundation values made grow with the distinct objects, not with the paths (a
// chain of five containers, each holding the next eight times, has 4,681 paths to its leaf).

#include <CoreFoundation/CFTestControl.h>

#include <string>
#include <utility>
#include <vector>

#include "item_queries_fixture.h"

namespace kc_test {
namespace {

constexpr int kLevels = 5;   // containers in the chain
constexpr int kWidth = 8;    // times each holds the next

class SharedValues : public ItemQueryTest {
 protected:
  // The outermost of kLevels Dictionaries, each holding the next under kWidth keys, the
  // innermost a text.
  static host::Value sharedDictionaries() {
    host::Value inner = text("leaf");
    for (int level = 0; level < kLevels; ++level) {
      std::vector<std::pair<host::Value, host::Value>> pairs;
      for (int k = 0; k < kWidth; ++k) pairs.emplace_back(text("k" + std::to_string(k)), inner);
      inner = host::makeDictionary(pairs);
    }
    return inner;
  }
  // The same with arrays, each holding the next kWidth times, the innermost a Dictionary.
  static host::Value sharedArrays() {
    host::Value inner = host::makeDictionary({{text("leaf"), text("x")}});
    for (int level = 0; level < kLevels; ++level)
      inner = host::arrayValue(host::ArrayKind::Object, std::vector<host::Value>(kWidth, inner));
    return inner;
  }

  // DeleteItem of a generic password named by the service, the shared value standing under
  // kSecAttrGeneric and, last, a pair with a nil key, which refuses the query (-50) after its
  // conversion, before any call. Gives how many creations of `type` the conversion attempted
  // beyond the first `allowed` (each of those is failed, so a conversion that makes more than
  // it should also loses a value).
  CFIndex creationsBeyond(const host::Value &shared, CFTypeID type, CFIndex allowed) {
    const host::Value query = host::makeDictionary({{constant("kSecClass"), constant("kSecClassGenericPassword")},
                                                    {constant("kSecAttrService"), text("svc")},
                                                    {constant("kSecAttrGeneric"), shared},
                                                    {host::Value::nil(), text("no key")}});
    CFTestFailAllocations(type, allowed, 1000000);
    const host::Value deleted = call("DeleteItem", {query});
    const CFIndex beyond = CFTestInjectedFailureCount();
    CFTestResetFailures();
    EXPECT_FALSE(deleted.asBoolean());
    EXPECT_EQ(lastError(), errSecParam) << "the refusal of the nil key, not a lost value";
    EXPECT_TRUE(calls("SecItemDelete").empty());
    return beyond;
  }
};

TEST_F(SharedValues, AreConvertedOncePerConversion) {
  struct Case {
    const char *name;
    host::Value shared;
    CFTypeID type;
    CFIndex distinct;   // containers of that type in the query, itself included
  };
  const Case cases[] = {
    {"Dictionaries", sharedDictionaries(), CFDictionaryGetTypeID(), kLevels + 1},
    {"arrays",       sharedArrays(),       CFArrayGetTypeID(),      kLevels},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(creationsBeyond(c.shared, c.type, c.distinct), 0);
  }
}

// A shared value met again deeper down still counts its own depth there: a Dictionary that
// holds twelve levels, met at the top and again under four more, nests sixteen deep on the
// second path and is refused as nesting too deep.
TEST_F(SharedValues, CountTheirDepthWhereverTheyAreMet) {
  host::Value deep = text("leaf");
  for (int level = 0; level < 12; ++level) deep = host::makeDictionary({{text("next"), deep}});
  host::Value around = deep;
  for (int level = 0; level < 5; ++level) around = host::makeDictionary({{text("next"), around}});
  struct Case {
    const char *name;
    host::Value value;
    bool passedOn;   // converted whole: Keychain Services is called (and judges the query)
  };
  const Case cases[] = {
    {"only the shallow path", host::makeDictionary({{text("a"), deep}}), true},
    {"a shallow path and a deep one", host::makeDictionary({{text("a"), deep}, {text("b"), around}}), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const host::Value query = host::makeDictionary({{constant("kSecClass"), constant("kSecClassGenericPassword")},
                                                    {constant("kSecAttrService"), text("svc")},
                                                    {text("shared"), c.value}});
    SecTest::ClearRecordedCalls();
    call("DeleteItem", {query});
    EXPECT_EQ(calls("SecItemDelete").size(), c.passedOn ? 1u : 0u);
    if (!c.passedOn) {
      EXPECT_EQ(lastError(), errSecParam);
    }
  }
}

}  // namespace
}  // namespace kc_test
