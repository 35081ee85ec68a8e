// A text argument the plug-in cannot have must not pass for the empty string: the function
// makes no Keychain Services call, stores nothing and reports why in its Lasterror (the
// module's for the password functions, the object's for instance methods): -50 for text that
// cannot be converted (bytes that are not valid in their encoding, a four-character code
// outside MacRoman) and for a MemoryBlock of unknown size, -108 for text the host lost.

#include <CoreFoundation/CFTestControl.h>

#include "keychain_fixture.h"

namespace kc_test {
namespace {

constexpr std::int32_t kUnconvertible = -50;
constexpr std::int32_t kLost = -108;

// A string tagged UTF-8 whose bytes are not UTF-8.
host::Value unreadableText() { return host::stringValue("ab\xFF\xFE", host::kEncodingUTF8); }

class UnreadableArguments : public KeychainTest {
 protected:
  void SetUp() override {
    KeychainTest::SetUp();
    keychain_ = keychainObject(createKeychain("Library/Keychains/unreadable.keychain"));
    SecTest::ClearRecordedCalls();
  }
  void releaseValues() override {
    keychain_ = {};
    item_ = {};
  }

  // A stored generic password item to change, labelled "label".
  host::Value storedItem() {
    item_ = call("AddGenericPassword", {keychain_, text("svc"), text("acct"), text("pw")});
    EXPECT_EQ(lastError(), 0);
    setProperty(item_, "Label", text("label"));
    SecTest::ClearRecordedCalls();
    return item_;
  }

