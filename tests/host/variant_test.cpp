// Variants through the plug-in's entries: boxing each plain type, reading it back with every
// reader (the host language's conversions), VarType of boxes, arrays, Dates and objects, the
// fallback properties, Variant parameters of members given plain values, and key equality.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>

#include "host/Array.h"
#include "host/Call.h"
#include "host/Date.h"
#include "host/Dictionary.h"
#include "host/Entries.h"
#include "host/MemoryBlock.h"
#include "host/Properties.h"
#include "host/String.h"
#include "host/Variant.h"
#include "host_entry.h"
#include "support/PluginFixture.h"

namespace {

using host_test::entry;

using VarType = std::int32_t (*)(HostObject *);
using LoadGlobal = void *(*)(const void *, const char *);

class VariantTest : public kc_test::HostTest {
 protected:
  // VarType is a global method of the host, so it is looked up by its declaration and not by an
  // entry name as the readers are.
  VarType varType() {
    auto load = entry<LoadGlobal>("REALLoadGlobalMethod");
    return reinterpret_cast<VarType>(load(nullptr, "VarType(value As Variant) As Int32"));
  }
  // What VariantToString gives, as UTF-8; nullopt for nil.
  std::optional<std::string> text(HostObject *variant) {
    // The entry returns a string with a reference for the caller. Adopt takes it over, so it is
    // given up when this helper returns.
    host::StringRef string(entry<HostString *(*)(HostObject *)>("VariantToString")(variant), host::Ownership::Adopt);
    if (!string) return std::nullopt;
    return string.utf8();
  }
};

// One boxed value read back through every reader.
struct Readings {
  // The name becomes part of the test name, so it may hold only letters and digits or underscores
  // and must be unique.
  const char *name;
  // A function and not a finished value: the table is set up before the tests run, while the box
  // must be made by the host of the running test and be gone before its leak check.
  host::Value (*make)();
  std::int32_t type;
  const char *text;
  std::int32_t int32;
  std::int64_t int64;
  double real;
};

// Takes over the reference that a boxing entry returns, so the box is released with the Value.
host::Value box(HostObject *variant) { return host::Value::object(variant, host::Ownership::Adopt); }

// Int32 readings of wider whole numbers keep the low 32 bits: 2^40 gives 0, and the Date's 35430 *
// 86400 = 3061152000 gives 3061152000 - 2^32 = -1233815296. Reals lose their fraction towards
// zero. Text is read up to the first character that does not fit, so " 12.5e1x" gives 125, and &h
// starts a hexadecimal number. A nil string still makes a text box with empty text. The Date must
// stay the last row, since BoxReadings leaves out the last one.
const Readings kReadings[] = {
    {"Int32",        [] { return box(entry<HostObject *(*)(std::int32_t)>("Int32ToVariant")(-42)); },
     2,  "-42",        -42,  -42,            -42.0},
    {"Int64",        [] { return box(entry<HostObject *(*)(std::int64_t)>("Int64ToVariant")(std::int64_t{1} << 40)); },
     3,  "1099511627776", 0, std::int64_t{1} << 40, 1099511627776.0},
    {"Double",       [] { return box(entry<HostObject *(*)(double)>("DoubleToVariant")(-2.75)); },
     5,  "-2.75",      -2,   -2,             -2.75},
    {"BooleanTrue",  [] { return box(entry<HostObject *(*)(bool)>("BooleanToVariant")(true)); },
     11, "True",       1,    1,              1.0},
    {"BooleanFalse", [] { return box(entry<HostObject *(*)(bool)>("BooleanToVariant")(false)); },
     11, "False",      0,    0,              0.0},
    {"NumericText",  [] { return box(entry<HostObject *(*)(HostString *)>("StringToVariant")(host::stringValue(" 12.5e1x").stringHandle())); },
     8,  " 12.5e1x",   125,  125,            125.0},
    {"Text",         [] { return box(entry<HostObject *(*)(HostString *)>("StringToVariant")(host::stringValue("Grüße").stringHandle())); },
     8,  "Grüße",      0,    0,              0.0},
    {"NilText",      [] { return box(entry<HostObject *(*)(HostString *)>("StringToVariant")(nullptr)); },
     8,  "",           0,    0,              0.0},
    {"HexText",      [] { return box(entry<HostObject *(*)(HostString *)>("StringToVariant")(host::stringValue("&hFF").stringHandle())); },
     8,  "&hFF",       255,  255,            255.0},
    {"Single",       [] { return host::variantValue(host::Value::single(0.1f)); },
     4,  "0.1",        0,    0,              static_cast<double>(0.1f)},
    {"Color",        [] { return host::variantValue(host::Value::color(0xFF8000)); },
     16, "&h00FF8000", 0xFF8000, 0xFF8000,   16744448.0},
    {"Date",         [] { return host::dateValue({2001, 1, 1, 0, 0, 0}); },
     7,  "2001-01-01 00:00:00", -1233815296, 3061152000, 3061152000.0},  // 35430 days after 1904
};

// Derives from VariantTest for its varType() and text() helpers; BoxReadings runs over the same
// table, so a changed row affects both suites.
class VariantReadings : public VariantTest, public testing::WithParamInterface<Readings> {};

TEST_P(VariantReadings, EveryReaderConvertsAsTheHostLanguage) {
  const Readings &row = GetParam();
  host::Value variant = row.make();
  // A borrowed pointer: it is valid only as long as variant, which holds the reference.
  HostObject *object = variant.objectHandle();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(varType()(object), row.type);
  EXPECT_EQ(text(object), std::optional<std::string>(row.text));
  EXPECT_EQ(entry<std::int32_t (*)(HostObject *)>("VariantToInt32")(object), row.int32);
  EXPECT_EQ(entry<std::int64_t (*)(HostObject *)>("VariantToInt64")(object), row.int64);
  EXPECT_DOUBLE_EQ(entry<double (*)(HostObject *)>("VariantToDouble")(object), row.real);
  // The table has no column for Single, so the expected value is real narrowed to float. For the
  // "Single" row this gives back exactly 0.1f.
  EXPECT_FLOAT_EQ(entry<float (*)(HostObject *)>("VariantToSingle")(object), static_cast<float>(row.real));
}

INSTANTIATE_TEST_SUITE_P(Host, VariantReadings, testing::ValuesIn(kReadings),
                         [](const testing::TestParamInfo<Readings> &info) { return info.param.name; });

// The fallback properties of boxed values answer what the entries answer, through the
// property entries. (The last row, a Date, is its own Variant with its own properties.)
class BoxReadings : public VariantTest, public testing::WithParamInterface<Readings> {};

TEST_P(BoxReadings, FallbackPropertiesAgreeWithTheEntries) {
  const Readings &row = GetParam();
  host::Value variant = row.make();
  HostObject *object = variant.objectHandle();
  ASSERT_TRUE(host::isVariantObject(object));
  // No row expects -1, so a property entry that answers true without writing its result is
  // noticed.
  std::int32_t type = -1, int32 = -1;
  std::int64_t int64 = -1;
  float single = -1;
  double real = -1;
  HostString *string = nullptr;
  ASSERT_TRUE(entry<bool (*)(HostObject *, const char *, std::int32_t *)>("REALGetPropValueInt")(object, "Type", &type));
  ASSERT_TRUE(entry<bool (*)(HostObject *, const char *, std::int32_t *)>("REALGetPropValueInt")(object, "Int32Value", &int32));
  // Each entry writes a value of its own width through the pointer, so the variable must match the
  // entry: LongValue is read with the Int64 entry into 64 bits.
  ASSERT_TRUE(entry<bool (*)(HostObject *, const char *, std::int64_t *)>("REALGetPropValueInt64")(object, "LongValue", &int64));
  ASSERT_TRUE(entry<bool (*)(HostObject *, const char *, float *)>("REALGetPropValueSingle")(object, "SingleValue", &single));
  ASSERT_TRUE(entry<bool (*)(HostObject *, const char *, double *)>("REALGetPropValueDouble")(object, "DoubleValue", &real));
  ASSERT_TRUE(entry<bool (*)(HostObject *, const char *, HostString **)>("REALGetPropValueString")(object, "StringValue", &string));
  // The string property comes with a reference for the caller; adopting it keeps the leak check
  // satisfied.
  host::StringRef owned(string, host::Ownership::Adopt);
  EXPECT_EQ(type, row.type);
  EXPECT_EQ(int32, row.int32);
  EXPECT_EQ(int64, row.int64);
  EXPECT_FLOAT_EQ(single, static_cast<float>(row.real));
  EXPECT_DOUBLE_EQ(real, row.real);
  EXPECT_EQ(owned.utf8(), std::optional<std::string>(row.text));
}

// The end is moved back by one to drop the Date, which would fail the isVariantObject check as it
// is not a box. A new row must therefore go before the Date.
INSTANTIATE_TEST_SUITE_P(Host, BoxReadings, testing::ValuesIn(std::begin(kReadings), std::end(kReadings) - 1),
                         [](const testing::TestParamInfo<Readings> &info) { return info.param.name; });

TEST_F(VariantTest, StringVariantHandsOutItsOwnStringWithAReference) {
  host::StringRef original = host::StringRef::make("abc");
  host::Value variant = box(entry<HostObject *(*)(HostString *)>("StringToVariant")(original.get()));
  // Boxing stores the same string and adds a reference instead of copying the text.
  EXPECT_EQ(host::stringReferenceCount(original.get()), 2);  // ours and the box's
  host::StringRef read(entry<HostString *(*)(HostObject *)>("VariantToString")(variant.objectHandle()), host::Ownership::Adopt);
  EXPECT_EQ(read.get(), original.get());
  // The third reference is the one now held by read. All three are given up when the locals go out
  // of scope.
  EXPECT_EQ(host::stringReferenceCount(original.get()), 3);
}

TEST_F(VariantTest, VarTypeOfObjectsArraysAndNil) {
  struct Row {
    const char *what;
    host::Value value;
    std::int32_t type;
  };
  // An array answers 0x1000 plus the type code of its elements: Integer is 2, so 0x1002, and
  // Boolean is 11, so 0x100B. Objects that are not boxes answer 9. The rows own their objects,
  // which therefore live through the whole loop.
  const Row rows[] = {
      {"nil",             host::Value(),                                                        0},
      {"Dictionary",      host::makeDictionary({}),                                             9},
      {"MemoryBlock",     host::memoryBlockValue("ab"),                                         9},
      {"Integer array",   host::arrayValue(host::ArrayKind::Integer, {host::Value::integer(1)}), 0x1002},
      {"Int64 array",     host::arrayValue(host::ArrayKind::Int64, {}),                         0x1003},
      {"Single array",    host::arrayValue(host::ArrayKind::Single, {}),                        0x1004},
      {"Double array",    host::arrayValue(host::ArrayKind::Double, {}),                        0x1005},
      {"String array",    host::arrayValue(host::ArrayKind::String, {}),                        0x1008},
      {"Object array",    host::arrayValue(host::ArrayKind::Object, {}),                        0x1009},
      {"Boolean array",   host::arrayValue(host::ArrayKind::Boolean, {}),                       0x100B},
  };
  for (const Row &row : rows) {
    // A nil value is passed as a null pointer, since it has no object to take a handle from. The
    // next check expects the host's own variantType to agree with the entry.
    EXPECT_EQ(varType()(row.value.isNil() ? nullptr : row.value.objectHandle()), row.type) << row.what;
    EXPECT_EQ(host::variantType(row.value), row.type) << row.what;
  }
}

TEST_F(VariantTest, ReadersOfNilAndOfObjectsWithoutValueGiveZeroAndNoText) {
  host::Value dictionary = host::makeDictionary({});
  // The cast gives both list elements the type HostObject *, without which the list type could not
  // be deduced.
  for (HostObject *object : {static_cast<HostObject *>(nullptr), dictionary.objectHandle()}) {
    // No text at all, unlike the "NilText" row, where a box made from a nil string reads as "".
    EXPECT_EQ(text(object), std::nullopt);
    EXPECT_EQ(entry<std::int32_t (*)(HostObject *)>("VariantToInt32")(object), 0);
    EXPECT_EQ(entry<std::int64_t (*)(HostObject *)>("VariantToInt64")(object), 0);
    EXPECT_EQ(entry<double (*)(HostObject *)>("VariantToDouble")(object), 0.0);
  }
}

TEST_F(VariantTest, PlainInstanceIsANilVariant) {
  // The object exists but holds nothing, so it answers type 0 just as a null pointer does, and
  // unboxing it gives nil.
  host::Value variant = box(entry<HostObject *(*)(const char *)>("PluginNewInstance")("Variant"));
  EXPECT_EQ(varType()(variant.objectHandle()), 0);
  EXPECT_TRUE(host::unboxVariant(variant).isNil());
}

// A Variant parameter of a member takes plain values, boxed by the host for the call only.
TEST_F(VariantTest, PlainArgumentsBecomeVariantsForVariantParameters) {
  host::Value dictionary = host::makeDictionary({});
  // Five keys of different kinds, no two of them equal, so each pass adds an entry. Keys that
  // compare as the same, such as 7 and 7.0, would share one entry and break the final count of 5.
  const host::Value keys[] = {host::Value::integer(7), host::Value::int64(std::int64_t{1} << 33), host::Value::real(0.5),
                              host::Value::boolean(true), host::stringValue("k")};
  for (const host::Value &key : keys) {
    host::setMember(dictionary, "Value", host::stringValue("v"), {key});
    host::Value stored = host::callMethod(dictionary, "Value", {key});
    // The value went in as a plain string but comes back boxed, so it must be unboxed before its
    // text can be read.
    EXPECT_TRUE(host::isVariantObject(stored.objectHandle())) << key.describe();
    EXPECT_EQ(host::utf8Text(host::unboxVariant(stored)), "v") << key.describe();
    // Reads back the key just added, at index count - 1. This relies on new entries being placed
    // last.
    host::Value readKey = host::unboxVariant(host::callMethod(dictionary, "Key", {host::Value::integer(host::dictionaryCount(dictionary.objectHandle()) - 1)}));
    // The kind must survive boxing: a key given as Int64 may not come back as a Double, even
    // though numeric keys are compared by value.
    EXPECT_EQ(readKey.kind(), key.kind()) << key.describe();
  }
  EXPECT_EQ(host::dictionaryCount(dictionary.objectHandle()), 5);
}

TEST_F(VariantTest, UnboxGivesThePlainValueBack) {
  // int64(-5) would fit in 32 bits and 1.5f has an exact double, so these rows show that a value
  // is not moved to another numeric kind on the way.
  const host::Value plains[] = {host::Value::integer(-1), host::Value::int64(-5), host::Value::single(1.5f),
                                host::Value::real(1e300), host::Value::boolean(false), host::Value::color(0x123456)};
  for (const host::Value &plain : plains) {
    host::Value back = host::unboxVariant(host::variantValue(plain));
    EXPECT_EQ(back.kind(), plain.kind());
    EXPECT_EQ(back.describe(), plain.describe());
  }
  host::Value text = host::unboxVariant(host::variantValue(host::stringValue("x")));
  EXPECT_EQ(host::utf8Text(text), "x");
}

TEST_F(VariantTest, NumbersPrintInTheirShortestForm) {
  struct Row {
    host::Value value;
    const char *text;
  };
  // A real prints with the fewest digits that read back as the same number, judged in its own
  // width: the Single pi is "3.1415927" and not the longer digits of its double. Negative zero
  // keeps its sign.
  const Row rows[] = {
      {host::Value::real(0.1),                  "0.1"},
      {host::Value::real(1.0 / 3.0),            "0.3333333333333333"},
      {host::Value::real(1e21),                 "1e+21"},
      {host::Value::real(-0.0),                 "-0"},
      {host::Value::real(NAN),                  "NaN"},
      {host::Value::single(3.14159274f),        "3.1415927"},
      {host::Value::int64(INT64_MIN),           "-9223372036854775808"},
  };
  for (const Row &row : rows) EXPECT_EQ(host::utf8Text(host::variantString(row.value)), row.text) << row.value.describe();
}

TEST_F(VariantTest, RealsBeyondTheIntegerRangeConvertToItsEnds) {
  // Reals outside the Int64 range stop at its nearest end instead of wrapping, and NaN, which has
  // no nearest end, gives 0.
  EXPECT_EQ(host::variantInt64(host::Value::real(1e30)), INT64_MAX);
  EXPECT_EQ(host::variantInt64(host::Value::real(-1e30)), INT64_MIN);
  EXPECT_EQ(host::variantInt64(host::Value::real(NAN)), 0);
  // The fraction is cut off towards zero; rounding down would give -4.
  EXPECT_EQ(host::variantInt32(host::Value::real(-3.9)), -3);
}

// Both keys are made by functions for the same reason as in Readings: they are host values and
// must belong to the running test.
struct KeyCase {
  const char *what;
  host::Value (*a)();
  host::Value (*b)();
  bool same;
};

// Numbers compare by value whatever their kind, but a Boolean equals no number and a number does
// not equal its text. Text compares by characters without regard to case, also beyond ASCII and
// across encodings; the UTF-16 rows give their length of 8 because the bytes contain zeros.
// MemoryBlocks compare by identity, so equal contents are not enough.
const KeyCase kKeyCases[] = {
    {"integer and double of one value", [] { return host::Value::integer(1); }, [] { return host::Value::real(1.0); }, true},
    {"integer and int64",               [] { return host::Value::integer(-3); }, [] { return host::Value::int64(-3); }, true},
    {"different numbers",               [] { return host::Value::integer(1); }, [] { return host::Value::real(1.5); }, false},
    {"text in other case",              [] { return host::stringValue("Service"); }, [] { return host::stringValue("sERVICE"); }, true},
    {"accented text in other case",     [] { return host::stringValue("ÄÉ Ωψ Жё"); }, [] { return host::stringValue("äé ΩΨ жЁ"); }, true},
    {"same text, other encodings",      [] { return host::stringValue("acct"); }, [] { return host::stringValue(std::string("a\0c\0c\0t\0", 8), host::kEncodingUTF16); }, true},
    {"other case, other encodings",     [] { return host::stringValue("ACCT"); }, [] { return host::stringValue(std::string("a\0c\0c\0t\0", 8), host::kEncodingUTF16); }, true},
    {"Mac Roman and UTF-8 in other case", [] { return host::stringValue("Acct", host::kEncodingMacRoman); }, [] { return host::stringValue("aCCT"); }, true},
    {"different text",                  [] { return host::stringValue("acct"); }, [] { return host::stringValue("acc"); }, false},
    {"number and its text",             [] { return host::Value::integer(1); }, [] { return host::stringValue("1"); }, false},
    {"Booleans",                        [] { return host::Value::boolean(true); }, [] { return host::Value::boolean(true); }, true},
    {"Boolean and 1",                   [] { return host::Value::boolean(true); }, [] { return host::Value::integer(1); }, false},
    {"nil and nil",                     [] { return host::Value(); }, [] { return host::Value(); }, true},
    {"nil and empty text",              [] { return host::Value(); }, [] { return host::stringValue(""); }, false},
    {"two equal MemoryBlocks",          [] { return host::memoryBlockValue("a"); }, [] { return host::memoryBlockValue("a"); }, false},
};

class VariantKeys : public VariantTest, public testing::WithParamInterface<KeyCase> {};

TEST_P(VariantKeys, CompareAsTheHostLanguageDoes) {
  host::Value a = GetParam().a(), b = GetParam().b();
  EXPECT_EQ(host::sameKey(a, b), GetParam().same);
  // Boxing may not change the answer, because a dictionary receives its keys as Variants.
  EXPECT_EQ(host::sameKey(host::variantValue(a), host::variantValue(b)), GetParam().same) << "boxed";
  // A key must equal itself in every row, which also covers the MemoryBlock that differs from its
  // twin.
  EXPECT_TRUE(host::sameKey(a, a));
  // The rule runs one way only: equal keys need equal hashes, or a lookup by hash would miss an
  // entry, so 1 and 1.0 must hash alike. Different keys may share a hash, so nothing is checked
  // for them.
  if (GetParam().same) {
    EXPECT_EQ(host::keyHash(a), host::keyHash(b)) << "keys that are the same hash alike";
  }
}

// No name function is given, since the descriptions contain spaces, which test names may not; the
// cases are told apart by their index in the table.
INSTANTIATE_TEST_SUITE_P(Host, VariantKeys, testing::ValuesIn(kKeyCases));

}  // namespace
