// Wrapper objects that wrap nothing (made by the host, Handle 0): every method of KeychainZEK
// and KeychainItemZEK makes no Keychain Services call, leaves the object's Lasterror at -1 and
// gives its empty result.

#include "keychain_fixture.h"

namespace kc_test {
namespace {

// A table of members feeds one parameterised test. For each row it makes an object of the named
// class through the host, reads, assigns or calls the member, and then compares the call recorder,
// Lasterror, Handle and the module's LastError with what an object without a reference must show.
// Access picks the branch, and the remaining fields decide which arguments are built. A further
// member is covered by adding a row, as long as the test name made from it stays unique. The item
// class has a second test of its own at the end.
enum class Access { Get, Set, Call };

// valueKind may be null for a Get, or for a Call without an argument. A Set row must have one,
// because value() builds a std::string from it, which a null pointer does not allow.
struct UnboundCase {
  const char *className;
  const char *member;
  Access access;
  bool withName;   // takes an attribute name first
  const char *valueKind;  // what is assigned: "string", "memoryblock", "settings"
};

// gtest finds this printer by the type's namespace, so it has to stay beside UnboundCase; without
// it failures would show the struct as raw bytes.
void PrintTo(const UnboundCase &c, std::ostream *out) { *out << c.className << "." << c.member; }

const UnboundCase kCases[] = {
  {"KeychainZEK",     "IsUnlocked",          Access::Get,  false, nullptr},
  {"KeychainZEK",     "Path",                Access::Get,  false, nullptr},
  {"KeychainZEK",     "Name",                Access::Get,  false, nullptr},
  {"KeychainZEK",     "Status",              Access::Get,  false, nullptr},
  {"KeychainZEK",     "Unlock",              Access::Call, false, "string"},
  {"KeychainZEK",     "Unlock",              Access::Call, false, nullptr},
  {"KeychainZEK",     "Delete",              Access::Call, false, nullptr},
  {"KeychainZEK",     "Lock",                Access::Call, false, nullptr},
  {"KeychainZEK",     "SetDefault",          Access::Call, false, nullptr},
  {"KeychainZEK",     "Settings",            Access::Get,  false, nullptr},
  {"KeychainZEK",     "Settings",            Access::Set,  false, "settings"},
  {"KeychainItemZEK", "Delete",              Access::Call, false, nullptr},
  {"KeychainItemZEK", "Password",            Access::Get,  false, nullptr},
  {"KeychainItemZEK", "Password",            Access::Set,  false, "memoryblock"},
  {"KeychainItemZEK", "AttributeData",       Access::Get,  true,  nullptr},
  {"KeychainItemZEK", "AttributeData",       Access::Set,  true,  "memoryblock"},
  {"KeychainItemZEK", "AttributeText",       Access::Get,  true,  nullptr},
  {"KeychainItemZEK", "AttributeText",       Access::Set,  true,  "string"},
  {"KeychainItemZEK", "Label",               Access::Get,  false, nullptr},
  {"KeychainItemZEK", "Label",               Access::Set,  false, "string"},
  {"KeychainItemZEK", "Description",         Access::Get,  false, nullptr},
  {"KeychainItemZEK", "Description",         Access::Set,  false, "string"},
  {"KeychainItemZEK", "Account",             Access::Get,  false, nullptr},
  {"KeychainItemZEK", "Account",             Access::Set,  false, "string"},
  {"KeychainItemZEK", "Comment",             Access::Get,  false, nullptr},
  {"KeychainItemZEK", "Comment",             Access::Set,  false, "string"},
  {"KeychainItemZEK", "Service",             Access::Get,  false, nullptr},
  {"KeychainItemZEK", "Service",             Access::Set,  false, "string"},
  {"KeychainItemZEK", "ItemClass",           Access::Get,  false, nullptr},
  {"KeychainItemZEK", "Keychain",            Access::Get,  false, nullptr},
  {"KeychainItemZEK", "PersistentReference", Access::Get,  false, nullptr},
};

class UnboundWrapper : public KeychainTest, public ::testing::WithParamInterface<UnboundCase> {
 protected:
  host::Value value(const char *kind) {
    std::string k = kind;
    if (k == "string") return text("value");
    if (k == "memoryblock") return memory("value");
    // Any kind other than the two above ends here, so a misspelled kind yields a settings object
    // and not an error.
    return newInstance("KeychainSettingsZEK");
  }

  // Empty results: nil, false, 0 or the empty string.
  static bool isEmpty(const host::Value &result) {
    switch (result.kind()) {
      case host::Kind::Nil: return true;
      case host::Kind::Boolean: return !result.asBoolean();
      case host::Kind::Integer: return result.asInteger() == 0;
      default: return false;
    }
  }
};

TEST_P(UnboundWrapper, MakesNoCallAndLeavesMinusOne) {
  const UnboundCase &c = GetParam();
  host::Value object = newInstance(c.className);
  ASSERT_FALSE(object.isNil());
  // 12345 is neither 0 nor -1, so the -1 expected at the end must have been written by the member
  // under test.
  setProperty(object, "Lasterror", integer(12345));
  std::vector<host::Value> args;
  if (c.withName) args.push_back(text("labl"));
  // The value to assign is built after this point, so making a KeychainSettingsZEK must not reach
  // Keychain Services either.
  SecTest::ClearRecordedCalls();

  switch (c.access) {
    case Access::Get:
      EXPECT_TRUE(isEmpty(getProperty(object, c.member, args))) << c.member;
      break;
    case Access::Set:
      // The attribute name travels in args and the new value separately; in the Call branch the
      // value is itself an argument and is appended to args.
      setProperty(object, c.member, value(c.valueKind), args);
      break;
    case Access::Call:
      if (c.valueKind != nullptr) args.push_back(value(c.valueKind));
      EXPECT_TRUE(isEmpty(callMethod(object, c.member, args)));
      break;
  }
  EXPECT_EQ(callCount(), 0u) << "no Keychain Services call";
  EXPECT_EQ(objectError(object), -1);
  // The member must not have given the object a reference as a side effect.
  EXPECT_EQ(getProperty(object, "Handle").asInteger(), 0);
  EXPECT_EQ(lastError(), 0) << "the module's LastError is untouched";
}

// gtest demands unique names made of letters, digits and underscores. The access suffix separates
// reading Password from assigning it, and "WithArgument" separates the two Unlock rows:
// KeychainZEK_Unlock_callWithArgument and KeychainZEK_Unlock_call.
INSTANTIATE_TEST_SUITE_P(Members, UnboundWrapper, ::testing::ValuesIn(kCases), [](const auto &info) {
  const UnboundCase &c = info.param;
  std::string name = std::string(c.className) + "_" + c.member + "_" +
                     (c.access == Access::Get ? "get" : c.access == Access::Set ? "set" : "call");
  if (c.access == Access::Call && c.valueKind != nullptr) name += "WithArgument";
  return name;
});

// An unbound item's class is the empty string, unlike the four zero characters of a failed query.
TEST_F(KeychainTest, UnboundItemClassIsEmpty) {
  host::Value item = newInstance("KeychainItemZEK");
  host::Value itemClass = getProperty(item, "ItemClass");
  // Four zero characters would have size 4 and fail here, so this check does tell the two outcomes
  // apart.
  EXPECT_TRUE(itemClass.isNil() || textOf(itemClass).empty());
  EXPECT_EQ(objectError(item), -1);
}

}  // namespace
}  // namespace kc_test
