// The property entries on plug-in classes (standard access, accessor functions, value members
// with setters) and on host classes (every type the entries read), with the type rules and the
// references of strings read and written.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host/Class.h"
#include "host/Entries.h"
#include "host/Exception.h"
#include "host/MemoryBlock.h"
#include "host/Properties.h"
#include "host/String.h"
#include "host_entry.h"
#include "sample_fixture.h"

namespace {

using host_test::entry;

// A host class with one standard property of each type the entries read.
struct Record {
  std::int64_t wide;     // 0  "Wide" Int64
  double ratio;          // 8  "Ratio" Double
  float scale;           // 16 "Scale" Single
  // The offsets hold where a pointer takes four bytes: name sits at 20 and count follows at 24.
  // Eight-byte pointers would move name to 24 and break the property table in recordClass.
  HostString *name;      // 20 "Name" String (one reference)
  std::int32_t count;    // 24 "Count" Integer
  std::uint32_t tint;    // 28 "Tint" Color
};

// Gives back the reference the property holds. The name may still be nil here, as record() never
// sets it.
void destroyRecord(HostObject *object) { host::unlockString(host::instanceData<Record>(object)->name); }

host::ClassSpec recordClass() {
  host::ClassSpec spec;
  spec.name = "Record";
  spec.dataSize = sizeof(Record);
  spec.destructor = destroyRecord;
  // Name, type and byte offset of each property. The offsets are written out by hand, so a change
  // to the fields of Record must be repeated here.
  spec.properties = {
      {"Wide", "Int64", 0}, {"Ratio", "Double", 8}, {"Scale", "Single", 16},
      {"Name", "String", 20}, {"Count", "Integer", 24}, {"Tint", "Color", 28},
  };
  return spec;
}

class PropertiesTest : public SampleTest {
 protected:
  host::Value record() {
    // Looks the class up before defining it, so a second record() in the same test reuses the
    // class instead of defining it again.
    const host::Class &recordType = hostInstance().findClass("Record") ? *hostInstance().findClass("Record")
                                                                       : hostInstance().defineClass(recordClass());
    host::Value made = host::Value::object(host::newObject(recordType), host::Ownership::Adopt);
    Record *data = host::instanceData<Record>(made.objectHandle());
    // 2^40 does not fit in 32 bits, so a read or write that handles just the lower half shows up.
    data->wide = 1LL << 40;
    // 0.25 here and 1.5 below are exact in binary, which lets the tests compare them with == after
    // conversion to double.
    data->ratio = 0.25;
    data->scale = 1.5f;
    data->count = 12;
    data->tint = 0xFF8000;
    return made;
  }
};

// Reads through the named entry; nullopt when it answers false (the output must stay as it was).
std::optional<double> readThrough(const std::string &which, HostObject *object, const char *name) {
  // A marker that all four output types hold exactly and that no row expects, so any change to the
  // output is visible.
  constexpr double kUntouched = -7;
  bool ok = false;
  double result = kUntouched;
  // Each entry writes through a pointer of its own width, so each branch needs an output variable
  // of exactly that type; a name that matches no branch goes to the Double entry.
  if (which == "Int") {
    std::int32_t out = kUntouched;
    ok = entry<bool (*)(HostObject *, const char *, std::int32_t *)>("REALGetPropValueInt")(object, name, &out);
    result = out;
  } else if (which == "Int64") {
    std::int64_t out = kUntouched;
    ok = entry<bool (*)(HostObject *, const char *, std::int64_t *)>("REALGetPropValueInt64")(object, name, &out);
    // The cast loses nothing for the values used: 2^40 is well below 2^53, up to which a double
    // holds every integer.
    result = static_cast<double>(out);
  } else if (which == "Single") {
    float out = kUntouched;
    ok = entry<bool (*)(HostObject *, const char *, float *)>("REALGetPropValueSingle")(object, name, &out);
    result = out;
  } else {
    double out = kUntouched;
    ok = entry<bool (*)(HostObject *, const char *, double *)>("REALGetPropValueDouble")(object, name, &out);
    result = out;
  }
  if (!ok) {
    // EXPECT rather than ASSERT, since an ASSERT returns without a value and this function must
    // return one.
    EXPECT_EQ(result, kUntouched) << "output changed by a failed read of " << name;
    return std::nullopt;
  }
  return result;
}

struct Read {
  const char *what;
  bool onWidget;  // else on a Record
  const char *entryKind;
  const char *property;
  // Empty where the entry must answer false; readThrough then also checks that the output was left
  // alone.
  std::optional<double> expected;
};

class PropertiesRead : public PropertiesTest, public ::testing::WithParamInterface<Read> {};

TEST_P(PropertiesRead, GivesTheValueOfAMemberOfItsType) {
  const Read &c = GetParam();
  host::Value object = c.onWidget ? widget(21) : record();
  // Two optionals are equal when both are empty or both hold equal values, so one comparison
  // covers reads that succeed and reads that fail.
  EXPECT_EQ(readThrough(c.entryKind, object.objectHandle(), c.property), c.expected);
}

// Widening reads succeed (Integer as Int64, Single as Double), narrowing ones and those between
// integers and floating point fail. "Doubled" gives 43 for handle 21, which is neither the stored
// value nor twice it, so the accessor must have run.
INSTANTIATE_TEST_SUITE_P(Host, PropertiesRead, ::testing::Values(
    Read{"standard",               true,  "Int",    "Handle",  21},
    Read{"name_in_any_case",       true,  "Int",    "hANDLE",  21},
    Read{"accessor_functions",     true,  "Int",    "Doubled", 43},
    Read{"value_member",           true,  "Int",    "Made",    7},
    Read{"boolean_is_not_int",     true,  "Int",    "Enabled", std::nullopt},
    Read{"method_with_parameters", true,  "Int",    "Area",    std::nullopt},
    Read{"member_with_parameters", true,  "Int",    "Cell",    std::nullopt},
    Read{"outside_instance_data",  true,  "Int",    "Outside", std::nullopt},
    Read{"unknown",                true,  "Int",    "Missing", std::nullopt},
    Read{"integer",                false, "Int",    "Count",   12},
    Read{"color_as_int",           false, "Int",    "Tint",    0xFF8000},
    Read{"int64_is_not_int",       false, "Int",    "Wide",    std::nullopt},
    Read{"int64",                  false, "Int64",  "Wide",    1099511627776.0},
    Read{"integer_as_int64",       false, "Int64",  "Count",   12},
    Read{"double_is_not_int64",    false, "Int64",  "Ratio",   std::nullopt},
    Read{"single",                 false, "Single", "Scale",   1.5},
    Read{"double_is_not_single",   false, "Single", "Ratio",   std::nullopt},
    Read{"double",                 false, "Double", "Ratio",   0.25},
    Read{"single_as_double",       false, "Double", "Scale",   1.5},
    Read{"integer_is_not_double",  false, "Double", "Count",   std::nullopt},
    Read{"string_is_not_double",   false, "Double", "Name",    std::nullopt}),
    [](const auto &info) { return std::string(info.param.what); });

TEST_F(PropertiesTest, ReadsOfNilOrWithoutOutputFail) {
  auto getInt = entry<bool (*)(HostObject *, const char *, std::int32_t *)>("REALGetPropValueInt");
  host::Value w = widget(3);
  std::int32_t out = 0;
  // Each call has one null argument and is otherwise valid, so each null is shown to be refused by
  // itself.
  EXPECT_FALSE(getInt(nullptr, "Handle", &out));
  EXPECT_FALSE(getInt(w.objectHandle(), nullptr, &out));
  EXPECT_FALSE(getInt(w.objectHandle(), "Handle", nullptr));
}

struct Write {
  const char *what;
  const char *property;
  std::int32_t value;
  bool accepted;
  // Both fields are given for each row, so a write that lands in the wrong member is caught as
  // well as one that is lost.
  std::int32_t handleAfter;  // the widget's handle afterwards (it starts at 21)
  std::int32_t madeAfter;    // and its "Made" (7 from the constructor)
};

class PropertiesWriteInt : public PropertiesTest, public ::testing::WithParamInterface<Write> {};

TEST_P(PropertiesWriteInt, AssignsAnIntegerMember) {
  const Write &c = GetParam();
  host::Value w = widget(21);
  bool accepted = entry<bool (*)(HostObject *, const char *, std::int32_t)>("REALSetPropValueInt")(
      w.objectHandle(), c.property, c.value);
  EXPECT_EQ(accepted, c.accepted);
  // Reads the widget's data directly, not through the property entries, so an error in a getter
  // cannot hide one in the setter.
  EXPECT_EQ(sample::widget(w.objectHandle())->handle, c.handleAfter);
  EXPECT_EQ(sample::widget(w.objectHandle())->made, c.madeAfter);
}

// Writing 11 to "Doubled" leaves 5 in the handle: the setter function converts the value, whereas
// a plain store would leave 11.
INSTANTIATE_TEST_SUITE_P(Host, PropertiesWriteInt, ::testing::Values(
    Write{"standard",           "Handle",  5,  true,  5,  7},
    Write{"accessor_functions", "Doubled", 11, true,  5,  7},
    Write{"value_member",       "Made",    9,  true,  21, 9},
    Write{"boolean_refused",    "Enabled", 1,  false, 21, 7},
    Write{"method_refused",     "Area",    1,  false, 21, 7},
    Write{"unknown",            "Missing", 1,  false, 21, 7}),
    [](const auto &info) { return std::string(info.param.what); });

TEST_F(PropertiesTest, IntegerWritesReachHostClassesAndRespectReadOnly) {
  auto setInt = entry<bool (*)(HostObject *, const char *, std::int32_t)>("REALSetPropValueInt");
  host::Value r = record();
  // The 32-bit value must be sign-extended over all eight bytes: zero extension would give
  // 4294967292, and writing the lower half alone would keep part of the old value.
  EXPECT_TRUE(setInt(r.objectHandle(), "Wide", -4));
  EXPECT_EQ(host::instanceData<Record>(r.objectHandle())->wide, -4);
  // Integers are not converted on assignment to a Double, although a double could hold the value.
  EXPECT_FALSE(setInt(r.objectHandle(), "Ratio", 1));
  EXPECT_FALSE(setInt(r.objectHandle(), "Name", 1));
  host::Value block = host::memoryBlockValue("abc");
  EXPECT_FALSE(setInt(block.objectHandle(), "Size", 10));  // read-only
  EXPECT_FALSE(setInt(nullptr, "Size", 10));
}

TEST_F(PropertiesTest, StringsReadCarryAReferenceAndStringsWrittenAreLockedByTheProperty) {
  auto getString = entry<bool (*)(HostObject *, const char *, HostString **)>("REALGetPropValueString");
  auto setString = entry<bool (*)(HostObject *, const char *, HostString *)>("REALSetPropValueString");
  host::Value r = record();
  // A non-null marker that must not be dereferenced; it shows that the entry really writes nil
  // instead of leaving the output alone.
  HostString *out = reinterpret_cast<HostString *>(1);
  ASSERT_TRUE(getString(r.objectHandle(), "Name", &out));
  EXPECT_EQ(out, nullptr);  // nil until set

  host::StringRef name = host::StringRef::make("label");
  ASSERT_TRUE(setString(r.objectHandle(), "Name", name.get()));
  EXPECT_EQ(host::stringReferenceCount(name.get()), 2);  // ours and the property's
  ASSERT_TRUE(getString(r.objectHandle(), "Name", &out));
  // Adopt takes over the reference the read added, so the count below is 3: name, the property and
  // read.
  host::StringRef read(out, host::Ownership::Adopt);
  EXPECT_EQ(read.get(), name.get());
  EXPECT_EQ(host::stringReferenceCount(name.get()), 3);

  // Assigning nil releases the property's reference, 3 - 1 = 2, and leaves those of name and read.
  ASSERT_TRUE(setString(r.objectHandle(), "Name", nullptr));
  EXPECT_EQ(host::stringReferenceCount(name.get()), 2);
  EXPECT_FALSE(setString(r.objectHandle(), "Count", name.get()));
  // The refused write must not lock the string and the refused read must not add a reference, so
  // the count stays at 2. The output is not adopted again, since read already owns that reference.
  EXPECT_FALSE(getString(r.objectHandle(), "Count", &out));
  EXPECT_EQ(host::stringReferenceCount(name.get()), 2);
}

TEST_F(PropertiesTest, CxxAccessReadsAndAssignsAnyMember) {
  host::Value w = widget(4);
  // The optional separates a member that cannot be read from a member whose value is nil.
  std::optional<host::Value> handle = host::propertyValue(w.objectHandle(), "Handle");
  ASSERT_TRUE(handle.has_value());
  EXPECT_EQ(handle->asInteger(), 4);
  EXPECT_TRUE(host::assignProperty(w.objectHandle(), "Enabled", host::Value::boolean(true)));
  EXPECT_EQ(sample::widget(w.objectHandle())->enabled, 1);
  // A String is not converted to Boolean; the refusal is a false result, not an exception.
  EXPECT_FALSE(host::assignProperty(w.objectHandle(), "Enabled", host::stringValue("no")));
  EXPECT_EQ(host::propertyValue(w.objectHandle(), "Missing"), std::nullopt);
  EXPECT_EQ(host::propertyValue(nullptr, "Handle"), std::nullopt);
}

}  // namespace
