// A text argument lost because memory ran out is told from one that cannot be converted: the
// host's conversion fails alike for both, and so does the platform's reading the plug-in tries
// next while memory is short; the plug-in tells them apart from the string's own bytes without
// needing memory itself. Lost: -108; unconvertible: -50; no call either way.
#include <gtest/gtest.h>

#include <CoreFoundation/CFTestControl.h>
#include <CoreFoundation/CoreFoundation.h>
#include <Security/SecurityTestControl.h>

#include <cstdint>
#include <vector>

#include "failing_calloc.h"
#include "host/String.h"
#include "support/StaticPluginFixture.h"

namespace {

// A host older than the string-data service, whose conversions make a new string record
// (one calloc of the record with its text) that the test can make fail.
class TextAllocation : public kc_test::StaticPluginTest {
 protected:
  host::HostConfig hostConfig() const override {
    host::HostConfig config;
    config.version = 2011.0;
    return config;
  }

  // FindGenericItem with the service, with one string record and Core Foundation's strings
  // failing when armed; gives LastError, expecting no item and no call.
  std::int32_t findWithService(const host::Value &service, bool armed) {
    const std::size_t converted = host::stringBytes(service.stringHandle()).size();  // kept as UTF-8
    SecTest::SetCallRecording(true);
    SecTest::ClearRecordedCalls();
    const std::vector<host::Value> args = {newInstance("KeychainZEK"), service, host::stringValue("alice")};
    if (armed) {
      failing_calloc::Arm(host::stringBlockSize(converted));
      CFTestFailAllocations(CFStringGetTypeID(), 0, 1000);
    }
    host::Value item = call("FindGenericItem", args);
    if (armed) {
      CFTestResetFailures();
      EXPECT_TRUE(failing_calloc::Disarm()) << "the conversion's string record was asked for";
    }
    EXPECT_TRUE(item.isNil());
    EXPECT_TRUE(SecTest::RecordedCalls("SecKeychainFindGenericPassword").empty());
    return get("LastError").asInteger();
  }
};

TEST_F(TextAllocation, ATextLostToMemoryIsMinus108AndOneThatCannotConvertMinus50) {
  EXPECT_EQ(findWithService(host::stringValue("caf\xC3\xA9", host::kEncodingUTF8), true), errSecAllocate);
  EXPECT_EQ(findWithService(host::stringValue("caf\xFF", host::kEncodingUTF8), false), errSecParam);
}

}  // namespace