  host::Value keychain_;
  host::Value item_;
};

// The password functions with good arguments; `texts` lists the positions of their text
// arguments, each of which in turn is made unreadable.
struct PasswordCall {
  const char *name;
  const char *member;
  std::vector<std::size_t> texts;
  enum Last { None, Byref, StringPassword, MemoryPassword } last;
  bool internet;
};
void PrintTo(const PasswordCall &c, std::ostream *out) { *out << c.name; }

const PasswordCall kPasswordCalls[] = {
  {"FindGenericPassword",       "FindGenericPassword",  {1, 2},                PasswordCall::Byref,          false},
  {"FindGenericItem",           "FindGenericItem",      {1, 2},                PasswordCall::None,           false},
  {"AddGenericPasswordString",  "AddGenericPassword",   {1, 2, 3},             PasswordCall::StringPassword, false},
  {"AddGenericPasswordMemory",  "AddGenericPassword",   {1, 2},                PasswordCall::MemoryPassword, false},
  {"FindInternetPassword",      "FindInternetPassword", {1, 2, 3, 4, 6, 7},    PasswordCall::Byref,          true},
  {"FindInternetItem",          "FindInternetItem",     {1, 2, 3, 4, 6, 7},    PasswordCall::None,           true},
  {"AddInternetPasswordString", "AddInternetPassword",  {1, 2, 3, 4, 6, 7, 8}, PasswordCall::StringPassword, true},
  {"AddInternetPasswordMemory", "AddInternetPassword",  {1, 2, 3, 4, 6, 7},    PasswordCall::MemoryPassword, true},
};

class UnreadablePasswordArgument : public UnreadableArguments,
                                   public ::testing::WithParamInterface<PasswordCall> {
 protected:
  std::vector<host::Value> goodArguments(host::Value &variable) {
    const PasswordCall &c = GetParam();
    std::vector<host::Value> args = {keychain_};
    if (c.internet) {
      for (host::Value v : {text("example.com"), text("realm"), text("alice"), text("/path"), integer(443),
                            text("htps"), text("dflt")})
        args.push_back(v);
    } else {
      args.push_back(text("mail"));
      args.push_back(text("alice"));
    }
    if (c.last == PasswordCall::Byref) args.push_back(host::Value::reference(variable));
    if (c.last == PasswordCall::StringPassword) args.push_back(text("s3cret"));
    if (c.last == PasswordCall::MemoryPassword) args.push_back(memory("s3cret"));
    return args;
  }
};

TEST_P(UnreadablePasswordArgument, MakesNoCallAndReportsMinus50) {
  for (std::size_t position : GetParam().texts) {
    SCOPED_TRACE("argument " + std::to_string(position));
    host::Value variable = memory("before");
    std::vector<host::Value> args = goodArguments(variable);
    args[position] = unreadableText();
    SecTest::ClearRecordedCalls();

    EXPECT_TRUE(call(GetParam().member, args).isNil());
    EXPECT_EQ(lastError(), kUnconvertible);
    EXPECT_EQ(callCount(), 0u) << "no Keychain Services call";
    if (GetParam().last == PasswordCall::Byref) {
      EXPECT_TRUE(variable.isNil()) << "the variable is cleared";
    }
  }
  // Nothing was stored: the same call with readable arguments finds nothing or adds anew.
  host::Value variable;
  std::vector<host::Value> args = goodArguments(variable);
  host::Value result = call(GetParam().member, args);
  const bool add = GetParam().last == PasswordCall::StringPassword || GetParam().last == PasswordCall::MemoryPassword;
  EXPECT_EQ(lastError(), add ? 0 : -25300);
  EXPECT_EQ(result.isNil(), !add);
}

INSTANTIATE_TEST_SUITE_P(Functions, UnreadablePasswordArgument, ::testing::ValuesIn(kPasswordCalls),
                         [](const auto &info) { return std::string(info.param.name); });

// The keychain's own form of the functions reports in the module's LastError, as always.
TEST_F(UnreadableArguments, KeychainFormOfAnAddReportsInTheModule) {
  host::Value item = callMethod(keychain_, "AddGenericPassword", {unreadableText(), text("alice"), text("pw")});
  EXPECT_TRUE(item.isNil());
  EXPECT_EQ(lastError(), kUnconvertible);
  EXPECT_EQ(objectError(keychain_), 0);
  EXPECT_EQ(callCount(), 0u);
}

TEST_F(UnreadableArguments, UnlockWithAnUnreadablePasswordIsNotTried) {
  callMethod(keychain_, "Unlock", {unreadableText()});
  EXPECT_EQ(objectError(keychain_), kUnconvertible);
  EXPECT_EQ(callCount(), 0u);
  EXPECT_EQ(lastError(), 0) << "the module's LastError is untouched";
}

// Item members that take text: the attribute name or the value unreadable.
struct ItemCase {
  const char *member;
  bool get;           // read the member (else assign)
  bool nameArgument;  // takes an attribute name
  bool badName;       // the name is the unreadable text (else the assigned value)
};
void PrintTo(const ItemCase &c, std::ostream *out) { *out << c.member; }

const ItemCase kItemCases[] = {
  {"AttributeText", true,  true,  true},
  {"AttributeData", true,  true,  true},
  {"AttributeText", false, true,  true},
  {"AttributeData", false, true,  true},
  {"AttributeText", false, true,  false},
  {"Label",         false, false, false},
  {"Comment",       false, false, false},
};

class UnreadableItemArgument : public UnreadableArguments, public ::testing::WithParamInterface<ItemCase> {};

TEST_P(UnreadableItemArgument, LeavesTheItemAsItWasAndReportsMinus50) {
  const ItemCase &c = GetParam();
  host::Value item = storedItem();
  std::vector<host::Value> args;
  if (c.nameArgument) args.push_back(c.badName ? unreadableText() : text("labl"));
  if (c.get) {
    EXPECT_TRUE(getProperty(item, c.member, args).isNil());
  } else {
    host::Value value = c.badName ? (std::string(c.member) == "AttributeData" ? memory("new") : text("new"))
                                  : unreadableText();
    setProperty(item, c.member, value, args);
  }
  EXPECT_EQ(objectError(item), kUnconvertible);
  EXPECT_EQ(callCount(), 0u);
  EXPECT_EQ(textOf(getProperty(item, "Label")), "label");
  EXPECT_TRUE(getProperty(item, "Comment").isNil());
}

INSTANTIATE_TEST_SUITE_P(Members, UnreadableItemArgument, ::testing::ValuesIn(kItemCases), [](const auto &info) {
  const ItemCase &c = info.param;
  return std::string(c.member) + (c.get ? "_get" : "_set") + (c.badName ? "_name" : "_value");
});

// A host that cannot tell a MemoryBlock's size: a MemoryBlock password cannot be read, and
// must not be stored as an empty one.
class UnreadableMemoryBlocks : public UnreadableArguments {
 protected:
  host::HostConfig hostConfig() const override {
    host::HostConfig config = UnreadableArguments::hostConfig();
    config.withheld.insert("memoryBlockGetSize");
    return config;
  }
};

TEST_F(UnreadableMemoryBlocks, PasswordsAreNeitherAddedNorChanged) {
  EXPECT_TRUE(call("AddGenericPassword", {keychain_, text("mail"), text("alice"), memory("s3cret")}).isNil());
  EXPECT_EQ(lastError(), kLost);
  EXPECT_EQ(callCount(), 0u);

  host::Value item = storedItem();
  setProperty(item, "Password", memory("n3w"));
  EXPECT_EQ(objectError(item), kLost);
  EXPECT_EQ(callCount(), 0u);
}

// A MemoryBlock whose size the host reports as unknown (-1, a block made from a Ptr) has no
// bytes to pass on: as a password or an attribute's data it is refused with -50, not sent
// with a length of -1.
TEST_F(UnreadableArguments, AMemoryBlockOfUnknownSizeIsRefused) {
  const host::Value unknown = host::memoryBlockOfUnknownSizeValue("s3cret");
  EXPECT_TRUE(call("AddGenericPassword", {keychain_, text("mail"), text("alice"), unknown}).isNil());
  EXPECT_EQ(lastError(), kUnconvertible);
  EXPECT_EQ(callCount(), 0u);

  host::Value item = storedItem();
  setProperty(item, "Password", unknown);
  EXPECT_EQ(objectError(item), kUnconvertible);
  setProperty(item, "AttributeData", unknown, {text("gena")});
  EXPECT_EQ(objectError(item), kUnconvertible);
  EXPECT_EQ(callCount(), 0u);
  EXPECT_EQ(bytesOf(getProperty(item, "Password")), "pw");
}

// A four-character code is MacRoman: a name with a character MacRoman lacks names no
// attribute, and is refused rather than read as an empty (blank) code.
TEST_F(UnreadableArguments, AFourCharacterCodeOutsideMacRomanIsRefused) {
  host::Value item = storedItem();
  const host::Value han = host::stringValue("\xE4\xB8\xAD", host::kEncodingUTF8);
  EXPECT_TRUE(getProperty(item, "AttributeText", {han}).isNil());
  EXPECT_EQ(objectError(item), kUnconvertible);
  setProperty(item, "AttributeText", text("new"), {han});
  EXPECT_EQ(objectError(item), kUnconvertible);
  EXPECT_EQ(callCount(), 0u);
}

// A character after the fourth of a four-character code is ignored, even one MacRoman lacks:
// "acct" followed by a Han character names the account attribute.
TEST_F(UnreadableArguments, CharactersAfterTheFourthOfACodeAreIgnored) {
  host::Value item = storedItem();
  const host::Value name = host::stringValue("acct\xE4\xB8\xAD", host::kEncodingUTF8);
  EXPECT_EQ(textOf(getProperty(item, "AttributeText", {name})), "acct");
  EXPECT_EQ(objectError(item), 0);
  setProperty(item, "AttributeText", text("bob"), {name});
  EXPECT_EQ(objectError(item), 0);
  EXPECT_EQ(textOf(getProperty(item, "Account")), "bob");
}

// Text in an encoding the host cannot convert is read through the platform, which knows more
// encodings: a Windows Latin 1 service is stored as its text, found again in UTF-8. An encoding
// no platform knows names no text: -50 and no call, not a loss of memory.
TEST_F(UnreadableArguments, TextInAnEncodingTheHostLacksIsReadThroughThePlatform) {
  const host::Value latin = host::stringValue("caf\xE9", 0x0500);
  EXPECT_FALSE(call("AddGenericPassword", {keychain_, latin, text("alice"), text("pw")}).isNil());
  EXPECT_EQ(lastError(), 0);
  host::Value variable;
  host::Value found = call("FindGenericPassword", {keychain_, text("caf\xC3\xA9"), text("alice"), host::Value::reference(variable)});
  ASSERT_FALSE(found.isNil());
  EXPECT_EQ(bytesOf(variable), "pw");
  EXPECT_EQ(textOf(getProperty(found, "Service")), "caf\xC3\xA9");

  SecTest::ClearRecordedCalls();
  const host::Value unknown = host::stringValue("cafe", 0x7FFF0000);
  EXPECT_TRUE(call("AddGenericPassword", {keychain_, unknown, text("alice"), text("pw")}).isNil());
  EXPECT_EQ(lastError(), kUnconvertible);
  EXPECT_EQ(callCount(), 0u);
}

// A host that cannot give a string's text at all (here: a host older than the string-data
// service, without its conversion entry) has its texts read through the platform; when memory
// runs short for that too, the text is lost: -108 and no call.
class HostWithoutConversion : public UnreadableArguments {
 protected:
  host::HostConfig hostConfig() const override {
    host::HostConfig config = UnreadableArguments::hostConfig();
    config.version = 2011.0;
    config.withheld.insert("REALConvertString");
    return config;
  }
};

TEST_F(HostWithoutConversion, ReadsTextsThroughThePlatform) {
  EXPECT_FALSE(call("AddGenericPassword", {keychain_, text("mail"), text("alice"), text("pw")}).isNil());
  EXPECT_EQ(lastError(), 0);
  host::Value variable;
  EXPECT_FALSE(call("FindGenericPassword", {keychain_, text("mail"), text("alice"), host::Value::reference(variable)}).isNil());
  EXPECT_EQ(bytesOf(variable), "pw");
}

TEST_F(HostWithoutConversion, LosesTextsWhenMemoryRunsShortForThePlatformToo) {
  host::Value variable;
  SecTest::ClearRecordedCalls();
  CFTestFailAllocations(CFStringGetTypeID(), 0, 1000);
  host::Value found = call("FindGenericPassword", {keychain_, text("mail"), text("alice"), host::Value::reference(variable)});
  CFTestResetFailures();
  EXPECT_TRUE(found.isNil());
  EXPECT_EQ(lastError(), kLost);
  EXPECT_EQ(callCount(), 0u);
}

}  // namespace
}  // namespace kc_test
