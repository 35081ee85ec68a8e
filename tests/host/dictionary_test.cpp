// Dictionaries as the plug-in reaches them (methods by declaration, the Count property, a
// plain instance) and as host programs use them (members by name, KeyNotFoundException),
// with the references a Dictionary holds on its keys and values.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "host/Call.h"
#include "host/Dictionary.h"
#include "host/Entries.h"
#include "host/Exception.h"
#include "host/Host.h"
#include "host/MemoryBlock.h"
#include "host/String.h"
#include "host/Variant.h"
#include "host_entry.h"
#include "support/PluginFixture.h"

namespace {

using host_test::entry;

using Setter = void (*)(HostObject *, HostObject *, HostObject *);
using Getter = HostObject *(*)(HostObject *, HostObject *);
using KeyGetter = HostObject *(*)(HostObject *, std::int32_t);

// These strings are lookup keys: SetUp passes each whole declaration to the loader and casts the
// address it gets back. Nothing but the casts ties a string to its function type, so each must be
// kept in step with its alias. The parameter marked Assigns is the last argument of Setter, after
// the Dictionary and the key, and the Integer index is the 32-bit argument of KeyGetter.
constexpr const char *kSetter = "Value(key As Variant, Assigns _value As Variant)";
constexpr const char *kGetter = "Value(key As Variant) As Variant";
constexpr const char *kKeyGetter = "Key(index As Integer) As Variant";

// The three methods and the count as the plug-in's value bridge reaches them.
class DictionaryTest : public kc_test::HostTest {
 protected:
  // The base SetUp comes first because entry resolves names against the current host. The
  // assertions at the end stop a test before it can call through a null method address.
  void SetUp() override {
    kc_test::HostTest::SetUp();
    // The new instance arrives with a reference that Adopt takes over, so dictionary_ becomes its
    // owner and emptying dictionary_ is enough to destroy it.
    dictionary_ = host::Value::object(entry<HostObject *(*)(const char *)>("PluginNewInstance")("Dictionary"),
                                      host::Ownership::Adopt);
    ASSERT_FALSE(dictionary_.isNil());
    auto load = entry<void *(*)(HostObject *, const char *)>("REALLoadObjectMethod");
    set_ = reinterpret_cast<Setter>(load(handle(), kSetter));
    get_ = reinterpret_cast<Getter>(load(handle(), kGetter));
    key_ = reinterpret_cast<KeyGetter>(load(handle(), kKeyGetter));
    ASSERT_NE(set_, nullptr);
    ASSERT_NE(get_, nullptr);
    ASSERT_NE(key_, nullptr);
  }
  // A fixture member outlives the test body, so dictionary_ needs this override to give up its
  // reference earlier than the fixture's own destruction.
  void releaseValues() override { dictionary_ = host::Value(); }

  HostObject *handle() const { return dictionary_.objectHandle(); }
  // The count starts at -1, which no Dictionary reports, so a read that fails without writing n
  // cannot pass for an empty Dictionary.
  std::int32_t count() {
    std::int32_t n = -1;
    EXPECT_TRUE(entry<bool (*)(HostObject *, const char *, std::int32_t *)>("REALGetPropValueInt")(handle(), "Count", &n));
    return n;
  }
  // Both arguments are boxed because the method takes object pointers. The temporary boxes last
  // until the end of the call expression, so afterwards the pair lives on only through references
  // the Dictionary took itself.
  void store(const host::Value &key, const host::Value &value) {
    set_(handle(), host::variantValue(key).objectHandle(), host::variantValue(value).objectHandle());
  }
  // The getter hands over a reference, which Adopt takes so that it is not leaked. The result is
  // still a box, to be opened with unboxVariant, and it is nil both for a missing key and for a
  // stored nil.
  host::Value fetch(const host::Value &key) {
    return host::Value::object(get_(handle(), host::variantValue(key).objectHandle()), host::Ownership::Adopt);
  }
  host::Value keyAt(std::int32_t index) { return host::Value::object(key_(handle(), index), host::Ownership::Adopt); }

