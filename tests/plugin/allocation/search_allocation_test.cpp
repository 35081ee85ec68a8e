// A search whose attribute list cannot be built whole is not made: whichever allocation of
// the list fails, the search functions give nil with errSecAllocate in "LastError", make no
// call of Keychain Services and free every part of the list they had built.
#include <gtest/gtest.h>

#include <Security/SecurityTestControl.h>

#include <cstddef>
#include <string>
#include <vector>

#include "failing_calloc.h"
#include "host/Array.h"
#include "host/String.h"
#include "support/StaticPluginFixture.h"

namespace {

using host::ArrayKind;

class SearchAllocation : public kc_test::StaticPluginTest {
 protected:
  static host::Value strings(const std::vector<std::string> &elements) {
    std::vector<host::Value> values;
    for (const std::string &element : elements) values.push_back(host::stringValue(element));
    return host::arrayValue(ArrayKind::String, values);
  }
};

TEST_F(SearchAllocation, AListThatCannotBeBuiltWholeMakesNoSearch) {
  // Three keys and two values: the list record (8 bytes), the attribute array (3 × 12), and
  // value buffers of length + 4: "alice" 9, "a much longer value" 23, no value 4.
  const host::Value keys = strings({"acct", "svce", "labl"});
  const host::Value values = strings({"alice", "a much longer value"});
  struct Case {
    const char *part;
    std::size_t bytes;
  };
  const Case cases[] = {
    {"list record",        8},
    {"attribute array",    36},
    {"first value",        9},
    {"second value",       23},
    {"key without value",  4},
  };
  // The search over one keychain (here an unbound one) and the search over a list.
  const host::Value forms[] = {newInstance("KeychainZEK"), host::arrayValue(ArrayKind::Object, {})};
  for (const host::Value &keychains : forms) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.part) + " with " + keychains.describe());
      SecTest::ClearRecordedCalls();
      failing_calloc::Arm(c.bytes);
      host::Value search = call("SearchCreateFromAttributes", {keychains, host::stringValue("genp"), keys, values});
      ASSERT_TRUE(failing_calloc::Disarm()) << "the allocation was made";
      EXPECT_TRUE(search.isNil());
      EXPECT_EQ(get("LastError").asInteger(), errSecAllocate);
      EXPECT_TRUE(SecTest::RecordedCalls("SecKeychainSearchCreateFromAttributes").empty());
      EXPECT_EQ(failing_calloc::Outstanding(), 0u) << "the parts already built are freed";
    }
  }
  host::Value search = call("SearchCreateFromAttributes", {forms[0], host::stringValue("genp"), keys, values});
  EXPECT_FALSE(search.isNil()) << "with memory to spare the same search is made";
  EXPECT_EQ(get("LastError").asInteger(), 0);
}

}  // namespace
