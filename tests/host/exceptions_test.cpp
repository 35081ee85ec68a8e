// Host exceptions: the three classes with their "Message" property, raising through
// "RuntimeRaiseException" the way a plug-in does (make, set the message, raise, unlock), and
// what tests read back afterwards.

#include <gtest/gtest.h>

#include <string>

#include "host/Entries.h"
#include "host/Exception.h"
#include "host/Object.h"
#include "host/String.h"
#include "host_entry.h"
#include "support/PluginFixture.h"

namespace {

using host_test::entry;

using NewInstance = HostObject *(*)(const char *);
using SetString = bool (*)(HostObject *, const char *, HostString *);
using Raise = void (*)(HostObject *);
using ObjectType = const void *(*)(const char *);
using Isa = bool (*)(HostObject *, const void *);

// A class may be absent from the map, and that counts as no live objects.
long liveOf(const std::string &className) {
  auto live = host::liveObjectsByClass();
  auto found = live.find(className);
  return found == live.end() ? 0 : found->second;
}

class ExceptionsTest : public kc_test::HostTest {
 protected:
  // Raises as the plug-in does; nothing of the caller's is kept.
  void raise(const char *className, const char *message) {
    // A failed ASSERT here returns from this helper only; the calling test carries on and then
    // fails its own checks.
    HostObject *exception = entry<NewInstance>("PluginNewInstance")(className);
    ASSERT_NE(exception, nullptr) << className;
    // Without a message text stays empty and a null string is set as the property. Otherwise this
    // reference to the string is given up when the helper returns, so the exception has to hold
    // its own.
    host::StringRef text;
    if (message != nullptr) text = host::StringRef::make(message, host::kEncodingASCII);
    ASSERT_TRUE(entry<SetString>("REALSetPropValueString")(exception, "Message", text.get()));
    entry<Raise>("RuntimeRaiseException")(exception);
    // This gives up the reference that came with the new instance. It has to follow the raise, by
    // which time the host holds its own reference and keeps the object alive.
    entry<void (*)(HostObject *)>("REALUnlockObject")(exception);
  }
};

struct Raised {
  const char *className;
  const char *message;  // null: none
};

// The parameter comes through WithParamInterface because ExceptionsTest already brings in
// testing::Test; TestWithParam would add it a second time.
class ExceptionsRaised : public ExceptionsTest, public ::testing::WithParamInterface<Raised> {};

TEST_P(ExceptionsRaised, AreHandedOverWithTheirClassAndMessage) {
  const Raised &c = GetParam();
  raise(c.className, c.message);
  EXPECT_TRUE(host::exceptionPending());
  EXPECT_EQ(liveOf(c.className), 1);  // the host keeps the exception until it is taken
  std::optional<host::RaisedException> raised = host::takeRaisedException();
  ASSERT_TRUE(raised.has_value());
  EXPECT_EQ(raised->className, c.className);
  if (c.message != nullptr) EXPECT_EQ(raised->message, c.message);
  else EXPECT_EQ(raised->message, std::nullopt);
  EXPECT_FALSE(host::exceptionPending());
  // The object is gone although raised is still in scope, so the record carries the class name and
  // message without keeping the exception alive.
  EXPECT_EQ(liveOf(c.className), 0);
  // Taking is a one-time step: a second take finds nothing.
  EXPECT_EQ(host::takeRaisedException(), std::nullopt);
}

// NilObjectException appears twice, with a message and without, so that a missing message is told
// apart from a text.
INSTANTIATE_TEST_SUITE_P(Host, ExceptionsRaised, ::testing::Values(
    Raised{"RuntimeException",     "something failed"},
    Raised{"NilObjectException",   "query is nil"},
    Raised{"OutOfMemoryException", "Failed to allocate a memoryblock with 134217728 bytes in size."},
    Raised{"NilObjectException",   nullptr}));

TEST_F(ExceptionsTest, SubclassesAreRuntimeExceptions) {
  auto objectType = entry<ObjectType>("pluginObjectType");
  auto isa = entry<Isa>("RuntimeObjectIsa");
  const void *runtime = objectType("RuntimeException");
  ASSERT_NE(runtime, nullptr);
  for (const char *name : {"RuntimeException", "NilObjectException", "OutOfMemoryException", "OutOfBoundsException",
                           "TypeMismatchException", "IllegalCastException", "UnsupportedOperationException",
                           "InvalidArgumentException", "DivisionByZeroException"}) {
    host::ObjectRef exception = host::newException(name);
    ASSERT_TRUE(exception) << name;
    EXPECT_TRUE(isa(exception.get(), runtime)) << name;
    EXPECT_TRUE(isa(exception.get(), objectType(name))) << name;
  }
  host::ObjectRef runtimeOnly = host::newException("RuntimeException");
  EXPECT_FALSE(isa(runtimeOnly.get(), objectType("NilObjectException")));
  EXPECT_FALSE(host::newException("NoSuchException"));
}

// There is room for one pending exception. The second raise must release the first at once, which
// is why its live count is checked before anything is taken.
TEST_F(ExceptionsTest, ALaterRaiseReplacesTheFirst) {
  raise("NilObjectException", "first");
  raise("OutOfMemoryException", "second");
  EXPECT_EQ(liveOf("NilObjectException"), 0);
  std::optional<host::RaisedException> raised = host::takeRaisedException();
  ASSERT_TRUE(raised.has_value());
  EXPECT_EQ(raised->className, "OutOfMemoryException");
  EXPECT_EQ(raised->message, "second");
}

TEST_F(ExceptionsTest, RaisingNilRecordsNothing) {
  entry<Raise>("RuntimeRaiseException")(nullptr);
  EXPECT_FALSE(host::exceptionPending());
}

// The string starts with the one reference held by message. Setting the property adds the
// exception's own, making 2, and destroying the exception brings it back to 1.
TEST_F(ExceptionsTest, MessageStringIsHeldByTheExceptionAlone) {
  host::StringRef message = host::StringRef::make("held", host::kEncodingASCII);
  host::ObjectRef exception = host::newException("RuntimeException");
  ASSERT_TRUE(entry<SetString>("REALSetPropValueString")(exception.get(), "Message", message.get()));
  EXPECT_EQ(host::stringReferenceCount(message.get()), 2);
  exception.reset();  // the destructor gives up the message
  EXPECT_EQ(host::stringReferenceCount(message.get()), 1);
}

TEST_F(ExceptionsTest, DescribeReadsAnyExceptionValue) {
  // release hands the reference over from the ObjectRef and Adopt takes it into the Value, so it
  // is neither counted twice nor dropped.
  host::Value exception = host::Value::object(host::newException("NilObjectException", "list is nil").release(),
                                              host::Ownership::Adopt);
  // Nothing has been raised here: the description is read from the object itself. A nil value or
  // an integer gives no description instead of failing.
  std::optional<host::RaisedException> described = host::describeException(exception);
  ASSERT_TRUE(described.has_value());
  EXPECT_EQ(described->className, "NilObjectException");
  EXPECT_EQ(described->message, "list is nil");
  EXPECT_EQ(host::describeException(host::Value()), std::nullopt);
  EXPECT_EQ(host::describeException(host::Value::integer(1)), std::nullopt);
}

}  // namespace
