// Host values into Core Foundation values, through the static build against the stand-in host
// with the sibling plug-in's wrapper classes registered beside it: every Variant type code,
// arrays of each element type, Dictionaries (nested, self-containing, unreadable), geometry and
// wrapper references, and what a conversion reports when it loses a value.
#include <gtest/gtest.h>

#include <CoreFoundation/CFTestControl.h>
#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>
#include <Security/Security.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bridge/dictionaries.h"
#include "bridge/variant_to_cf.h"
#include "fresh_process.h"
#include "handles.h"
#include "host/Array.h"
#include "host/Class.h"
#include "host/Date.h"
#include "host/Dictionary.h"
#include "host/MemoryBlock.h"
#include "host/Object.h"
#include "host/String.h"
#include "host/Variant.h"
#include "keychain/wrapper.h"
#include "support/StaticPluginFixture.h"

namespace {

using host::Value;
using plugin_test::Host;
using plugin_test::Real;

// Takes the length from CFData rather than stopping at a NUL, so binary contents compare whole.
// The argument must be a non-null CFData; callers assert the type first.
std::string BytesOf(CFDataRef data) {
  return std::string(reinterpret_cast<const char *>(CFDataGetBytePtr(data)), static_cast<std::size_t>(CFDataGetLength(data)));
}

// Answers a marker text for null or for any other type, so a wrong conversion shows up as a failed
// comparison instead of a crash. The buffer has room for 255 bytes and the terminator, enough for
// the short texts used here.
std::string Utf8Of(CFTypeRef s) {
  if (s == nullptr || CFGetTypeID(s) != CFStringGetTypeID()) return "<not a string>";
  char buffer[256];
  CFStringGetCString(static_cast<CFStringRef>(s), buffer, sizeof buffer, kCFStringEncodingUTF8);
  return buffer;
}

// Owns a Core Foundation value the plug-in handed out.
struct Owned {
  // May be null, since nil and lost values convert to null.
  CFTypeRef ref;
  explicit Owned(CFTypeRef r) : ref(r) {}
  ~Owned() {
    // CFRelease does not accept null, so an empty holder must skip it.
    if (ref != nullptr) CFRelease(ref);
  }
  // A copy would release the same reference a second time.
  Owned(const Owned &) = delete;
  Owned &operator=(const Owned &) = delete;
  // Gives 0 for null, which matches no real type, so a type assertion also catches a missing
  // value.
  CFTypeID type() const { return ref ? CFGetTypeID(ref) : 0; }
};

CFNumberType NumberType(CFTypeRef n) { return CFNumberGetType(static_cast<CFNumberRef>(n)); }
// Reads any number as a double, which is exact for 32-bit integers and floats. Integers beyond
// 2^53 could round, so the int64 case reads its value as SInt64 instead.
double NumberValue(CFTypeRef n) {
  double v = 0;
  CFNumberGetValue(static_cast<CFNumberRef>(n), kCFNumberFloat64Type, &v);
  return v;
}
// The element is borrowed from the array and lives only as long as the array holds it; it must not
// be put into an Owned.
CFTypeRef At(CFTypeRef array, CFIndex i) { return CFArrayGetValueAtIndex(static_cast<CFArrayRef>(array), i); }
// Anything that is not an array is taken for a dictionary, so the argument must be a non-null one
// of the two.
CFIndex Count(CFTypeRef collection) {
  return CFGetTypeID(collection) == CFArrayGetTypeID() ? CFArrayGetCount(static_cast<CFArrayRef>(collection))
                                                       : CFDictionaryGetCount(static_cast<CFDictionaryRef>(collection));
}
// The temporary key finds its entry because the strings are compared by content, not by address.
// The result is borrowed. Null means the key is absent, which differs from kCFNull, a key whose
// value was nil or could not be converted.
CFTypeRef ValueFor(CFTypeRef dictionary, const char *key) {
  CFStringRef k = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
  CFTypeRef v = CFDictionaryGetValue(static_cast<CFDictionaryRef>(dictionary), k);
  CFRelease(k);
  return v;
}

class VariantToCFTest : public kc_test::StaticSiblingPluginTest {
 protected:
  // A Variant the test keeps until the end (plain values boxed, objects as they are).
  REALobject keep(const Value &value) {
    // The returned pointer is to the host object, not to the vector's slot, so it stays valid when
    // later calls make the vector grow. It ends with releaseValues or the fixture.
    kept_.push_back(host::makeVariant(value));
    return Real(kept_.back().get());
  }
  Value sibling(const char *declaration, const std::vector<Value> &args = {}) {
    return plugin().callDeclaration("SiblingZEK", declaration, args);
  }
  Value dictionary(const std::vector<std::pair<Value, Value>> &pairs) { return host::makeDictionary(pairs); }
  Value text(const char *s) { return host::stringValue(s); }
  // A test can call this early, when references held by kept objects have to go before it releases
  // its own.
  void releaseValues() override { kept_.clear(); }

