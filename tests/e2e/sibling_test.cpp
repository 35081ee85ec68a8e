// The sibling plug-in loaded beside the keychain plug-in: its wrapper classes carry the
// instance data the keychain plug-in reads, and give up what they hold when destroyed (the
// fixture's leak check sees every Core Foundation and Core Graphics object).
#include <gtest/gtest.h>

#include "host/String.h"
#include "support/PluginFixture.h"

namespace {

using host::Value;

class SiblingTest : public kc_test::SiblingPluginTest {
 protected:
  Value make(const char *declaration, const std::vector<Value> &args = {}) {
    return plugin().callDeclaration("SiblingZEK", declaration, args);
  }
};

TEST_F(SiblingTest, WrappersHoldTheirReferenceAndFamilyMembersTheirTagFromTheStart) {
  struct Case {
    const char *declaration;
    std::vector<Value> args;
    bool family;
  };
  const Case cases[] = {
      {"NewColor(red as Double, green as Double, blue as Double, alpha as Double) as CGColorZEK",
       {Value::real(1), Value::real(0.5), Value::real(0), Value::real(1)}, false},
      {"NewColorSpace() as CGColorSpaceZEK", {}, false},
      {"NewDataConsumer() as CGDataConsumerZEK", {}, false},
      {"NewUUID() as CFUUIDZEK", {}, true},
      {"NewTimeZone(hours as Double) as CFTimeZoneZEK", {Value::real(2)}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.declaration);
    Value made = make(c.declaration, c.args);
    ASSERT_FALSE(made.isNil());
    EXPECT_NE(getProperty(made, "Handle").asInteger(), 0);
    if (c.family) {
      EXPECT_EQ(static_cast<std::uint32_t>(getProperty(made, "Tag").asInteger()), 0x52424346u);
    }
  }
  Value empty = make("NewEmpty(className as String) as Object", {host::stringValue("CFObjectZEK")});
  EXPECT_EQ(getProperty(empty, "Handle").asInteger(), 0);
  EXPECT_EQ(static_cast<std::uint32_t>(getProperty(empty, "Tag").asInteger()), 0x52424346u);
}

TEST_F(SiblingTest, GeometryKeepsItsDoubles) {
  Value rect = make("NewRect(x as Double, y as Double, width as Double, height as Double) as CGRectZEK",
                    {Value::real(1.25), Value::real(2), Value::real(3), Value::real(4)});
  EXPECT_EQ(getProperty(rect, "X").asDouble(), 1.25);
  EXPECT_EQ(getProperty(rect, "Height").asDouble(), 4.0);
}

}  // namespace
