// Host arrays through the static build: creation, typed element reads, the object writer,
// inserting and appending, with the host's element procedures and with the built-in ones the
// plug-in uses when the host withholds them. Each test runs in a process of its own, so the
// plug-in's choice of procedures is made afresh.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "frame/host_objects.h"
#include "handles.h"
#include "host/Array.h"
#include "host/MemoryBlock.h"
#include "host/Object.h"
#include "host/String.h"
#include "support/StaticPluginFixture.h"

namespace {

using host::ArrayKind;
using host::Value;
using plugin_test::Host;
using plugin_test::Real;

// One kind of host to run the whole suite against. The withheld names go into the host's
// configuration before the plug-in is used, and the name becomes the test's suffix, so it may hold
// only letters, digits and underscores.
struct Procedures {
  const char *name;
  std::set<std::string> withheld;
};
void PrintTo(const Procedures &p, std::ostream *out) { *out << p.name; }

// The getter and setter lookups are withheld together, so the second run covers reading and
// writing without the host's procedures. An empty set leaves the host complete.
const Procedures kProcedures[] = {
  {"HostProcedures",    {}},
  {"BuiltInProcedures", {"RuntimeArrayDirectGetGetProc", "RuntimeArrayDirectGetSetProc"}},
};

class Arrays : public kc_test::StaticPluginTest, public ::testing::WithParamInterface<Procedures> {
 protected:
  host::HostConfig hostConfig() const override {
    host::HostConfig config;
    config.withheld = GetParam().withheld;
    return config;
  }
  // Casts down in two steps, object to array to typed view, and checks nothing: the caller must
  // name the view that matches the array's kind. The result borrows the reference, so it is good
  // only while the ObjectRef lives.
  template <typename View>
  static View As(const host::ObjectRef &array) { return static_cast<View>(static_cast<REALarray>(Real(array.get()))); }
};

TEST_P(Arrays, CreatedArraysHoldUpperBoundPlusOneNilElements) {
  // The three bounds stand for zero, one and five elements. With -1 the element loop below has
  // nothing to visit, so the upper bound check alone pins the empty array.
  for (std::int32_t upperBound : {-1, 0, 4}) {
    SCOPED_TRACE(upperBound);
    // The create functions hand their caller a reference, so it is adopted here. Retaining it
    // instead would leave the array alive after the test.
    host::ObjectRef objects(Host(REALCreateArrayObject(upperBound)), host::Ownership::Adopt);
    host::ObjectRef dictionaries(Host(REALCreateArrayDictionary(upperBound)), host::Ownership::Adopt);
    // An array of Dictionaries is an object array to the host, which is why both are held to the
    // same kind and read through the same view.
    for (const host::ObjectRef *array : {&objects, &dictionaries}) {
      ASSERT_TRUE(*array);
      EXPECT_EQ(host::arrayKind(array->get()), ArrayKind::Object);
      EXPECT_EQ(REALGetArrayUBound(As<REALarrayObject>(*array)), upperBound);
      for (const Value &element : host::arrayElements(array->get())) EXPECT_TRUE(element.isNil());
    }
  }
}

TEST_P(Arrays, ReadsEveryElementKind) {
  // The values are picked to show a read of the wrong width or sign: the largest 32-bit integer, a
  // double far outside the range of a float, and 2^40, whose low 32 bits are zero.
  host::ObjectRef integers = host::makeArray(ArrayKind::Integer, {Value::integer(-7), Value::integer(2147483647)});
  host::ObjectRef booleans = host::makeArray(ArrayKind::Boolean, {Value::boolean(false), Value::boolean(true)});
  host::ObjectRef doubles = host::makeArray(ArrayKind::Double, {Value::real(0.5), Value::real(-1e300)});
  host::ObjectRef singles = host::makeArray(ArrayKind::Single, {Value::single(1.25f), Value::single(-3.5f)});
  host::ObjectRef int64s = host::makeArray(ArrayKind::Int64, {Value::int64(-1), Value::int64(INT64_C(1) << 40)});

  std::int32_t integer = 0;
  REALGetArrayValue(As<REALarrayInteger>(integers), 1, &integer);
  EXPECT_EQ(integer, 2147483647);
  // Starts at 9, neither false nor a usual true, so a read that wrote nothing would fail the
  // comparison with 0.
  std::uint8_t boolean = 9;
  REALGetArrayValue(As<REALarrayBoolean>(booleans), 0, &boolean);
  EXPECT_EQ(boolean, 0);
  REALGetArrayValue(As<REALarrayBoolean>(booleans), 1, &boolean);
  // True is tested as nonzero, so the test does not fix which byte stands for it.
  EXPECT_NE(boolean, 0);
  double real = 0;
  REALGetArrayValue(As<REALarrayDouble>(doubles), 1, &real);
  EXPECT_EQ(real, -1e300);
  float single = 0;
  REALGetArrayValue(As<REALarraySingle>(singles), 0, &single);
  EXPECT_EQ(single, 1.25f);
  std::int64_t wide = 0;
  REALGetArrayValue(As<REALarrayInt64>(int64s), 1, &wide);
  EXPECT_EQ(wide, INT64_C(1) << 40);
}

TEST_P(Arrays, ObjectAndStringReadsComeLockedAndNilWithoutALock) {
  host::ObjectRef block = host::makeMemoryBlock("x");
  // Retain gives the array a reference beside the test's own, so the block stands at 2 before the
  // first read.
  host::ObjectRef objects = host::makeArray(ArrayKind::Object, {Value::object(block.get(), host::Ownership::Retain), Value()});
  host::StringRef text = host::StringRef::make("text");
  host::ObjectRef strings = host::makeArray(ArrayKind::String, {Value::string(text.get(), host::Ownership::Retain), Value()});

  REALobject object = nullptr;
  REALGetArrayValue(As<REALarrayObject>(objects), 0, &object);
  EXPECT_EQ(Host(object), block.get());
  EXPECT_EQ(host::referenceCount(block.get()), 3);   // the test, the array, the read
  // Gives back the reference the read took, 3 down to 2. The count at the end of the test relies
  // on this.
  REALUnlockObject(object);
  // The variable still holds the block's address from the read before, so a null here proves that
  // a nil element is written out and not skipped.
  REALGetArrayValue(As<REALarrayObject>(objects), 1, &object);
  EXPECT_EQ(object, nullptr);

  REALstring string = nullptr;
  REALGetArrayValue(As<REALarrayString>(strings), 0, &string);
  EXPECT_EQ(Host(string), text.get());
  EXPECT_EQ(host::stringReferenceCount(text.get()), 3);
  REALUnlockString(string);
  REALGetArrayValue(As<REALarrayString>(strings), 1, &string);
  EXPECT_EQ(string, nullptr);

  REALGetArrayValueObject(As<REALarrayObject>(objects), 0, nullptr);   // no output: nothing happens
  // Two is the test and the array: the read without an output took no lock that nobody could
  // release.
  EXPECT_EQ(host::referenceCount(block.get()), 2);
}

TEST_P(Arrays, WriterKeepsItsOwnReferenceAndReleasesTheOld) {
  host::ObjectRef first = host::makeMemoryBlock("1");
  host::ObjectRef second = host::makeMemoryBlock("2");
  host::ObjectRef array(Host(REALCreateArrayObject(1)), host::Ownership::Adopt);
  auto objects = As<REALarrayObject>(array);

  // The array takes a reference of its own, 1 up to 2, and the test's stays with the test.
  REALSetArrayValue(objects, 0, Real(first.get()));
  EXPECT_EQ(host::referenceCount(first.get()), 2);
  // Storing the same object again must balance. A retain without a release would show 3 below, a
  // release without a retain 1.
  REALSetArrayValue(objects, 0, Real(first.get()));   // the element already there stays alive
  EXPECT_EQ(host::referenceCount(first.get()), 2);
  // The replaced object falls back to the test's single reference while the new one rises to 2.
  REALSetArrayValue(objects, 0, Real(second.get()));
  EXPECT_EQ(host::referenceCount(first.get()), 1);
  EXPECT_EQ(host::referenceCount(second.get()), 2);
  // Writing nil releases the old element like any other write, and the slot then reads as nil.
  REALSetArrayValue(objects, 0, nullptr);
  EXPECT_EQ(host::referenceCount(second.get()), 1);
  EXPECT_TRUE(host::arrayElement(array.get(), 0).isNil());
}

TEST_P(Arrays, AppendInsertsAfterTheLastElement) {
  host::ObjectRef block = host::makeMemoryBlock("b");
  // Upper bound -1 is an empty array, so the first append has to land at index 0.
  host::ObjectRef array(Host(REALCreateArrayObject(-1)), host::Ownership::Adopt);
  auto objects = As<REALarrayObject>(array);
  REALAppendArrayValue(objects, Real(block.get()));
  REALAppendArrayValue(objects, nullptr);
  // The two appends gave [block, nil]; inserting nil at 0 makes it [nil, block, nil], upper bound
  // 2, with the block moved to index 1.
  REALInsertArrayValue(objects, 0, nullptr);
  ASSERT_EQ(host::arrayUBound(array.get()), 2);
  EXPECT_TRUE(host::arrayElement(array.get(), 0).isNil());
  EXPECT_EQ(host::arrayElement(array.get(), 1).objectHandle(), block.get());
  // Moving an element up neither adds nor drops a reference: still the test and the array.
  EXPECT_EQ(host::referenceCount(block.get()), 2);
  REALAppendArrayValue(nullptr, Real(block.get()));   // nothing to append to
  EXPECT_EQ(host::referenceCount(block.get()), 2);
}

// A nil array (a host program's nil argument) has no elements: reads leave the output as it
// was, writes and inserts keep no reference to the value.
TEST_P(Arrays, NilArrayIsLeftAloneByEveryElementOperation) {
  host::ObjectRef block = host::makeMemoryBlock("v");
  // A borrowed pointer, not retained, put in the output so that a read which cleared or replaced
  // it would be seen.
  REALobject object = Real(block.get());
  REALGetArrayValue(static_cast<REALarrayObject>(nullptr), 0, &object);
  EXPECT_EQ(object, Real(block.get()));
  REALstring string = nullptr;
  REALGetArrayValue(static_cast<REALarrayString>(nullptr), 0, &string);
  EXPECT_EQ(string, nullptr);
  std::int32_t integer = 5;
  REALGetArrayValue(static_cast<REALarrayInteger>(nullptr), 0, &integer);
  EXPECT_EQ(integer, 5);
  double real = 0.25;
  REALGetArrayValue(static_cast<REALarrayDouble>(nullptr), 0, &real);
  EXPECT_EQ(real, 0.25);

  REALSetArrayValue(static_cast<REALarrayObject>(nullptr), 0, Real(block.get()));
  REALInsertArrayValue(static_cast<REALarrayObject>(nullptr), 0, Real(block.get()));
  // Only the test's reference is left. A write or insert that retained the value before noticing
  // the nil array would show 2 or more.
  EXPECT_EQ(host::referenceCount(block.get()), 1);
}

TEST_P(Arrays, StringArraysReadDirectly) {
  host::StringRef text = host::StringRef::make("one");
  host::ObjectRef strings = host::makeArray(ArrayKind::String, {Value::string(text.get(), host::Ownership::Retain)});
  // The string comes back with a reference for the caller, hence the adoption and the count of 3
  // below: the test, the array and this read.
  host::StringRef read(Host(REALGetArrayString(As<REALarrayString>(strings), 0)), host::Ownership::Adopt);
  EXPECT_EQ(read.get(), text.get());
  EXPECT_EQ(host::stringReferenceCount(text.get()), 3);
}

// Names the runs Hosts/Arrays.…/HostProcedures and …/BuiltInProcedures in place of bare indexes.
INSTANTIATE_TEST_SUITE_P(Hosts, Arrays, ::testing::ValuesIn(kProcedures),
                         [](const ::testing::TestParamInfo<Procedures> &info) { return std::string(info.param.name); });

// A host without array entries: every operation gives its documented fallback.
class ArraysWithoutEntries : public kc_test::StaticPluginTest {
 protected:
  // Withholds the entries behind the upper bound, inserting, direct string reads and array
  // creation. The element procedures are left in place.
  host::HostConfig hostConfig() const override {
    host::HostConfig config;
    config.withheld = {"RuntimeUBound", "RuntimeArrayDirectGetInsertProc", "RuntimeDirectReadStringArray",
                       "RuntimeArrayCreateSingleDimBoundedArray"};
    return config;
  }
};

TEST_F(ArraysWithoutEntries, GiveTheirFallbacks) {
  EXPECT_EQ(REALCreateArrayObject(2), nullptr);
  host::ObjectRef block = host::makeMemoryBlock("b");
  // Built by the host itself, because the plug-in's own creation has just given null. It has one
  // element, upper bound 0.
  host::ObjectRef array(host::newArray(ArrayKind::Object, 0), host::Ownership::Adopt);
  auto objects = static_cast<REALarrayObject>(static_cast<REALarray>(Real(array.get())));
  EXPECT_EQ(REALGetArrayUBound(objects), 0);
  REALInsertArrayValue(objects, 0, Real(block.get()));
  REALAppendArrayValue(objects, Real(block.get()));
  // Neither the insert nor the append changed the array, and the count of 1 below shows that they
  // kept no reference to the block.
  EXPECT_EQ(host::arrayUBound(array.get()), 0);
  EXPECT_EQ(host::referenceCount(block.get()), 1);
  host::StringRef text = host::StringRef::make("s");
  host::ObjectRef strings = host::makeArray(ArrayKind::String, {Value::string(text.get(), host::Ownership::Retain)});
  // The element does hold a string; null is the answer for a host that cannot read it directly.
  EXPECT_EQ(REALGetArrayString(static_cast<REALarrayString>(static_cast<REALarray>(Real(strings.get()))), 0), nullptr);
}

}  // namespace
