// MemoryBlocks through their entries (sizes, the allocation limit, nil and other objects), the
// methods the plug-in looks up by declaration to tell a MemoryBlock or a FolderItem, and the
// C++ helpers tests and tools build blocks with.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "host/Call.h"
#include "host/Entries.h"
#include "host/FolderItem.h"
#include "host/MemoryBlock.h"
#include "host/Object.h"
#include "host/String.h"
#include "host_entry.h"
#include "support/PluginFixture.h"

namespace {

using host_test::entry;

using NewBlock = HostObject *(*)(std::int32_t);
using GetPtr = void *(*)(HostObject *);
using GetSize = std::int32_t (*)(HostObject *);
using LoadMethod = void *(*)(HostObject *, const char *);
using Constructor = void (*)(HostObject *, std::int32_t);

// The declaration is the look-up key: the rows below show that letter case, spacing and parameter
// names may differ, while the parameter type must agree.
constexpr const char *kConstructor = "Constructor(bytes as Integer)";
constexpr const char *kTrueItem = "TrueItem(Index as integer) as Folderitem";

class MemoryBlockTest : public kc_test::HostTest {};

class MemoryBlockSizes : public MemoryBlockTest, public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(MemoryBlockSizes, NewBlockIsZeroFilled) {
  const std::int32_t size = GetParam();
  // Adopt takes over the reference that newMemoryBlock returned; Retain would add a second one and
  // the block would outlive the test.
  host::ObjectRef block(entry<NewBlock>("newMemoryBlock")(size), host::Ownership::Adopt);
  ASSERT_TRUE(block);
  EXPECT_EQ(host::classOf(block.get()).name(), "MemoryBlock");
  EXPECT_EQ(entry<GetSize>("memoryBlockGetSize")(block.get()), size);
  auto *bytes = static_cast<unsigned char *>(entry<GetPtr>("memoryBlockGetPtr")(block.get()));
  ASSERT_NE(bytes, nullptr);
  // A block of size 0 has an address but no bytes, and bytes[size - 1] would then read before its
  // start.
  if (size > 0) {
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[size - 1], 0);
    // Scans at most 4096 bytes to keep the largest size quick; the check of the last byte covers
    // the far end.
    EXPECT_TRUE(std::all_of(bytes, bytes + std::min(size, 4096), [](unsigned char b) { return b == 0; }));
  }
}

INSTANTIATE_TEST_SUITE_P(Host, MemoryBlockSizes, ::testing::Values(0, 1, 1000, 134217727));

TEST_F(MemoryBlockTest, SizesBeyondTheLimitOrBelowZeroGiveNil) {
  auto newBlock = entry<NewBlock>("newMemoryBlock");
  // The limit is inclusive: with 100 set, a block of 100 bytes is made and one of 101 is refused.
  hostInstance().config().allocationLimit = 100;
  struct Row {
    std::int32_t size;
    bool made;
  };
  // Size 0 gives a real, empty block rather than nil, so a caller can tell it from a refused size
  // such as -1.
  const Row rows[] = {{100, true}, {101, false}, {0, true}, {-1, false}, {INT32_MIN, false}};
  for (const Row &row : rows) {
    host::ObjectRef block(newBlock(row.size), host::Ownership::Adopt);
    EXPECT_EQ(static_cast<bool>(block), row.made) << row.size;
  }
  // Each block was released at the end of its loop pass. The count of the key is 0, so a class
  // with no live objects is absent from the map, not listed with a zero.
  EXPECT_EQ(host::liveObjectsByClass().count("MemoryBlock"), 0u);
}

TEST_F(MemoryBlockTest, PlainInstanceIsAnEmptyBlockWithAnAddress) {
  // Creates the block by class name, without a size; it must be as usable as one made by
  // newMemoryBlock(0), with a non-null address.
  host::ObjectRef block(entry<HostObject *(*)(const char *)>("PluginNewInstance")("MemoryBlock"), host::Ownership::Adopt);
  ASSERT_TRUE(block);
  EXPECT_EQ(entry<GetSize>("memoryBlockGetSize")(block.get()), 0);
  EXPECT_NE(entry<GetPtr>("memoryBlockGetPtr")(block.get()), nullptr);
}

TEST_F(MemoryBlockTest, ReadersAnswerNilAndOtherObjectsWithNothing) {
  // A live object of another class: the readers have to check the class before they use the
  // instance data as a block's.
  host::ObjectRef item = host::newFolderItem("/tmp");
  EXPECT_EQ(entry<GetPtr>("memoryBlockGetPtr")(nullptr), nullptr);
  EXPECT_EQ(entry<GetSize>("memoryBlockGetSize")(nullptr), 0);
  EXPECT_EQ(entry<GetPtr>("memoryBlockGetPtr")(item.get()), nullptr);
  EXPECT_EQ(entry<GetSize>("memoryBlockGetSize")(item.get()), 0);
}