 private:
  std::vector<host::ObjectRef> kept_;
};

// ---- scalars by type code

TEST_F(VariantToCFTest, ScalarsBecomeNumbersOfTheirOwnWidthBooleansAndStrings) {
  struct Case {
    const char *name;
    Value value;
    std::function<void(CFTypeRef)> check;
  };
  // The values are picked to be told apart exactly: 2^40 does not fit 32 bits, 1.5 and 2.25 have
  // no rounding error in binary, and the accented letter takes two bytes in UTF-8. Booleans are
  // compared by address because Core Foundation has just one true and one false.
  const Case cases[] = {
      {"integer", Value::integer(-7), [](CFTypeRef r) { EXPECT_EQ(NumberType(r), kCFNumberSInt32Type); EXPECT_EQ(NumberValue(r), -7); }},
      {"int64", Value::int64(1LL << 40), [](CFTypeRef r) {
         EXPECT_EQ(NumberType(r), kCFNumberSInt64Type);
         std::int64_t v = 0;
         CFNumberGetValue(static_cast<CFNumberRef>(r), kCFNumberSInt64Type, &v);
         EXPECT_EQ(v, 1LL << 40);
       }},
      {"single", Value::single(1.5f), [](CFTypeRef r) { EXPECT_EQ(NumberType(r), kCFNumberFloat32Type); EXPECT_EQ(NumberValue(r), 1.5); }},
      {"double", Value::real(2.25), [](CFTypeRef r) { EXPECT_EQ(NumberType(r), kCFNumberFloat64Type); EXPECT_EQ(NumberValue(r), 2.25); }},
      {"true", Value::boolean(true), [](CFTypeRef r) { EXPECT_EQ(r, kCFBooleanTrue); }},
      {"false", Value::boolean(false), [](CFTypeRef r) { EXPECT_EQ(r, kCFBooleanFalse); }},
      {"string", host::stringValue("caf\xC3\xA9"), [](CFTypeRef r) { EXPECT_EQ(Utf8Of(r), "caf\xC3\xA9"); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new record for each case, so a flag set by one conversion cannot show up in the next.
    ConversionLoss loss;
    Owned result(CopyVariantAsCFType(keep(c.value), &loss));
    ASSERT_NE(result.ref, nullptr);
    c.check(result.ref);
    EXPECT_FALSE(loss.outOfMemory || loss.tooDeep);
  }
  ConversionLoss loss;
  // Nil also gives null, but without a flag; the loss record is what separates "no value" from
  // "value lost".
  EXPECT_EQ(CopyVariantAsCFType(nullptr, &loss), nullptr);
  EXPECT_FALSE(loss.outOfMemory || loss.tooDeep);
}

TEST_F(VariantToCFTest, ColorsBecomeGenericRGBWhateverTheTopByte) {
  // Both colours have red 0xFF, green 0x80 and blue 0x00, hence 1, 128/255 and 0. They differ only
  // in the top byte, so reading it as alpha would give 0 and 127/255 instead of the 1 expected for
  // both.
  for (std::uint32_t rgb : {0x00FF8000u, 0x7FFF8000u}) {
    Owned color(CopyVariantAsCFType(keep(Value::color(rgb))));
    ASSERT_EQ(color.type(), CGColorGetTypeID());
    // Owned stores a const pointer while CGColorRef is not const, hence the cast. The components
    // belong to the colour and are valid while it lives.
    const CGFloat *c = CGColorGetComponents(static_cast<CGColorRef>(const_cast<void *>(color.ref)));
    EXPECT_FLOAT_EQ(c[0], 1.0f);
    EXPECT_FLOAT_EQ(c[1], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(c[2], 0.0f);
    EXPECT_FLOAT_EQ(c[3], 1.0f);
    EXPECT_TRUE(CFEqual(CGColorSpaceGetName(CGColorGetColorSpace(static_cast<CGColorRef>(const_cast<void *>(color.ref)))),
                        kCGColorSpaceGenericRGB));
  }
}

TEST_F(VariantToCFTest, DatesAreReadAsGMTWhateverTheZone) {
  const char *oldZone = std::getenv("TZ");
  // Copied because setenv may overwrite or move the text that getenv points to.
  std::string saved = oldZone ? oldZone : "";
  for (const char *zone : {"UTC0", "EST5", "JST-9"}) {
    setenv("TZ", zone, 1);
    // The C library takes up a changed TZ for certain only after this call.
    tzset();
    Value date = host::dateValue({});
    // The offset must not move the result: midnight at +3.5 hours would be -12600 seconds if it
    // were applied. Likewise EST5 would give 18000 and JST-9 -32400 if the fields were read as
    // local time.
    host::setMember(date, "GMTOffset", Value::real(3.5));  // a zone of its own, then the fields
    const std::pair<const char *, std::int32_t> fields[] = {{"Year", 2001}, {"Month", 1}, {"Day", 1},
                                                            {"Hour", 0},    {"Minute", 0}, {"Second", 0}};
    for (const auto &field : fields) host::setMember(date, field.first, Value::integer(field.second));
    Owned converted(CopyVariantAsCFType(keep(date)));
    ASSERT_EQ(converted.type(), CFDateGetTypeID()) << zone;
    // Core Foundation counts seconds from 1 January 2001, 00:00:00 GMT, so these fields must give
    // exactly 0.
    EXPECT_EQ(CFDateGetAbsoluteTime(static_cast<CFDateRef>(converted.ref)), 0.0) << zone;
  }
  // An unset TZ and an empty one are different settings, so each is restored in its own way.
  if (oldZone) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
  Owned later(RBDate2CFDate(keep(host::dateValue({2001, 1, 2, 1, 2, 3}))));
  // One day is 86400 seconds, and 01:02:03 is 3600 + 120 + 3 = 3723 more.
  EXPECT_EQ(CFDateGetAbsoluteTime(static_cast<CFDateRef>(later.ref)), 86400.0 + 3723.0);
  EXPECT_EQ(RBDate2CFDate(nullptr), nullptr);
  EXPECT_EQ(RBDate2CFDate(keep(host::memoryBlockValue("no fields"))), nullptr);
}

// A Variant of any type code: its class answers "Type" with the code given at creation and
// "StringValue" with "odd"; the host withholds VarType and the string entry.
host::ClassSpec OddVariantClass() {
  host::ClassSpec spec;
  spec.name = "OddVariant";
  // The instance data is one Int32, the type code: the test writes it after creating the object
  // and the Type getter reads it back.
  spec.dataSize = sizeof(std::int32_t);
  spec.properties = {
      {"Type", "Int32", +[](HostObject *o, std::uint32_t) { return *host::instanceData<std::int32_t>(o); }, static_cast<void *>(nullptr)},
      {"StringValue", "String", +[](HostObject *, std::uint32_t) { return host::newString("odd", host::kEncodingUTF8); },
       static_cast<void *>(nullptr)},
  };
  return spec;
}

TEST_F(VariantToCFTest, EveryOtherTypeCodeBecomesTheVariantsText) {
  // A true result means the body has already run in a child process, so nothing is left to do
  // here. The restart with missing host entries stays in that child.
  if (plugin_test::RanAloneInChild()) return;
  // With these two entries withheld, the conversion has to go through the object's "Type" and
  // "StringValue" properties, which is what lets a made-up class pose as a Variant.
  restart({std::nullopt, {"REALLoadGlobalMethod", "VariantToString"}});
  const host::Class &odd = hostInstance().defineClass(OddVariantClass());
  // The codes include negative ones and pairs such as 6 and 0x1006, which share their low bits;
  // each must end in the text and not in some other conversion.
  for (std::int32_t code : {1, 6, 8, 10, 12, 15, 17, 4097, 0x1006, 0x100A, 0x100C, 0x2000, -1, -4096}) {
    // newObject hands over a reference; adopting it frees the object at the end of each round.
    host::ObjectRef v(host::newObject(odd), host::Ownership::Adopt);
    *host::instanceData<std::int32_t>(v.get()) = code;
    Owned converted(CopyVariantAsCFType(Real(v.get())));
    EXPECT_EQ(Utf8Of(converted.ref), "odd") << code;
  }
  // Nothing is written to this object's data, so its code is still 0. It must give null even
  // though its StringValue would answer "odd".
  host::ObjectRef zero(host::newObject(odd), host::Ownership::Adopt);
  EXPECT_EQ(CopyVariantAsCFType(Real(zero.get())), nullptr) << "code 0 is nil";
}

// ---- arrays

TEST_F(VariantToCFTest, ArraysOfEachElementTypeKeepTheirOrder) {
  // The expected count is kept apart from the elements because nil elements are dropped: "a", nil,
  // "c" gives two entries, with "c" moved up to index 1.
  struct Case {
    host::ArrayKind kind;
    std::vector<Value> elements;
    CFIndex count;
    std::function<void(CFTypeRef)> check;
  };
  // The Object array mixes a Variant, nil and a MemoryBlock, so each element is converted by what
  // it is. The two empty arrays must give an empty CFArray, not null.
  const Case cases[] = {
      {host::ArrayKind::Integer, {Value::integer(1), Value::integer(2), Value::integer(3)}, 3,
       [](CFTypeRef a) { for (CFIndex i = 0; i < 3; ++i) { EXPECT_EQ(NumberType(At(a, i)), kCFNumberSInt32Type); EXPECT_EQ(NumberValue(At(a, i)), i + 1); } }},
      {host::ArrayKind::Int64, {Value::int64(1LL << 40)}, 1, [](CFTypeRef a) { EXPECT_EQ(NumberType(At(a, 0)), kCFNumberSInt64Type); }},
      {host::ArrayKind::Single, {Value::single(0.5f)}, 1,
       [](CFTypeRef a) { EXPECT_EQ(NumberType(At(a, 0)), kCFNumberFloat32Type); EXPECT_EQ(NumberValue(At(a, 0)), 0.5); }},
      {host::ArrayKind::Double, {Value::real(0.25)}, 1,
       [](CFTypeRef a) { EXPECT_EQ(NumberType(At(a, 0)), kCFNumberFloat64Type); EXPECT_EQ(NumberValue(At(a, 0)), 0.25); }},
      {host::ArrayKind::Boolean, {Value::boolean(true), Value::boolean(false)}, 2,
       [](CFTypeRef a) { EXPECT_EQ(At(a, 0), kCFBooleanTrue); EXPECT_EQ(At(a, 1), kCFBooleanFalse); }},
      {host::ArrayKind::String, {host::stringValue("a"), Value::nil(), host::stringValue("c")}, 2,
       [](CFTypeRef a) { EXPECT_EQ(Utf8Of(At(a, 0)), "a"); EXPECT_EQ(Utf8Of(At(a, 1)), "c"); }},
      {host::ArrayKind::Object, {host::variantValue(Value::integer(5)), Value::nil(), host::memoryBlockValue("mb")}, 2,
       [](CFTypeRef a) { EXPECT_EQ(NumberValue(At(a, 0)), 5); EXPECT_EQ(BytesOf(static_cast<CFDataRef>(At(a, 1))), "mb"); }},
      {host::ArrayKind::Integer, {}, 0, [](CFTypeRef) {}},
      {host::ArrayKind::String, {}, 0, [](CFTypeRef) {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    Owned array(CopyVariantAsCFType(keep(host::arrayValue(c.kind, c.elements))));
    ASSERT_EQ(array.type(), CFArrayGetTypeID());
    ASSERT_EQ(Count(array.ref), c.count);
    c.check(array.ref);
  }
}

TEST_F(VariantToCFTest, AConvertedArrayGrowsBeyondTheHostArraysSize) {
  Owned array(CopyVariantAsCFType(keep(host::arrayValue(host::ArrayKind::Integer, {Value::integer(1)}))));
  // Appending works only if the result was created mutable and without a fixed capacity: one
  // converted element plus 40 makes 41.
  for (int i = 0; i < 40; ++i) CFArrayAppendValue(static_cast<CFMutableArrayRef>(const_cast<void *>(array.ref)), kCFNull);
  EXPECT_EQ(Count(array.ref), 41);
}

// ---- dictionaries

TEST_F(VariantToCFTest, DictionariesConvertEveryPairAndNestInsideArraysAndDictionaries) {
  Value inner = dictionary({{text("leaf"), Value::integer(1)}});
  Value list = host::arrayValue(host::ArrayKind::Object, {inner});
  // The nil value keeps its key and becomes kCFNull, unlike nil in an array, so all three pairs
  // are counted. The integer key shows that keys are converted too, not only text ones.
  Value outer = dictionary({{text("list"), list}, {text("none"), Value::nil()}, {Value::integer(3), text("three")}});
  ConversionLoss loss;
  Owned converted(NewCFDictionary(static_cast<REALdictionary>(keep(outer)), &loss));
  ASSERT_EQ(converted.type(), CFDictionaryGetTypeID());
  EXPECT_EQ(Count(converted.ref), 3);
  EXPECT_EQ(ValueFor(converted.ref, "none"), kCFNull);
  CFTypeRef nestedList = ValueFor(converted.ref, "list");
  ASSERT_EQ(CFGetTypeID(nestedList), CFArrayGetTypeID());
  EXPECT_EQ(NumberValue(ValueFor(At(nestedList, 0), "leaf")), 1);
  std::int32_t three = 3;
  // A separate CFNumber of value 3 finds the entry because numbers are compared by value.
  CFNumberRef key = CFNumberCreate(nullptr, kCFNumberSInt32Type, &three);
  EXPECT_EQ(Utf8Of(CFDictionaryGetValue(static_cast<CFDictionaryRef>(converted.ref), key)), "three");
  CFRelease(key);
  EXPECT_FALSE(loss.outOfMemory || loss.tooDeep);
  EXPECT_EQ(NewCFDictionary(nullptr), nullptr);

  // The result has no capacity limit: the item queries add their own keys to it.
  for (int i = 100; i < 110; ++i) {
    // The keys 100 to 109 do not meet the key 3 already there, so 3 + 10 = 13 entries result. The
    // dictionary retains each key, which lets the test release its own reference at once.
    CFNumberRef extra = CFNumberCreate(nullptr, kCFNumberIntType, &i);
    CFDictionarySetValue(static_cast<CFMutableDictionaryRef>(const_cast<void *>(converted.ref)), extra, kCFBooleanTrue);
    CFRelease(extra);
  }
  EXPECT_EQ(Count(converted.ref), 13);
}

TEST_F(VariantToCFTest, KeysThatConvertEqualKeepTheLaterPair) {
  // Two MemoryBlocks are two keys to the host (objects by identity) and one to Core Foundation.
  Value d = dictionary({{host::memoryBlockValue("k"), text("first")}, {host::memoryBlockValue("k"), text("later")}});
  Owned converted(CopyVariantAsCFType(keep(d)));
  // The later pair wins only if the conversion sets values in host order; CFDictionaryAddValue
  // would leave "first" in place.
  ASSERT_EQ(Count(converted.ref), 1);
  CFDataRef key = CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>("k"), 1);
  EXPECT_EQ(Utf8Of(CFDictionaryGetValue(static_cast<CFDictionaryRef>(converted.ref), key)), "later");
  CFRelease(key);
}

// A Dictionary whose pairs cannot be counted is not an empty one: converted as empty, an
// UpdateItem's attributes would change nothing and report success. It cannot be converted,
// although no memory ran out.
TEST_F(VariantToCFTest, ADictionaryWhoseCountCannotBeReadCannotBeConverted) {
  host::ClassSpec sealed;
  sealed.name = "SealedDictionary";
  sealed.superclass = "Dictionary";
  sealed.dataSize = host::findHostClass("Dictionary")->dataSize();  // the Dictionary's own data comes first
  sealed.properties = {{"Count", "Int32", static_cast<void *>(nullptr), static_cast<void *>(nullptr)}};
  host::ObjectRef d(host::newObject(hostInstance().defineClass(sealed)), host::Ownership::Adopt);
  host::dictionarySet(d.get(), text("a"), Value::integer(1));
  EXPECT_TRUE(IsDictionary(Real(d.get())));
  EXPECT_EQ(GetDictionaryCount(static_cast<REALdictionary>(Real(d.get()))), -1);
  const PluginCallState before = PluginCallBegin();  // the conversions mark a call of their own
  ConversionLoss loss;
  Owned converted(NewCFDictionary(static_cast<REALdictionary>(Real(d.get())), &loss));
  ASSERT_EQ(converted.type(), CFDictionaryGetTypeID());
  EXPECT_EQ(Count(converted.ref), 0);
  EXPECT_TRUE(loss.unconvertible);
  EXPECT_FALSE(loss.outOfMemory);
  EXPECT_EQ(PluginCallArgumentStatus(), -50) << "no Keychain Services call goes on without it";
  // Inside another Dictionary the loss is the outer one's too.
  Value outer = dictionary({{text("inner"), Value::object(d.get(), host::Ownership::Retain)}});
  ConversionLoss outerLoss;
  Owned whole(CopyVariantAsCFType(keep(outer), &outerLoss));
  EXPECT_TRUE(outerLoss.unconvertible);
  PluginCallEnd(before);
}

TEST_F(VariantToCFTest, ContainersThatContainThemselvesStopAtTheRepeatAndSaySo) {
  Value direct = dictionary({{text("name"), text("d")}});
  host::dictionarySet(direct.objectHandle(), text("self"), direct);
  Value first = dictionary({}), second = dictionary({});
  host::dictionarySet(first.objectHandle(), text("next"), second);
  host::dictionarySet(second.objectHandle(), text("back"), first);
  Value list = host::arrayValue(host::ArrayKind::Object, {Value::nil()});
  // The array can hold itself only once it exists, so it is created with a nil slot that is filled
  // afterwards.
  host::setArrayElement(list.objectHandle(), 0, list);

  ConversionLoss loss;
  Owned d(CopyVariantAsCFType(keep(direct), &loss));
  EXPECT_EQ(Utf8Of(ValueFor(d.ref, "name")), "d");
  // The dictionary's first visit converts normally; meeting it again while it is still being
  // converted gives kCFNull for that value and sets tooDeep, not outOfMemory.
  EXPECT_EQ(ValueFor(d.ref, "self"), kCFNull);
  EXPECT_TRUE(loss.tooDeep);
  EXPECT_FALSE(loss.outOfMemory);

  ConversionLoss indirect;
  Owned f(CopyVariantAsCFType(keep(first), &indirect));
  // The path is first, "next", second, "back", first again: the repeat is noticed across two
  // levels, not just in a direct parent.
  EXPECT_EQ(ValueFor(ValueFor(f.ref, "next"), "back"), kCFNull);
  EXPECT_TRUE(indirect.tooDeep);

  Owned l(CopyVariantAsCFType(keep(list)));
  // In an array the repeat is left out, as nil is, so the only element disappears.
  EXPECT_EQ(Count(l.ref), 0);

  // Break the cycles so the host can free them.
  host::dictionaryRemove(direct.objectHandle(), text("self"));
  host::dictionaryRemove(second.objectHandle(), text("back"));
  host::setArrayElement(list.objectHandle(), 0, Value::nil());
}

TEST_F(VariantToCFTest, NestingDeeperThanTheBoundIsCutThere) {
  Value deepest = dictionary({{text("n"), Value::integer(0)}});
  // One dictionary exists already and the loop adds kMaxConversionDepth + 3 around it, so the
  // nesting passes the bound by four.
  for (int level = 1; level < kMaxConversionDepth + 4; ++level) deepest = dictionary({{text("n"), deepest}});
  ConversionLoss loss;
  Owned converted(CopyVariantAsCFType(keep(deepest), &loss));
  CFTypeRef at = converted.ref;
  int levels = 0;
  // Follows "n" downwards and counts dictionaries. The bound is exact: kMaxConversionDepth of them
  // are converted, and the next one is replaced by kCFNull, which ends the loop.
  while (at != kCFNull && CFGetTypeID(at) == CFDictionaryGetTypeID()) {
    at = ValueFor(at, "n");
    ++levels;
  }
  EXPECT_EQ(levels, kMaxConversionDepth);
  EXPECT_EQ(at, kCFNull);
  EXPECT_TRUE(loss.tooDeep);
}

// ---- objects by class

TEST_F(VariantToCFTest, GeometryBecomesDataOfThirtyTwoBitFloats) {
  struct Case {
    Value object;
    std::vector<float> floats;
  };
  // Every number here is exact as a 32-bit float, so plain equality is enough after narrowing from
  // Double. The order is x, y, width, height.
  const Case cases[] = {
      {sibling("NewRect(x as Double, y as Double, width as Double, height as Double) as CGRectZEK",
               {Value::real(1.5), Value::real(2), Value::real(30), Value::real(40.25)}),
       {1.5f, 2, 30, 40.25f}},
      {sibling("NewSize(width as Double, height as Double) as CGSizeZEK", {Value::real(5), Value::real(6)}), {5, 6}},
      {sibling("NewPoint(x as Double, y as Double) as CGPointZEK", {Value::real(-3), Value::real(4)}), {-3, 4}},
  };
  for (const Case &c : cases) {
    Owned data(CopyVariantAsCFType(keep(c.object)));
    ASSERT_EQ(data.type(), CFDataGetTypeID());
    // Four bytes for each float: 16 for the rectangle, 8 for a size or a point. Copying CGFloat
    // members would double this where CGFloat is 64 bits wide.
    ASSERT_EQ(CFDataGetLength(static_cast<CFDataRef>(data.ref)), static_cast<CFIndex>(c.floats.size() * 4));
    std::vector<float> read(c.floats.size());
    std::memcpy(read.data(), CFDataGetBytePtr(static_cast<CFDataRef>(data.ref)), read.size() * 4);
    EXPECT_EQ(read, c.floats);
  }
  CGRect rect;
  // Nil counts as success and gives a zero rectangle, written over the uninitialised variable; an
  // object of another class is a failure.
  EXPECT_TRUE(GetRect(nullptr, &rect));
  EXPECT_EQ(rect.size.width, 0);
  EXPECT_FALSE(GetRect(keep(cases[1].object), &rect)) << "a size is no rectangle";
  CGPoint point;
  EXPECT_FALSE(GetPoint(keep(host::memoryBlockValue("x")), &point));
}

TEST_F(VariantToCFTest, WrappersGiveTheirReferenceRetainedOnceMore) {
  const char *const declarations[] = {
      "NewImage(width as Integer, height as Integer) as CGImageZEK",
      "NewColorSpace() as CGColorSpaceZEK",
      "NewDataProvider(length as Integer) as CGDataProviderZEK",
      "NewDataConsumer() as CGDataConsumerZEK",
      "NewUUID() as CFUUIDZEK",
      "NewCFString(text as String) as CFStringZEK",
  };
  for (const char *declaration : declarations) {
    SCOPED_TRACE(declaration);
    std::vector<Value> args;
    // The arguments follow from the parameter names in the declaration; those naming none of the
    // three take no arguments.
    if (std::strstr(declaration, "width")) args = {Value::integer(2), Value::integer(2)};
    if (std::strstr(declaration, "length")) args = {Value::integer(4)};
    if (std::strstr(declaration, "text")) args = {text("wrapped")};
    REALobject wrapper = keep(sibling(declaration, args));
    // Reads the reference straight from the wrapper's memory, 24 bytes in, to compare with what
    // the conversion gives. A change to the wrapper's layout has to be made here too.
    CFTypeRef held = *reinterpret_cast<CFTypeRef *>(reinterpret_cast<char *>(wrapper) + 24);
    CFIndex before = CFGetRetainCount(held);
    Owned converted(CopyVariantAsCFType(wrapper));
    EXPECT_EQ(converted.ref, held);
    // The conversion returns the same object, not a copy, with one more retain that Owned gives
    // back.
    EXPECT_EQ(CFGetRetainCount(held), before + 1);
  }
  Value color = sibling("NewColor(red as Double, green as Double, blue as Double, alpha as Double) as CGColorZEK",
                        {Value::real(1), Value::real(0), Value::real(0), Value::real(1)});
  EXPECT_NE(GetCGColorRef(keep(color)), nullptr);
  EXPECT_EQ(GetCGImageRef(keep(color)), nullptr) << "a colour is no image";
  EXPECT_EQ(GetCGColorSpaceRef(nullptr), nullptr);
}

TEST_F(VariantToCFTest, FamilyMembersCountOnlyWithTheirTagAndUnrelatedObjectsAreNeverRead) {
  Value uuid = sibling("NewUUID() as CFUUIDZEK");
  EXPECT_NE(GetCFTypeRef(keep(uuid)), nullptr);
  // The class is unchanged and the reference is still inside; clearing the tag alone makes the
  // object unrecognised.
  setProperty(uuid, "Tag", Value::integer(0));
  EXPECT_EQ(GetCFTypeRef(keep(uuid)), nullptr);
  EXPECT_EQ(CopyVariantAsCFType(keep(uuid)), nullptr);
  Value empty = sibling("NewEmpty(className as String) as Object", {text("CFObjectZEK")});
  EXPECT_EQ(CopyVariantAsCFType(keep(empty)), nullptr);

  // An object of a class with no instance data at all: a read of a third word would overrun it.
  host::ClassSpec bare;
  bare.name = "BareThing";
  host::ObjectRef thing(host::newObject(hostInstance().defineClass(bare)), host::Ownership::Adopt);
  ConversionLoss loss;
  EXPECT_EQ(GetCFTypeRef(Real(thing.get())), nullptr);
  EXPECT_EQ(CopyVariantAsCFType(Real(thing.get()), &loss), nullptr);
  // An object that has no conversion is treated like nil: null, with no loss reported.
  EXPECT_FALSE(loss.outOfMemory || loss.tooDeep);
}

TEST_F(VariantToCFTest, KeychainItemsInADictionaryBecomeTheirReference) {
  SecKeychainRef keychain = nullptr;
  std::string path = home() + "/Library/Keychains/convert.keychain";
  ASSERT_EQ(SecKeychainCreate(path.c_str(), 2, "pw", false, nullptr, &keychain), errSecSuccess);
  SecKeychainItemRef item = nullptr;
  ASSERT_EQ(SecKeychainAddGenericPassword(keychain, 4, "mail", 3, "bob", 2, "pw", &item), errSecSuccess);
  Value wrapped = Value::object(Host(NewKeychainItemZEK(item)), host::Ownership::Adopt);
  Value unbound = newInstance("KeychainItemZEK");
  Value d = dictionary({{text("item"), wrapped}, {text("unbound"), unbound}});
  // Taken after the wrapper is built, so the difference below is the conversion's retain alone.
  CFIndex before = CFGetRetainCount(item);
  {
    // The inner scope destroys the converted dictionary before the count is read again, which
    // shows that its retain is given back.
    Owned converted(NewCFDictionary(static_cast<REALdictionary>(keep(d))));
    EXPECT_EQ(ValueFor(converted.ref, "item"), item);
    EXPECT_EQ(CFGetRetainCount(item), before + 1);
    EXPECT_EQ(ValueFor(converted.ref, "unbound"), kCFNull);
  }
  EXPECT_EQ(CFGetRetainCount(item), before);
  // The kept Variants and the two locals all hold on to the wrapper, so all are dropped before the
  // test releases its own item and keychain.
  releaseValues();
  wrapped = Value();
  d = Value();
  CFRelease(item);
  CFRelease(keychain);
}

TEST_F(VariantToCFTest, MemoryBlocksBecomeDataOfTheWholeBlock) {
  // The explicit length keeps the bytes after the NUL, four in all. The empty block must give
  // empty data, not null.
  const std::string cases[] = {std::string("k\0\xFFz", 4), std::string()};
  for (const std::string &bytes : cases) {
    Owned data(CopyVariantAsCFType(keep(host::memoryBlockValue(bytes))));
    ASSERT_EQ(data.type(), CFDataGetTypeID()) << bytes.size() << " bytes";
    EXPECT_EQ(BytesOf(static_cast<CFDataRef>(data.ref)), bytes);
  }
  EXPECT_EQ(RBMemory2CFData(nullptr), nullptr);
}

// ---- lost values

TEST_F(VariantToCFTest, AValueLostForLackOfMemoryIsReportedAndNilIsNot) {
  REALobject number = keep(Value::integer(1));
  REALobject d = keep(dictionary({{text("a"), Value::integer(1)}, {text("b"), Value::integer(2)}}));
  // Only CFNumber allocations are made to fail, so the dictionary and its text keys can still be
  // built around the lost values.
  CFTestFailAllocations(CFNumberGetTypeID(), 0, 1000);
  ConversionLoss lost;
  EXPECT_EQ(CopyVariantAsCFType(number, &lost), nullptr);
  EXPECT_TRUE(lost.outOfMemory);
  ConversionLoss partly;
  Owned converted(NewCFDictionary(static_cast<REALdictionary>(d), &partly));
  // Reset before the assertions, since ValueFor allocates a key and a failed assertion would leave
  // the test early.
  CFTestResetFailures();
  ASSERT_EQ(converted.type(), CFDictionaryGetTypeID());
  // A lost value looks just like a nil one in the result, so only the flag tells them apart.
  EXPECT_EQ(ValueFor(converted.ref, "a"), kCFNull);
  EXPECT_TRUE(partly.outOfMemory);

  // Now the failure hits the next allocation, leaving no dictionary to return: the result is null,
  // and the flag shows that this was not a nil argument.
  CFTestFailNextAllocations(1);
  ConversionLoss none;
  EXPECT_EQ(NewCFDictionary(static_cast<REALdictionary>(d), &none), nullptr);
  CFTestResetFailures();
  EXPECT_TRUE(none.outOfMemory);
}

}  // namespace
