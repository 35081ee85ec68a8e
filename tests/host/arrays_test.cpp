// Host arrays through their entries: creation by type code, the upper bound, the element
// storage behind the third word, the element procedures of each kind (with the ownership rules
// for objects and strings), the direct string read, and the C++ helpers.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/Array.h"
#include "host/Entries.h"
#include "host/MemoryBlock.h"
#include "host/String.h"
#include "host_entry.h"
#include "support/PluginFixture.h"

namespace {

using host_test::entry;

using Create = HostObject *(*)(std::int32_t, std::int32_t);
using UBound = std::int32_t (*)(HostObject *);
using Selector = void *(*)(HostObject *);

// The element storage as the plug-in's built-in procedures find it: the object's third word.
template <class T>
T *storageOf(HostObject *array) {
  // The pointer is copied out with memcpy because the object's layout is known here only as bytes
  // at an offset. Take it again after anything that may grow the array, since growing can move the
  // storage and leave an earlier pointer stale.
  T *storage;
  std::memcpy(&storage, reinterpret_cast<char *>(array) + 8, sizeof storage);
  return storage;
}

template <class Out>
using Reader = Out (*)(HostObject *, std::int32_t);
template <class In>
using Writer = void (*)(HostObject *, In, std::int32_t);
// The inserter takes the index before the value, while the writer takes the value before the
// index. For Integer arrays both are 32-bit integers, so swapped arguments would compile without a
// complaint.
template <class In>
using Inserter = void (*)(HostObject *, std::int32_t, In);

// Asks the entry named by the selector for the procedure that fits this array, then casts it to T.
// Nothing checks the cast: T must match the element kind of the array, and a null answer stays
// null, so callers test it before the first call.
template <class T>
T procedure(const char *selector, HostObject *array) {
  return reinterpret_cast<T>(entry<Selector>(selector)(array));
}

// ---- scalar kinds, one typed case each ----------------------------------------------------------

template <std::int32_t Code, class StoredT, class InT, class OutT>
struct Kind {
  // The same number goes to the creation entry as a type code and is cast to host::ArrayKind for
  // host::newArray, so the tests rely on the two numberings agreeing.
  static constexpr std::int32_t code = Code;
  using Stored = StoredT;  // element in the storage
  using In = InT;          // value given to writers and inserters
  using Out = OutT;        // value readers give
};

// Declared without a general body, so a kind added to the type list without its own samples fails
// to link. Each specialization must give at least three values, because the tests index 0 to 2.
template <class K> std::vector<typename K::In> samples();
using IntegerKind = Kind<1, std::int32_t, std::int32_t, std::int32_t>;
using SingleKind = Kind<2, float, float, float>;
using DoubleKind = Kind<3, double, double, double>;
using BooleanKind = Kind<6, std::uint8_t, bool, std::int32_t>;  // one byte, read widened
using Int64Kind = Kind<7, std::int64_t, std::int64_t, std::int64_t>;
template <> std::vector<std::int32_t> samples<IntegerKind>() { return {7, -1, INT32_MAX}; }
template <> std::vector<float> samples<SingleKind>() { return {1.5f, -0.25f, 3e38f}; }
// 0.1 changes if it passes through a float and -2.5e300 lies outside the float range, so a double
// handled in single precision anywhere would show.
template <> std::vector<double> samples<DoubleKind>() { return {0.1, -2.5e300, 42.0}; }
template <> std::vector<bool> samples<BooleanKind>() { return {true, false, true}; }
// The low 32 bits of 1LL << 40 and of INT64_MIN are all zero, so an element cut to 32 bits would
// come back as 0 instead of the sample.
template <> std::vector<std::int64_t> samples<Int64Kind>() { return {1LL << 40, -5, INT64_MIN}; }

template <class K>
class ArraysScalar : public kc_test::HostTest {};
using ScalarKinds = ::testing::Types<IntegerKind, SingleKind, DoubleKind, BooleanKind, Int64Kind>;
// Every TYPED_TEST below runs once for each of the five kinds, with TypeParam naming the Kind that
// supplies the code and the three element types.
TYPED_TEST_SUITE(ArraysScalar, ScalarKinds);

TYPED_TEST(ArraysScalar, NewArrayHoldsZeroElementsInItsStorage) {
  using K = TypeParam;
  // The entry hands over a reference that the caller owns, so it is adopted; retaining it would
  // leave one reference too many and the array would never be freed. An upper bound of 2 means
  // three elements, 0 to 2.
  host::ObjectRef array(entry<Create>("RuntimeArrayCreateSingleDimBoundedArray")(K::code, 2), host::Ownership::Adopt);
  ASSERT_TRUE(array);
  EXPECT_EQ(entry<UBound>("RuntimeUBound")(array.get()), 2);
  typename K::Stored *storage = storageOf<typename K::Stored>(array.get());
  ASSERT_NE(storage, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(storage[i], typename K::Stored{}) << i;
}

TYPED_TEST(ArraysScalar, WriterAndReaderAgreeWithTheStorage) {
  using K = TypeParam;
  std::vector<typename K::In> values = samples<K>();
  host::ObjectRef array(host::newArray(static_cast<host::ArrayKind>(K::code), 2), host::Ownership::Adopt);
  auto write = procedure<Writer<typename K::In>>("RuntimeArrayDirectGetSetProc", array.get());
  auto read = procedure<Reader<typename K::Out>>("RuntimeArrayDirectGetGetProc", array.get());
  ASSERT_NE(write, nullptr);
  ASSERT_NE(read, nullptr);
  for (int i = 0; i < 3; ++i) write(array.get(), values[i], i);
  for (int i = 0; i < 3; ++i) {
    // The expected value is cast to the reader's type because Boolean differs on each side: true
    // is written as a bool, stored as one byte holding 1, and read back as the 32-bit integer 1.
    EXPECT_EQ(read(array.get(), i), static_cast<typename K::Out>(values[i])) << i;
    // Looking into the storage as well catches a writer and a reader that agree with each other
    // but use the wrong place or width.
    EXPECT_EQ(storageOf<typename K::Stored>(array.get())[i], static_cast<typename K::Stored>(values[i])) << i;
  }
  // Out of range: readers give zero, writers do nothing.
  EXPECT_EQ(read(array.get(), 3), typename K::Out{});
  EXPECT_EQ(read(array.get(), -1), typename K::Out{});
  write(array.get(), values[0], 3);
  // A write one past the end must not extend the array; only the inserter makes it longer.
  EXPECT_EQ(entry<UBound>("RuntimeUBound")(array.get()), 2);
}

TYPED_TEST(ArraysScalar, InserterGrowsTheArrayAndKeepsTheOrder) {
  using K = TypeParam;
  std::vector<typename K::In> values = samples<K>();
  // An upper bound of -1 is the empty array, so the first insertion can only go to index 0.
  host::ObjectRef array(host::newArray(static_cast<host::ArrayKind>(K::code), -1), host::Ownership::Adopt);
  EXPECT_EQ(entry<UBound>("RuntimeUBound")(array.get()), -1);
  auto insert = procedure<Inserter<typename K::In>>("RuntimeArrayDirectGetInsertProc", array.get());
  ASSERT_NE(insert, nullptr);
  // With samples v0, v1, v2 the array becomes [v1], then [v0, v1] as the insertion at 0 moves v1
  // up, then [v0, v1, v2], because an index equal to the length appends.
  insert(array.get(), 0, values[1]);
  insert(array.get(), 0, values[0]);
  insert(array.get(), 2, values[2]);
  insert(array.get(), 4, values[0]);   // beyond the end: ignored
  insert(array.get(), -1, values[0]);  // ignored
  // These are appends at indexes 3 to 22, giving 23 elements and an upper bound of 22. As 3 + i
  // and i leave the same remainder by 3, element n still equals values[n % 3], which the last loop
  // relies on.
  for (int i = 0; i < 20; ++i) insert(array.get(), 3 + i, values[i % 3]);  // grows the storage
  ASSERT_EQ(entry<UBound>("RuntimeUBound")(array.get()), 22);
  typename K::Stored *storage = storageOf<typename K::Stored>(array.get());
  for (int i = 0; i < 23; ++i) EXPECT_EQ(storage[i], static_cast<typename K::Stored>(values[i % 3])) << i;
}

// ---- creation --------------------------------------------------------------------------------

class ArraysTest : public kc_test::HostTest {};

TEST_F(ArraysTest, CreationTakesKnownCodesAndBoundsFromMinusOne) {
  auto create = entry<Create>("RuntimeArrayCreateSingleDimBoundedArray");
  struct Row {
    std::int32_t code;
    std::int32_t upperBound;
    bool made;
  };
  // The refused rows cover unknown codes (0, 8, -4), a bound below -1, and sizes that overflow.
  // INT32_MAX + 1 elements cannot be counted in 32 signed bits, and 0x10000001 doubles need
  // 2147483656 bytes, just over INT32_MAX.
  const Row rows[] = {
      {4, -1, true}, {4, 0, true}, {4, 99, true}, {5, 3, true}, {1, 1000, true},
      {0, 1, false}, {8, 1, false}, {-4, 1, false}, {4, -2, false}, {4, INT32_MAX, false}, {3, 0x10000000, false},
  };
  for (const Row &row : rows) {
    host::ObjectRef array(create(row.code, row.upperBound), host::Ownership::Adopt);
    EXPECT_EQ(static_cast<bool>(array), row.made) << row.code << ", " << row.upperBound;
    if (array) {
      EXPECT_EQ(host::arrayUBound(array.get()), row.upperBound);
    }
  }
}

TEST_F(ArraysTest, NilAndOtherObjectsHaveNoProceduresAndNoBound) {
  // A memory block is a valid host object but no array, so the entries must look at the object's
  // class and not only for nil.
  host::ObjectRef block = host::makeMemoryBlock("abc");
  for (const char *selector : {"RuntimeArrayDirectGetGetProc", "RuntimeArrayDirectGetSetProc",
                               "RuntimeArrayDirectGetInsertProc"}) {
    EXPECT_EQ(entry<Selector>(selector)(nullptr), nullptr) << selector;
    EXPECT_EQ(entry<Selector>(selector)(block.get()), nullptr) << selector;
  }
  EXPECT_EQ(entry<UBound>("RuntimeUBound")(nullptr), -1);
  EXPECT_EQ(entry<UBound>("RuntimeUBound")(block.get()), -1);
}

TEST_F(ArraysTest, ProceduresOfOneKindLeaveArraysOfAnotherAlone) {
  host::ObjectRef integers = host::makeArray(host::ArrayKind::Integer, {host::Value::integer(5)});
  host::ObjectRef doubles(host::newArray(host::ArrayKind::Double, 0), host::Ownership::Adopt);
  auto readInteger = procedure<Reader<std::int32_t>>("RuntimeArrayDirectGetGetProc", integers.get());
  auto writeInteger = procedure<Writer<std::int32_t>>("RuntimeArrayDirectGetSetProc", integers.get());
  EXPECT_EQ(readInteger(doubles.get(), 0), 0);
  // The procedure has to check the array it is given, not the one it was obtained from. Storing
  // the integer 9 here would overwrite half of an eight-byte double and make it non-zero.
  writeInteger(doubles.get(), 9, 0);
  EXPECT_EQ(storageOf<double>(doubles.get())[0], 0.0);
  EXPECT_EQ(readInteger(integers.get(), 0), 5);
}

// ---- objects and strings: the ownership rules --------------------------------------------------

TEST_F(ArraysTest, ObjectElementsAreLockedByTheArrayAndForReaders) {
  host::ObjectRef array(host::newArray(host::ArrayKind::Object, 1), host::Ownership::Adopt);
  host::ObjectRef block = host::makeMemoryBlock("one");
  host::ObjectRef other = host::makeMemoryBlock("two");
  auto write = procedure<Writer<HostObject *>>("RuntimeArrayDirectGetSetProc", array.get());
  auto read = procedure<Reader<HostObject *>>("RuntimeArrayDirectGetGetProc", array.get());

  EXPECT_EQ(read(array.get(), 0), nullptr);  // nil elements come back nil, nothing locked
  write(array.get(), block.get(), 0);
  // One reference belongs to the test's own ObjectRef and one to the array.
  EXPECT_EQ(host::referenceCount(block.get()), 2);
  EXPECT_EQ(storageOf<HostObject *>(array.get())[0], block.get());

  write(array.get(), block.get(), 0);  // storing the element already there
  // The lock on the new element and the unlock of the old one must cancel out; a writer that only
  // locked would give 3 here.
  EXPECT_EQ(host::referenceCount(block.get()), 2);

  HostObject *got = read(array.get(), 0);
  EXPECT_EQ(got, block.get());
  EXPECT_EQ(host::referenceCount(block.get()), 3);
  // The reader returns the object already locked for its caller, so the raw pointer has to be
  // unlocked by hand or the counts below would be one too high.
  host::unlockObject(got);

  write(array.get(), other.get(), 0);  // replacing unlocks the old element
  EXPECT_EQ(host::referenceCount(block.get()), 1);
  EXPECT_EQ(host::referenceCount(other.get()), 2);
  write(array.get(), nullptr, 0);
  EXPECT_EQ(host::referenceCount(other.get()), 1);
}

TEST_F(ArraysTest, InsertedElementsAreLockedAndReleasedWithTheArray) {
  host::ObjectRef block = host::makeMemoryBlock("kept");
  host::ObjectRef array(host::newArray(host::ArrayKind::Object, -1), host::Ownership::Adopt);
  auto insert = procedure<Inserter<HostObject *>>("RuntimeArrayDirectGetInsertProc", array.get());
  insert(array.get(), 0, block.get());
  insert(array.get(), 1, block.get());
  insert(array.get(), 1, nullptr);
  EXPECT_EQ(host::arrayUBound(array.get()), 2);
  // The array is now [block, nil, block]. It holds one reference for each place the object appears
  // in, so two from the array and one from the test make 3; the nil element adds none.
  EXPECT_EQ(host::referenceCount(block.get()), 3);
  // This drops the last reference to the array, and its destruction must release both element
  // references.
  array.reset();
  EXPECT_EQ(host::referenceCount(block.get()), 1);
}

TEST_F(ArraysTest, StringElementsFollowTheSameRules) {
  host::StringRef text = host::StringRef::make("element");
  host::ObjectRef array(host::newArray(host::ArrayKind::String, 1), host::Ownership::Adopt);
  auto write = procedure<Writer<HostString *>>("RuntimeArrayDirectGetSetProc", array.get());
  auto read = procedure<Reader<HostString *>>("RuntimeArrayDirectGetGetProc", array.get());
  auto readDirect = entry<HostString *(*)(HostObject *, std::int32_t)>("RuntimeDirectReadStringArray");
  write(array.get(), text.get(), 1);
  EXPECT_EQ(host::stringReferenceCount(text.get()), 2);
  EXPECT_EQ(storageOf<HostString *>(array.get())[1], text.get());

  // Both ways of reading return a counted string, so the results are adopted and not retained.
  host::StringRef viaReader(read(array.get(), 1), host::Ownership::Adopt);
  host::StringRef viaDirect(readDirect(array.get(), 1), host::Ownership::Adopt);
  EXPECT_EQ(viaReader.get(), text.get());
  EXPECT_EQ(viaDirect.get(), text.get());
  // The four holders are text, the array element, viaReader and viaDirect.
  EXPECT_EQ(host::stringReferenceCount(text.get()), 4);
  // Three cases give nil: an element never set, an index past the upper bound of 1, and no array
  // at all.
  EXPECT_EQ(readDirect(array.get(), 0), nullptr);
  EXPECT_EQ(readDirect(array.get(), 2), nullptr);
  EXPECT_EQ(readDirect(nullptr, 0), nullptr);

  host::ObjectRef objects = host::makeArray(host::ArrayKind::Object, {host::memoryBlockValue("x")});
  EXPECT_EQ(readDirect(objects.get(), 0), nullptr);  // not an array of strings

  viaReader.reset();
  viaDirect.reset();
  array.reset();
  EXPECT_EQ(host::stringReferenceCount(text.get()), 1);
}

// ---- C++ helpers ------------------------------------------------------------------------------

TEST_F(ArraysTest, HelpersBuildAndReadEveryKind) {
  struct Row {
    host::ArrayKind kind;
    std::vector<host::Value> values;
  };
  // The rows include a nil string, a nil object and an array with no elements, since these must
  // survive the round trip as well as ordinary values.
  const Row rows[] = {
      {host::ArrayKind::Integer, {host::Value::integer(1), host::Value::integer(-2)}},
      {host::ArrayKind::Single, {host::Value::single(0.5f)}},
      {host::ArrayKind::Double, {host::Value::real(2.25), host::Value::real(-1)}},
      {host::ArrayKind::Boolean, {host::Value::boolean(true), host::Value::boolean(false)}},
      {host::ArrayKind::Int64, {host::Value::int64(1LL << 50)}},
      {host::ArrayKind::String, {host::stringValue("a"), host::Value::nil("string")}},
      {host::ArrayKind::Object, {host::memoryBlockValue("m"), host::Value()}},
      {host::ArrayKind::Object, {}},
  };
  for (const Row &row : rows) {
    host::Value array = host::arrayValue(row.kind, row.values);
    EXPECT_EQ(host::arrayKind(array.objectHandle()), row.kind);
    std::vector<host::Value> back = host::arrayElements(array.objectHandle());
    ASSERT_EQ(back.size(), row.values.size());
    for (std::size_t i = 0; i < back.size(); ++i) {
      EXPECT_EQ(back[i].isNil(), row.values[i].isNil());
      // Nil elements are compared by isNil alone; the text and handle checks below apply to real
      // values.
      if (!back[i].isNil()) {
        EXPECT_EQ(back[i].describe(), row.values[i].describe());
      }
      if (back[i].kind() == host::Kind::Object) {
        // The handles must be identical, not just equal in text: the array keeps the object itself
        // and makes no copy. The same holds for strings below.
        EXPECT_EQ(back[i].objectHandle(), row.values[i].objectHandle());
      }
      if (back[i].kind() == host::Kind::String) {
        EXPECT_EQ(back[i].stringHandle(), row.values[i].stringHandle());
      }
    }
  }
  EXPECT_FALSE(host::arrayKind(nullptr).has_value());
  EXPECT_TRUE(host::arrayElement(nullptr, 0).isNil());
  EXPECT_FALSE(host::setArrayElement(nullptr, 0, host::Value::integer(1)));
}

TEST_F(ArraysTest, HelpersInsertWithinBoundsOnly) {
  host::ObjectRef array = host::makeArray(host::ArrayKind::Integer, {host::Value::integer(2)});
  EXPECT_TRUE(host::insertArrayElement(array.get(), 0, host::Value::integer(1)));
  EXPECT_TRUE(host::insertArrayElement(array.get(), 2, host::Value::integer(3)));
  // The array is [1, 2, 3] by now, so index 3 would still append but 4 would leave a gap. Setting
  // is stricter than inserting: index 3 is already refused on the next line.
  EXPECT_FALSE(host::insertArrayElement(array.get(), 4, host::Value::integer(9)));
  EXPECT_FALSE(host::setArrayElement(array.get(), 3, host::Value::integer(9)));
  // A value of the wrong type throws, whereas a bad index returns false, so callers must handle
  // the two failures differently. The closing loop shows that none of the refused calls changed
  // the elements.
  EXPECT_THROW(host::setArrayElement(array.get(), 0, host::stringValue("x")), std::logic_error);
  std::vector<host::Value> values = host::arrayElements(array.get());
  ASSERT_EQ(values.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(values[i].asInteger(), i + 1);
}

// Removing moves the later elements down and gives up the array's reference to the removed
// object or string; an index outside the array removes nothing.
TEST_F(ArraysTest, HelpersRemoveWithinBoundsAndReleaseTheElement) {
  host::ObjectRef numbers = host::makeArray(host::ArrayKind::Int64, {host::Value::int64(1), host::Value::int64(2), host::Value::int64(3)});
  EXPECT_TRUE(host::removeArrayElement(numbers.get(), 0));
  // Index 2 was valid before the first removal, but [2, 3] now ends at index 1.
  EXPECT_FALSE(host::removeArrayElement(numbers.get(), 2));
  EXPECT_FALSE(host::removeArrayElement(numbers.get(), -1));
  EXPECT_FALSE(host::removeArrayElement(nullptr, 0));
  std::vector<host::Value> left = host::arrayElements(numbers.get());
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].asInt64(), 2);
  EXPECT_EQ(left[1].asInt64(), 3);

  host::ObjectRef block = host::makeMemoryBlock("gone");
  host::Value kept = host::memoryBlockValue("kept");
  // Retain gives the Value a reference of its own and leaves the one held by block alone. The
  // temporary values are gone when the statement ends, so the count of 2 below is block plus the
  // array.
  host::ObjectRef objects = host::makeArray(host::ArrayKind::Object, {host::Value::object(block.get(), host::Ownership::Retain), kept});
  EXPECT_EQ(host::referenceCount(block.get()), 2);
  EXPECT_TRUE(host::removeArrayElement(objects.get(), 0));
  EXPECT_EQ(host::referenceCount(block.get()), 1);
  // The second element has moved down to index 0 and is still the same object.
  EXPECT_EQ(host::arrayElement(objects.get(), 0).objectHandle(), kept.objectHandle());

  host::StringRef text = host::StringRef::make("gone");
  host::ObjectRef strings(host::newArray(host::ArrayKind::String, 0), host::Ownership::Adopt);
  host::setArrayElement(strings.get(), 0, host::Value::string(text.get(), host::Ownership::Retain));
  EXPECT_EQ(host::stringReferenceCount(text.get()), 2);
  EXPECT_TRUE(host::removeArrayElement(strings.get(), 0));
  EXPECT_EQ(host::stringReferenceCount(text.get()), 1);
  // Removing the only element brings the bound back to -1, the same as an array created empty.
  EXPECT_EQ(host::arrayUBound(strings.get()), -1);
}

TEST_F(ArraysTest, ElementTypeNamesPickTheKind) {
  struct Row {
    const char *type;
    host::ArrayKind kind;
  };
  // The names mix lower-case and capitalised spellings, so the lookup cannot depend on one exact
  // form. The last two are class names and give Object, as arrays of class instances hold object
  // references.
  const Row rows[] = {
      {"integer", host::ArrayKind::Integer}, {"Int64", host::ArrayKind::Int64},
      {"single", host::ArrayKind::Single},   {"Double", host::ArrayKind::Double},
      {"boolean", host::ArrayKind::Boolean}, {"String", host::ArrayKind::String},
      {"KeychainZEK", host::ArrayKind::Object}, {"Dictionary", host::ArrayKind::Object},
  };
  for (const Row &row : rows) EXPECT_EQ(host::arrayKindForElementType(row.type), row.kind) << row.type;
}

}  // namespace
