// Host object access of the static build against the stand-in host: object kinds, raised
// exceptions, MemoryBlocks and scratch memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "frame/host_objects.h"
#include "handles.h"
#include "host/Exception.h"
#include "host/FolderItem.h"
#include "host/MemoryBlock.h"
#include "host/Object.h"
#include "support/StaticPluginFixture.h"

namespace {

using plugin_test::Host;
using plugin_test::Real;

class HostObjects : public kc_test::StaticPluginTest {};

TEST_F(HostObjects, ObjectIsAByClassName) {
  host::ObjectRef block = host::makeMemoryBlock("ab");
  host::ObjectRef folder = host::newFolderItem("/tmp");
  struct Case {
    HostObject *object;
    const char *className;
    bool expected;
  };
  // A class name the host does not know and a nil object both answer false rather than fail.
  const Case cases[] = {
    {block.get(),  "MemoryBlock",        true},
    {block.get(),  "FolderItem",         false},
    {folder.get(), "FolderItem",         true},
    {block.get(),  "NoSuchClassAnywhere", false},
    {nullptr,      "MemoryBlock",        false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.className);
    EXPECT_EQ(REALObjectIsA(Real(c.object), c.className), c.expected);
  }
}

TEST_F(HostObjects, KindsAreRecognisedByTheirMethods) {
  host::ObjectRef block = host::makeMemoryBlock("ab");
  host::ObjectRef folder = host::newFolderItem("/tmp");
  // Both checks run on both kinds, so one that accepted every object would be caught.
  EXPECT_TRUE(IsMemoryBlock(Real(block.get())));
  EXPECT_FALSE(IsFolderItem(Real(block.get())));
  EXPECT_TRUE(IsFolderItem(Real(folder.get())));
  EXPECT_FALSE(IsMemoryBlock(Real(folder.get())));
  EXPECT_FALSE(IsMemoryBlock(nullptr));
  EXPECT_FALSE(IsFolderItem(nullptr));
}

TEST_F(HostObjects, RaiseExceptionRaisesTheClassWithItsMessage) {
  struct Case {
    const char *className;
    const char *message;
    const char *raisedClass;
    std::optional<std::string> raisedMessage;
  };
  // An unknown class falls back to RuntimeException but keeps its message. A null message and an
  // empty one both leave the exception without any message.
  const Case cases[] = {
    {"NilObjectException",   "query is nil", "NilObjectException",   "query is nil"},
    {"NoSuchExceptionClass", "list is nil",  "RuntimeException",     "list is nil"},
    {"OutOfMemoryException", nullptr,        "OutOfMemoryException", std::nullopt},
    {"RuntimeException",     "",             "RuntimeException",     std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.className);
    RaiseException(c.className, c.message);
    // Takes the exception away from the host, so each case sees only the one it raised.
    std::optional<host::RaisedException> raised = host::takeRaisedException();
    ASSERT_TRUE(raised.has_value());
    EXPECT_EQ(raised->className, c.raisedClass);
    EXPECT_EQ(raised->message, c.raisedMessage);
  }
}

TEST_F(HostObjects, BuildMemoryblockWithNothingToCopyGivesNilWithoutRaising) {
  const char bytes[] = "abc";
  struct Case {
    const void *bytes;
    std::int32_t length;
  };
  // A null source counts as nothing to copy even with a positive length. The smallest int32 is
  // included because it has no positive counterpart: negating it or treating it as unsigned would
  // go wrong.
  const Case cases[] = {{nullptr, 3}, {bytes, 0}, {bytes, -1}, {bytes, std::numeric_limits<std::int32_t>::min()}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(REALBuildMemoryblock(c.bytes, c.length), nullptr);
    EXPECT_FALSE(host::exceptionPending());
  }
}

TEST_F(HostObjects, BuildMemoryblockCopiesTheBytesIncludingZeros) {
  // There is no terminator, so only the length passed tells where the data ends; a copy that
  // treated it as text would stop after 'a'.
  const char bytes[] = {'a', 0, 'b', '\xff'};
  REALmemoryBlock block = REALBuildMemoryblock(bytes, 4);
  ASSERT_NE(block, nullptr);
  host::ObjectRef owner(Host(block), host::Ownership::Adopt);
  // The expected string is built with an explicit length, since building it from the pointer alone
  // would stop at the zero byte.
  EXPECT_EQ(host::memoryBlockBytes(owner.get()), std::string(bytes, 4));
  // A count of one means that the caller's reference is the only one, so releasing it frees the
  // block.
  EXPECT_EQ(host::referenceCount(owner.get()), 1);
}

TEST_F(HostObjects, BuildMemoryblockMakesTheLargestBlock) {
  // This is 2^27 - 1, one byte less than 128 MiB; the next test starts at 2^27, the first length
  // refused.
  const std::int32_t largest = 134217727;
  std::vector<char> bytes(static_cast<std::size_t>(largest), '\x5a');
  REALmemoryBlock block = REALBuildMemoryblock(bytes.data(), largest);
  ASSERT_NE(block, nullptr);
  host::ObjectRef owner(Host(block), host::Ownership::Adopt);
  // A view into the block itself, which spares a second copy of this size but is valid only while
  // owner lives.
  std::string_view stored = host::memoryBlockBytes(owner.get());
  EXPECT_EQ(stored.size(), static_cast<std::size_t>(largest));
  // The last byte shows that the copy reached the end and not merely that the size was set.
  EXPECT_EQ(stored.back(), '\x5a');
  EXPECT_FALSE(host::exceptionPending());
}

TEST_F(HostObjects, BuildMemoryblockAboveTheLimitRaisesOutOfMemory) {
  const char byte = 0;   // never read: the length is refused first
  for (std::int32_t length : {134217728, std::numeric_limits<std::int32_t>::max()}) {
    SCOPED_TRACE(length);
    EXPECT_EQ(REALBuildMemoryblock(&byte, length), nullptr);
    std::optional<host::RaisedException> raised = host::takeRaisedException();
    ASSERT_TRUE(raised.has_value());
    EXPECT_EQ(raised->className, "OutOfMemoryException");
    EXPECT_EQ(raised->message,
              "Failed to allocate a memoryblock with " + std::to_string(length) + " bytes in size.");
  }
}

class HostWithSmallMemory : public kc_test::StaticPluginTest {
 protected:
  host::HostConfig hostConfig() const override {
    host::HostConfig config;
    // Far below the plug-in's own limit, so a refusal at 65 bytes can come only from the host.
    config.allocationLimit = 64;
    return config;
  }
};

TEST_F(HostWithSmallMemory, BlockTheHostCannotMakeRaisesOutOfMemory) {
  const std::string bytes(65, 'x');
  EXPECT_EQ(REALBuildMemoryblock(bytes.data(), 65), nullptr);
  std::optional<host::RaisedException> raised = host::takeRaisedException();
  ASSERT_TRUE(raised.has_value());
  EXPECT_EQ(raised->className, "OutOfMemoryException");
  EXPECT_EQ(raised->message, "Failed to allocate a memoryblock with 65 bytes in size.");

  // Exactly the limit still works, and the failure before it does not keep later blocks from being
  // made.
  REALmemoryBlock fits = REALBuildMemoryblock(bytes.data(), 64);
  ASSERT_NE(fits, nullptr);
  // Drops the reference that came with the block, as no ObjectRef has adopted it.
  REALUnlockObject(fits);
}

TEST(ScratchMemory, RefusesSizesOutsideOneToInt32Max) {
  // 0x80000000 is one more than the largest int32. Cut to 32 bits it would turn negative, and the
  // smallest int64 would become 0, so the check has to look at the full 64-bit value.
  for (std::int64_t size : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{0x80000000LL},
                            std::numeric_limits<std::int64_t>::min()}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(AllocateClearMemory(size), nullptr);
  }
}

TEST(ScratchMemory, GivesZeroFilledBuffersAndClearsThem) {
  for (std::int64_t size : {1, 16, 4096}) {
    SCOPED_TRACE(size);
    auto *buffer = static_cast<unsigned char *>(AllocateClearMemory(size));
    ASSERT_NE(buffer, nullptr);
    for (std::int64_t i = 0; i < size; ++i) ASSERT_EQ(buffer[i], 0);
    // Marks the last byte because a clear that stopped one short would miss just that one; for
    // size 1 it is also the first.
    buffer[size - 1] = 0xAB;
    ClearMemory(buffer, size);
    EXPECT_EQ(buffer[size - 1], 0);
    FreeMemoryNow(buffer);
  }
}

}  // namespace