// One look-up; what becomes part of the test name, so it must be unique and made of letters,
// digits and underscores.
struct Lookup {
  const char *what;
  const char *className;  // "MemoryBlock", "FolderItem" or "" for nil
  const char *declaration;
  bool found;
};

class MemoryBlockLookups : public MemoryBlockTest, public ::testing::WithParamInterface<Lookup> {};

TEST_P(MemoryBlockLookups, ObjectMethodIsFoundByDeclaration) {
  const Lookup &c = GetParam();
  // Stays nil when className matches neither of the two names, which is how the "nil_object" row
  // passes a null object.
  host::ObjectRef object;
  if (std::string(c.className) == "MemoryBlock") object = host::makeMemoryBlock("abc");
  if (std::string(c.className) == "FolderItem") object = host::newFolderItem("/tmp");
  void *method = entry<LoadMethod>("REALLoadObjectMethod")(object.get(), c.declaration);
  // Compares just whether a method was found; the address is not called here, the constructor test
  // below does that.
  EXPECT_EQ(method != nullptr, c.found);
}

INSTANTIATE_TEST_SUITE_P(Host, MemoryBlockLookups, ::testing::Values(
    Lookup{"block_constructor",        "MemoryBlock", kConstructor,                           true},
    Lookup{"block_constructor_spelt",  "MemoryBlock", "constructor( size AS integer )",       true},
    Lookup{"block_has_no_trueitem",    "MemoryBlock", kTrueItem,                              false},
    Lookup{"block_other_signature",    "MemoryBlock", "Constructor(bytes as Int64)",          false},
    Lookup{"item_trueitem",            "FolderItem",  kTrueItem,                              true},
    Lookup{"item_has_no_constructor",  "FolderItem",  kConstructor,                           false},
    Lookup{"nil_object",               "",            kConstructor,                           false},
    Lookup{"unparsable_declaration",   "MemoryBlock", "Constructor(",                         false},
    Lookup{"null_declaration",         "MemoryBlock", nullptr,                                false}),
    [](const auto &info) { return std::string(info.param.what); });

TEST_F(MemoryBlockTest, ConstructorGivesTheBlockANewZeroFilledBuffer) {
  host::ObjectRef block = host::makeMemoryBlock("xyz");
  // The entry returns an untyped address, so the cast must match the declaration: the object comes
  // first, then the Integer as 32 bits.
  auto construct = reinterpret_cast<Constructor>(entry<LoadMethod>("REALLoadObjectMethod")(block.get(), kConstructor));
  ASSERT_NE(construct, nullptr);
  construct(block.get(), 5);
  // The three bytes "xyz" are gone: the second construction replaces the buffer instead of
  // resizing it and keeping its contents.
  EXPECT_EQ(host::memoryBlockBytes(block.get()), std::string(5, '\0'));
  construct(block.get(), -3);  // refused: the block is left empty
  EXPECT_EQ(entry<GetSize>("memoryBlockGetSize")(block.get()), 0);
}

TEST_F(MemoryBlockTest, HelpersCopyBytesAndTellBlocksApart) {
  // The length 3 is given because a string built from the bare literal would end at the zero byte
  // and hold just "a".
  host::Value block = host::memoryBlockValue(std::string("a\0b", 3));
  EXPECT_TRUE(host::isMemoryBlock(block.objectHandle()));
  EXPECT_EQ(host::memoryBlockBytes(block.objectHandle()), std::string("a\0b", 3));
  host::Value item = host::folderItemValue("/var/tmp");
  EXPECT_FALSE(host::isMemoryBlock(item.objectHandle()));
  EXPECT_FALSE(host::isMemoryBlock(nullptr));
  EXPECT_TRUE(host::isFolderItem(item.objectHandle()));
  EXPECT_EQ(host::folderItemPath(item.objectHandle()), "/var/tmp");
  // Each helper answers an object of the other class with an empty string, so a caller that must
  // tell this from an empty block has to ask isMemoryBlock first.
  EXPECT_EQ(host::folderItemPath(block.objectHandle()), "");
  EXPECT_EQ(host::memoryBlockBytes(item.objectHandle()), "");
}

TEST_F(MemoryBlockTest, BlockMembersReadAsHostProgramsSeeThem) {
  host::Value block = host::memoryBlockValue("keychain");
  EXPECT_EQ(host::getMember(block, "Size").asInteger(), 8);
  // The offset counts from 0: in "keychain" the byte at 3 is the second "c", and five bytes from
  // there give "chain".
  host::Value part = host::callMethod(block, "StringValue", {host::Value::integer(3), host::Value::integer(5)});
  // Retain adds a reference of its own, because part still holds and later releases the one it
  // came with.
  EXPECT_EQ(host::StringRef(part.stringHandle(), host::Ownership::Retain).text(), "chain");
  // Offset 20 lies beyond the 8 bytes of the block; the answer is an empty string, not an error.
  host::Value outside = host::callMethod(block, "StringValue", {host::Value::integer(20), host::Value::integer(2)});
  EXPECT_EQ(host::StringRef(outside.stringHandle(), host::Ownership::Retain).text(), "");
}

}  // namespace
