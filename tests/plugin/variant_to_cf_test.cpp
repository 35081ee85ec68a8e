// Host values into Core Foundation values, through the static build against the stand-in host.
#include <gtest/gtest.h>

#include <CoreFoundation/CoreFoundation.h>

#include <string>

#include "bridge/variant_to_cf.h"
#include "handles.h"
#include "host/MemoryBlock.h"
#include "host/Object.h"
#include "support/StaticPluginFixture.h"

namespace {

using plugin_test::Real;

std::string BytesOf(CFDataRef data) {
  return std::string(reinterpret_cast<const char *>(CFDataGetBytePtr(data)), static_cast<std::size_t>(CFDataGetLength(data)));
}

class VariantToCFTest : public kc_test::StaticPluginTest {};

TEST_F(VariantToCFTest, MemoryBlocksBecomeDataOfTheWholeBlock) {
  const std::string cases[] = {std::string("k\0\xFFz", 4), std::string()};
  for (const std::string &bytes : cases) {
    host::ObjectRef block = host::makeMemoryBlock(bytes);
    CFDataRef data = RBMemory2CFData(static_cast<REALmemoryBlock>(Real(block.get())));
    ASSERT_NE(data, nullptr) << bytes.size() << " bytes";
    EXPECT_EQ(BytesOf(data), bytes);
    CFRelease(data);
  }
  EXPECT_EQ(RBMemory2CFData(nullptr), nullptr);
}

}  // namespace