  // Tests may replace or empty this Value in mid-test; handle() reads it afresh on each call, so
  // the helpers follow the change.
  host::Value dictionary_;
  // The method addresses are not bound to one instance: the Dictionary is their first argument, so
  // they stay usable after dictionary_ is replaced and work on other Dictionaries too.
  Setter set_ = nullptr;
  Getter get_ = nullptr;
  KeyGetter key_ = nullptr;
};

// Four stores leave three pairs. Storing under "SVCE" replaces the value at index 0 but keeps the
// spelling "svce" and the position, and the real number 5.0 finds the pair stored under Integer 5.
TEST_F(DictionaryTest, PairsComeBackByIndexInTheOrderKeysWereFirstStored) {
  EXPECT_EQ(count(), 0);
  store(host::stringValue("svce"), host::stringValue("mail"));
  store(host::Value::integer(5), host::Value::real(2.5));
  store(host::Value::boolean(true), host::Value());
  store(host::stringValue("SVCE"), host::stringValue("web"));  // the same key as "svce"
  ASSERT_EQ(count(), 3);
  EXPECT_EQ(host::utf8Text(host::unboxVariant(keyAt(0))), "svce");
  EXPECT_EQ(host::unboxVariant(keyAt(1)).describe(), "Integer 5");
  EXPECT_EQ(host::unboxVariant(keyAt(2)).describe(), "Boolean true");
  EXPECT_EQ(host::utf8Text(host::unboxVariant(fetch(host::stringValue("Svce")))), "web");
  EXPECT_EQ(host::unboxVariant(fetch(host::Value::real(5.0))).describe(), "Double 2.500000");
  // The nil here is the stored value, not a missing pair: the count of 3 above already includes
  // this key.
  EXPECT_TRUE(fetch(host::Value::boolean(true)).isNil());
}

// With one pair stored, 0 is the only valid index, so 1 tests just past the end and -1 just below
// the start. Unlike Remove by name, these calls leave no exception pending.
TEST_F(DictionaryTest, DirectCallsAnswerNilForWhatIsMissing) {
  store(host::Value::integer(1), host::Value::integer(2));
  EXPECT_TRUE(fetch(host::Value::integer(2)).isNil());
  EXPECT_TRUE(keyAt(1).isNil());
  EXPECT_TRUE(keyAt(-1).isNil());
  EXPECT_FALSE(host::exceptionPending());
}

// Memory blocks are passed unboxed so that the counts belong to the key and value objects
// themselves. Each starts at 1, held by its local Value, and any rise above that is the
// Dictionary's.
TEST_F(DictionaryTest, HoldsOneReferenceToEachKeyAndValueUntilDestroyed) {
  host::Value key = host::memoryBlockValue("k");
  host::Value value = host::memoryBlockValue("v");
  set_(handle(), key.objectHandle(), value.objectHandle());
  EXPECT_EQ(host::referenceCount(key.objectHandle()), 2);
  EXPECT_EQ(host::referenceCount(value.objectHandle()), 2);
  host::Value replacement = host::memoryBlockValue("w");
  // Storing under the same key object again must not add a second reference to it: its count stays
  // at 2 while the value's reference moves from the old block to the new one.
  set_(handle(), key.objectHandle(), replacement.objectHandle());
  EXPECT_EQ(host::referenceCount(key.objectHandle()), 2);
  EXPECT_EQ(host::referenceCount(value.objectHandle()), 1);  // the replaced value is given up
  EXPECT_EQ(host::referenceCount(replacement.objectHandle()), 2);
  // This drops the only reference to the Dictionary, so its destruction must give up the key and
  // the current value, which takes both counts from 2 back to 1.
  dictionary_ = host::Value();
  EXPECT_EQ(host::referenceCount(key.objectHandle()), 1);
  EXPECT_EQ(host::referenceCount(replacement.objectHandle()), 1);
}

// Two blocks with equal contents make two pairs, where two equal strings would make one. The keys
// go in unboxed, and looking up b gives 2, so neither store touched the other's value.
TEST_F(DictionaryTest, ObjectKeysCompareByIdentity) {
  host::Value a = host::memoryBlockValue("same"), b = host::memoryBlockValue("same");
  set_(handle(), a.objectHandle(), host::variantValue(host::Value::integer(1)).objectHandle());
  set_(handle(), b.objectHandle(), host::variantValue(host::Value::integer(2)).objectHandle());
  EXPECT_EQ(count(), 2);
  host::Value got(host::Value::object(get_(handle(), b.objectHandle()), host::Ownership::Adopt));
  EXPECT_EQ(host::unboxVariant(got).describe(), "Integer 2");
}

// The class test the plug-in reaches and the C++ helper isDictionary have to agree; the memory
// block is there to show that neither says yes to just any object.
TEST_F(DictionaryTest, IsADictionaryByClassTest) {
  auto type = entry<const void *(*)(const char *)>("pluginObjectType")("Dictionary");
  auto isa = entry<bool (*)(HostObject *, const void *)>("RuntimeObjectIsa");
  host::Value block = host::memoryBlockValue("");
  EXPECT_TRUE(isa(handle(), type));
  EXPECT_FALSE(isa(block.objectHandle(), type));
  EXPECT_TRUE(host::isDictionary(handle()));
  EXPECT_FALSE(host::isDictionary(block.objectHandle()));
}

// ---- as host programs use them

TEST_F(DictionaryTest, MembersByNameTakePlainValues) {
  // By name, the assigned value comes before the argument list, which here holds just the key.
  // Neither is boxed by the caller, in contrast to store().
  host::setMember(dictionary_, "Value", host::Value::integer(10), {host::stringValue("a")});
  host::setMember(dictionary_, "Value", host::Value::integer(20), {host::stringValue("b")});
  EXPECT_EQ(host::getMember(dictionary_, "Count").asInteger(), 2);
  EXPECT_TRUE(host::callMethod(dictionary_, "HasKey", {host::stringValue("A")}).asBoolean());
  EXPECT_FALSE(host::callMethod(dictionary_, "HasKey", {host::stringValue("c")}).asBoolean());
  // The second argument of Lookup is the answer for a missing key: "c" gives back -1, while "b" is
  // present and gives its own 20.
  EXPECT_EQ(host::unboxVariant(host::callMethod(dictionary_, "Lookup", {host::stringValue("c"), host::Value::integer(-1)})).asInteger(), -1);
  EXPECT_EQ(host::unboxVariant(host::callMethod(dictionary_, "Lookup", {host::stringValue("b"), host::Value::integer(-1)})).asInteger(), 20);
  host::callMethod(dictionary_, "Remove", {host::stringValue("a")});
  EXPECT_FALSE(host::exceptionPending());
  EXPECT_EQ(host::getMember(dictionary_, "Count").asInteger(), 1);
  // Removing "a" closes the gap, so "b" moves from index 1 to index 0.
  EXPECT_EQ(host::utf8Text(host::unboxVariant(host::callMethod(dictionary_, "Key", {host::Value::integer(0)}))), "b");
  host::callMethod(dictionary_, "Clear", {});
  EXPECT_EQ(host::getMember(dictionary_, "Count").asInteger(), 0);
}

// The failed removal must leave the pair already stored alone, which the count of 1 checks after
// the exception has been taken.
TEST_F(DictionaryTest, RemovingAMissingKeyRaisesKeyNotFoundException) {
  store(host::stringValue("kept"), host::Value::integer(1));
  host::callMethod(dictionary_, "Remove", {host::stringValue("missing")});
  // Taking the exception also clears it, so none is left pending when the test ends.
  std::optional<host::RaisedException> raised = host::takeRaisedException();
  ASSERT_TRUE(raised);
  EXPECT_EQ(raised->className, host::kKeyNotFoundException);
  ASSERT_TRUE(raised->message);
  EXPECT_EQ(count(), 1);
  // Descent from RuntimeException is checked on the host's own class records, since the raised
  // record is compared by class name only.
  const host::Class *raisedClass = hostInstance().findClass(host::kKeyNotFoundException);
  ASSERT_NE(raisedClass, nullptr);
  EXPECT_TRUE(raisedClass->isKindOf(*hostInstance().findClass("RuntimeException")));
}

// The helpers take the raw object pointer, and dictionaryPairs gives the pairs in stored order, so
// index 0 is "x" and index 1 is the pair whose value is another Dictionary.
TEST_F(DictionaryTest, CxxHelpersSeeThePairsAsStored) {
  host::Value made = host::makeDictionary({{host::stringValue("x"), host::Value::integer(1)},
                                           {host::Value::integer(2), host::makeDictionary({})}});
  auto pairs = host::dictionaryPairs(made.objectHandle());
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(host::utf8Text(host::unboxVariant(pairs[0].first)), "x");
  EXPECT_TRUE(host::isDictionary(pairs[1].second.objectHandle()));
  EXPECT_TRUE(host::dictionaryHasKey(made.objectHandle(), host::stringValue("X")));
  EXPECT_FALSE(host::dictionaryLookup(made.objectHandle(), host::Value::integer(3)).has_value());
  // The key went in as Integer 2 and is removed as a 64-bit 2, since both are the same key. The
  // second call finds nothing and answers false instead of raising as Remove by name does.
  EXPECT_TRUE(host::dictionaryRemove(made.objectHandle(), host::Value::int64(2)));
  EXPECT_FALSE(host::dictionaryRemove(made.objectHandle(), host::Value::int64(2)));
  EXPECT_EQ(host::dictionaryCount(made.objectHandle()), 1);
  // The first argument is the box of the key "x", so the call has to be refused.
  EXPECT_FALSE(host::dictionarySet(pairs[0].first.objectHandle(), host::Value(), host::Value()));  // not a Dictionary
}

}  // namespace

// Keys the host compares as the same key find each other in a Dictionary of many keys, and
// removing a key leaves every other one where it was, by key and by index.
// A few keys are scanned, many are found through the index: both find every form of a key,
// and a removal leaves the rest found at their new places.
TEST_F(DictionaryTest, FewAndManyKeysAreFoundByEveryFormOfTheSameKey) {
  // With the eight pairs added below, the rounds reach 11 and 308 pairs. Each starts from a new
  // Dictionary, and the assignment releases the previous one.
  for (int keys : {3, 300}) {
    dictionary_ = host::Value::object(entry<HostObject *(*)(const char *)>("PluginNewInstance")("Dictionary"),
                                      host::Ownership::Adopt);
    for (int i = 0; i < keys; i++) store(host::stringValue("key-" + std::to_string(i)), host::Value::integer(i));
    // Each row stores a key in one form and asks for it in another. 2 to the power 40 is
    // 1099511627776, which a double holds exactly. 0.0 and -0.0 are equal but differ in their
    // bits, so a hash of the raw bits would miss. The "Ärger" row needs case folding beyond ASCII.
    const struct {
      host::Value stored, asked;
    } cases[] = {
        {host::Value::integer(7),       host::Value::real(7.0)},
        {host::Value::int64(1LL << 40), host::Value::real(1099511627776.0)},
        {host::Value::single(2.5f),     host::Value::real(2.5)},
        {host::Value::real(0.0),        host::Value::real(-0.0)},
        {host::stringValue("Ärger"),    host::stringValue("äRGER")},
        {host::stringValue("MiXeD"),    host::stringValue("mixed")},
        {host::Value::boolean(false),   host::Value::boolean(false)},
        {host::Value::color(0x102030),  host::Value::color(0x102030)},
    };
    // No row equals a "key-" string or another row, so each one adds a pair; the final count
    // depends on this.
    for (const auto &c : cases) store(c.stored, host::stringValue("found"));
    for (const auto &c : cases)
      EXPECT_EQ(host::utf8Text(host::unboxVariant(fetch(c.asked))), "found") << c.stored.describe() << ", " << keys;
    // Every seventh key is asked for in upper case: just key 0 in the small round, and 43 keys
    // from 0 to 294 in the large one.
    for (int i = 0; i < keys; i += 7)
      EXPECT_EQ(host::unboxVariant(fetch(host::stringValue("KEY-" + std::to_string(i)))).asInteger(), i);
    EXPECT_TRUE(host::dictionaryRemove(handle(), host::stringValue("key-1")));
    EXPECT_TRUE(fetch(host::stringValue("key-1")).isNil());
    // With key-1 gone from index 1, key-2 moves there from index 2. The pair "MiXeD", stored after
    // all the numbered keys, also moves down by one and must still be found.
    EXPECT_EQ(host::unboxVariant(fetch(host::stringValue("key-2"))).asInteger(), 2);
    EXPECT_EQ(host::utf8Text(host::unboxVariant(keyAt(1))), "key-2");
    EXPECT_EQ(host::utf8Text(host::unboxVariant(fetch(host::stringValue("mixed")))), "found");
    // One pair was removed and eight were added: 3 - 1 + 8 = 10 in the small round, 300 - 1 + 8 =
    // 307 in the large one.
    EXPECT_EQ(count(), keys - 1 + static_cast<int>(std::size(cases)));
  }
}

// A key's hash is kept in its box with the encoding it was worked out under: once the key's
// string is tagged with another encoding, the box is found by the text it now reads as.
TEST_F(DictionaryTest, AKeyWhoseStringIsTaggedAnewIsFoundByItsNewText) {
  // In MacRoman the bytes C3 and A9 are two characters, while in UTF-8 they are the single letter
  // é, so changing the tag alone changes the text.
  host::Value text = host::stringValue("caf\xC3\xA9", host::kEncodingMacRoman);  // read as "cafÃ©"
  // The boxes are made by hand and set_ is called directly so that the very same key box goes into
  // both Dictionaries.
  host::ObjectRef key = host::makeVariant(text);
  host::ObjectRef value = host::makeVariant(host::Value::integer(1));
  set_(handle(), key.get(), value.get());
  // The bytes stay as they are and only the tag changes, after the first store has already used
  // the box under MacRoman.
  entry<void (*)(HostString *, std::uint32_t)>("REALSetStringEncoding")(text.stringHandle(), host::kEncodingUTF8);
  // The second Dictionary gets the used box, and "CAFÉ" has to match its text "café" regardless of
  // case. A hash carried over from the MacRoman reading would miss it.
  host::ObjectRef other = host::newDictionary();
  set_(other.get(), key.get(), value.get());
  host::Value found = host::Value::object(
      get_(other.get(), host::variantValue(host::stringValue("CAF\xC3\x89")).objectHandle()), host::Ownership::Adopt);
  EXPECT_EQ(host::unboxVariant(found).asInteger(), 1);
}
