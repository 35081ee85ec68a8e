// The module's dictionary item functions through the loaded plug-in, against real keychain
// files: queries built from the constant accessors as a host program builds them, the return
// keys each method forces or removes, the keychain AddItem adds, the matches the query's limit
// selects, the results as Variants, Dictionaries, items and bytes, and every nil argument.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <CoreFoundation/CFTestControl.h>

#include "host/Exception.h"
#include "item_queries_fixture.h"

namespace kc_test {
namespace {

class ItemQueries : public ItemQueryTest {};

// ---- adding and reading back

TEST_F(ItemQueries, AddedItemReadsBackThroughEveryForm) {
  EXPECT_TRUE(call("AddItem", {nil("KeychainZEK"),
                               query({{"kSecClass", constant("kSecClassGenericPassword")},
                                      {"kSecAttrService", text("svc")},
                                      {"kSecAttrAccount", text("acct")},
                                      {"kSecAttrLabel", text("the label")},
                                      {"kSecValueData", memory("pw")}})})
                  .asBoolean());
  EXPECT_EQ(lastError(), 0);

  host::Value password;
  EXPECT_TRUE(call("GetPassword", {genericQuery("svc"), host::Value::reference(password)}).asBoolean());
  EXPECT_EQ(bytesOf(password), "pw");

  host::Value attributes = copyMatching(genericQuery("svc", {{"kSecReturnAttributes", boolean(true)}}));
  EXPECT_EQ(valueOf(attributes, "kSecAttrAccount"), "String acct");
  EXPECT_EQ(valueOf(attributes, "kSecAttrLabel"), "String the label");
}

TEST_F(ItemQueries, GetPasswordKeepsAReturnDataOfFalse) {
  addGeneric("svc", "acct", "pw");
  host::Value password = memory("stale");
  // With its own false and no other return key the query asks for the item reference, which
  // is no data: the call succeeds and the variable stays nil.
  EXPECT_TRUE(call("GetPassword", {genericQuery("svc", {{"kSecReturnData", boolean(false)}}),
                                   host::Value::reference(password)})
                  .asBoolean());
  EXPECT_EQ(lastError(), 0);
  EXPECT_TRUE(password.isNil());
}

TEST_F(ItemQueries, ArrayMethodsAndGetPasswordRemoveTheOtherReturnKeys) {
  addGeneric("svc", "a1", "pw1");
  addGeneric("svc", "a2", "pw2");
  const std::vector<std::pair<const char *, host::Value>> everything = {
    {"kSecReturnData", boolean(true)}, {"kSecReturnAttributes", boolean(true)},
    {"kSecReturnRef", boolean(true)},  {"kSecReturnPersistentRef", boolean(true)}};

  host::Value password;
  EXPECT_TRUE(call("GetPassword", {genericQuery("svc", everything), host::Value::reference(password)}).asBoolean());
  EXPECT_EQ(bytesOf(password), "pw1");

  std::vector<std::pair<const char *, host::Value>> all = everything;
  all.push_back({"kSecMatchLimit", constant("kSecMatchLimitAll")});
  // Data of password items with a limit of all would be refused (-50) had it stayed.
  EXPECT_EQ(describe(call("CopyMatchingDictionaries", {genericQuery("svc", all)}), "kSecAttrAccount"),
            "[String a1, String a2]");
  EXPECT_EQ(lastError(), 0);
  EXPECT_EQ(accountsOf(call("CopyMatchingItems", {genericQuery("svc", all)})), "[a1, a2]");
  EXPECT_EQ(lastError(), 0);
}

TEST_F(ItemQueries, CopyMatchingPassesTheQueryAsItIs) {
  addGeneric("svc", "acct", "pw");
  host::Value result = copyMatching(
      genericQuery("svc", {{"kSecReturnData", boolean(true)}, {"kSecReturnAttributes", boolean(true)}}));
  // Both kinds came back: a Dictionary with the data (as a string of its bytes) and the attributes.
  EXPECT_EQ(valueOf(result, "kSecValueData"), "String pw");
  EXPECT_EQ(valueOf(result, "kSecAttrAccount"), "String acct");
}

TEST_F(ItemQueries, CopyMatchingWrapsATopLevelReferenceOnly) {
  addGeneric("svc", "a1", "pw1");
  addGeneric("svc", "a2", "pw2");
  host::Value one = copyMatching(genericQuery("svc"));
  ASSERT_EQ(className(one), "KeychainItemZEK");
  EXPECT_EQ(textOf(getProperty(one, "Account")), "a1");

  // Members of an array go through the general conversion: a reference becomes a wrapper of
  // the Core Foundation family, which this host (without the sibling plug-in) cannot make.
  host::Value many = copyMatching(genericQuery(
      "svc", {{"kSecReturnRef", boolean(true)}, {"kSecMatchLimit", constant("kSecMatchLimitAll")}}));
  ASSERT_TRUE(host::arrayKind(many.objectHandle()).has_value());
  EXPECT_EQ(host::arrayElements(many.objectHandle()).size(), 2u);
  for (const host::Value &element : host::arrayElements(many.objectHandle())) EXPECT_TRUE(element.isNil());
}

TEST_F(ItemQueries, ArrayMethodsGiveAnEmptyArrayWithoutAnArrayResult) {
  addGeneric("svc", "acct", "pw");
  struct Case {
    const char *what;
    const char *service;
    bool limitAll;
    OSStatus forced;   // 0: none
    std::int32_t lastError;
  };
  const Case cases[] = {
    {"no match",       "other", true,  0,      errSecItemNotFound},
    {"a failure",      "svc",   true,  -25308, -25308},
    {"a single value", "svc",   false, 0,      0},
  };
  for (const char *member : {"CopyMatchingDictionaries", "CopyMatchingItems"}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(member) + ", " + c.what);
      if (c.forced != 0) SecTest::ForceNextStatus("SecItemCopyMatching", c.forced);
      std::vector<std::pair<const char *, host::Value>> extra;
      if (c.limitAll) extra.push_back({"kSecMatchLimit", constant("kSecMatchLimitAll")});
      host::Value result = call(member, {genericQuery(c.service, extra)});
      ASSERT_FALSE(result.isNil());
      EXPECT_EQ(host::arrayUBound(result.objectHandle()), -1);
      EXPECT_EQ(lastError(), c.lastError);
    }
  }
}

// ---- AddItem and its keychain

TEST_F(ItemQueries, AddItemNamesItsKeychainOnlyWhenTheAttributesDoNot) {
  const std::string other = createKeychain("other.keychain");
  struct Case {
    const char *what;
    bool otherArgument;      // the keychain argument: the other keychain, else an unbound one
    bool defaultInQuery;     // kSecUseKeychain in the attributes names the default keychain
    bool landsInOther;
  };
  const Case cases[] = {
    {"keychain argument",            true,  false, true},
    {"attribute wins over argument", true,  true,  false},
    {"unbound keychain argument",    false, false, false},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string account = "acct" + std::to_string(++n);
    std::vector<std::pair<const char *, host::Value>> pairs = {
      {"kSecClass", constant("kSecClassGenericPassword")}, {"kSecAttrService", text("svc")},
      {"kSecAttrAccount", text(account)}, {"kSecValueData", memory("pw")}};
    if (c.defaultInQuery) pairs.push_back({"kSecUseKeychain", keychainObject(defaultPath())});
    host::Value keychain = c.otherArgument ? keychainObject(other) : unboundKeychain();
    host::Value added;
    EXPECT_TRUE(call("AddItem", {keychain, query(pairs), host::Value::reference(added)}).asBoolean());
    EXPECT_EQ(lastError(), 0);
    ASSERT_EQ(className(added), "KeychainItemZEK");
    EXPECT_EQ(textOf(getProperty(getProperty(added, "Keychain"), "Path")), c.landsInOther ? other : defaultPath());
  }
}

TEST_F(ItemQueries, AddItemReportsTheStatusOfTheAdd) {
  addGeneric("svc", "acct", "pw");
  EXPECT_FALSE(call("AddItem", {nil("KeychainZEK"), genericQuery("svc", {{"kSecAttrAccount", text("acct")},
                                                                         {"kSecValueData", memory("x")}})})
                   .asBoolean());
  EXPECT_EQ(lastError(), errSecDuplicateItem);
}

// ---- UpdateItem and DeleteItem act on the matches the limit selects

TEST_F(ItemQueries, UpdateAndDeleteActOnTheFirstMatchOrOnAllWithLimitAll) {
  for (bool all : {false, true}) {
    SCOPED_TRACE(all ? "limit all" : "default limit");
    addGeneric("svc", "a1", "pw");
    addGeneric("svc", "a2", "pw");
    addGeneric("svc", "a3", "pw");
    std::vector<std::pair<const char *, host::Value>> limit;
    if (all) limit.push_back({"kSecMatchLimit", constant("kSecMatchLimitAll")});

    EXPECT_TRUE(call("UpdateItem", {genericQuery("svc", limit), query({{"kSecAttrLabel", text("new")}})}).asBoolean());
    EXPECT_EQ(lastError(), 0);
    EXPECT_EQ(labelsOf("svc"), all ? "new new new" : "new svc svc");

    EXPECT_TRUE(call("DeleteItem", {genericQuery("svc", limit)}).asBoolean());
    EXPECT_EQ(lastError(), 0);
    EXPECT_EQ(labelsOf("svc"), all ? "" : "svc svc");
    call("DeleteItem", {genericQuery("svc", {{"kSecMatchLimit", constant("kSecMatchLimitAll")}})});
  }
  EXPECT_FALSE(call("DeleteItem", {genericQuery("svc")}).asBoolean());
  EXPECT_EQ(lastError(), errSecItemNotFound);
}

// ---- nil arguments

struct NilCase {
  const char *name;
  const char *member;
  std::vector<const char *> arguments;  // "query", "nil", "keychain", "nilkeychain", "byref"
  const char *message;
  bool arrayResult;                      // nil result, Lasterror unchanged
};
void PrintTo(const NilCase &c, std::ostream *out) { *out << c.name; }

const NilCase kNilCases[] = {
  {"DeleteItem",                    "DeleteItem",               {"nil"},                             "query is nil",                false},
  {"UpdateItem nil query",          "UpdateItem",               {"nil", "query"},                    "query is nil",                false},
  {"UpdateItem nil attributes",     "UpdateItem",               {"query", "nil"},                    "attributesToUpdate is nil",   false},
  {"UpdateItem both nil",           "UpdateItem",               {"nil", "nil"},                      "query is nil",                false},
  {"CopyMatching",                  "CopyMatching",             {"nil", "byref"},                    "query is nil",                false},
  {"CopyMatchingDictionaries",      "CopyMatchingDictionaries", {"nil"},                             "query is nil",                true},
  {"CopyMatchingItems",             "CopyMatchingItems",        {"nil"},                             "query is nil",                true},
  {"GetPassword",                   "GetPassword",              {"nil", "byrefblock"},               "query is nil",                false},
  {"AddItem",                       "AddItem",                  {"keychain", "nil"},                 "attributesDictionary is nil", false},
  {"AddItem nil keychain",          "AddItem",                  {"nilkeychain", "nil"},              "attributesDictionary is nil", false},
  {"AddItem with result",           "AddItem",                  {"keychain", "nil", "byref"},        "attributesDictionary is nil", false},
};

class ItemQueryNilArguments : public ItemQueryTest, public ::testing::WithParamInterface<NilCase> {};

TEST_P(ItemQueryNilArguments, RaiseWithTheirMessageAndCallNothing) {
  const NilCase &c = GetParam();
  const std::int32_t before = setLastErrorTo(-25291);
  const std::string last = c.arguments.back();
  const bool byref = last == "byref" || last == "byrefblock";
  host::Value variable = last == "byrefblock" ? memory("old") : query({{"kSecClass", text("old")}});
  std::vector<host::Value> args;
  for (const std::string argument : c.arguments) {
    if (argument == "query") args.push_back(genericQuery("svc"));
    else if (argument == "nil") args.push_back(nil("Dictionary"));
    else if (argument == "keychain") args.push_back(keychainObject(defaultPath()));
    else if (argument == "nilkeychain") args.push_back(nil("KeychainZEK"));
    else args.push_back(host::Value::reference(variable));
  }
  SecTest::ClearRecordedCalls();
  host::Value result = call(c.member, args);

  std::optional<host::RaisedException> raised = host::takeRaisedException();
  ASSERT_TRUE(raised.has_value());
  EXPECT_EQ(raised->className, "NilObjectException");
  EXPECT_EQ(raised->message, c.message);
  EXPECT_EQ(callCount(), 0u);
  if (c.arrayResult) {
    EXPECT_TRUE(result.isNil());
    EXPECT_EQ(lastError(), before);
  } else {
    EXPECT_FALSE(result.asBoolean());
    EXPECT_EQ(lastError(), -1);
  }
  if (byref) {
    EXPECT_TRUE(variable.isNil()) << "the variable is emptied before anything else";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ItemQueryNilArguments, ::testing::ValuesIn(kNilCases));

// ---- a query damaged in conversion

// Each method with Core Foundation creations failing while its Dictionaries convert: every
// string (keys and values are lost), or one data value at a time (the query's own, then the
// attributes' of UpdateItem). A Dictionary that lost a key or value is never passed on; the
// method fails with errSecAllocate, raises nothing and empties its variable.
TEST_F(ItemQueries, AQueryThatLostAKeyOrValueIsNeverPassedOn) {
  addGeneric("first", "a", "pw");
  struct Case {
    const char *member;
    const char *function;
    int dictionaries;
    bool keychainFirst;
    bool byref;
  };
  const Case cases[] = {
    {"DeleteItem",               "SecItemDelete",       1, false, false},
    {"UpdateItem",               "SecItemUpdate",       2, false, false},
    {"CopyMatching",             "SecItemCopyMatching", 1, false, true},
    {"CopyMatchingDictionaries", "SecItemCopyMatching", 1, false, false},
    {"CopyMatchingItems",        "SecItemCopyMatching", 1, false, false},
    {"GetPassword",              "SecItemCopyMatching", 1, false, true},
    {"AddItem",                  "SecItemAdd",          1, true,  false},
    {"AddItem",                  "SecItemAdd",          1, true,  true},
  };
  for (const Case &c : cases) {
    // Calls the member with creations of `type` failing: `skip` of them succeed, then `count` fail.
    auto run = [&](CFTypeID type, CFIndex skip, CFIndex count) {
      host::Value variable = memory("old");
      std::vector<host::Value> args;
      if (c.keychainFirst) args.push_back(keychainObject(defaultPath()));
      args.push_back(genericQuery("second", {{"kSecAttrAccount", text("b")}, {"kSecAttrGeneric", memory("g")}}));
      if (c.dictionaries == 2) args.push_back(query({{"kSecAttrGeneric", memory("changed")}}));
      if (c.byref) args.push_back(host::Value::reference(variable));
      SecTest::ClearRecordedCalls();
      CFTestFailAllocations(type, skip, count);
      call(c.member, args);
      CFTestResetFailures();
      const bool called = !calls(c.function).empty();
      if (!called) {
        EXPECT_EQ(lastError(), errSecAllocate);
        EXPECT_FALSE(host::takeRaisedException().has_value());
        if (c.byref) {
          EXPECT_TRUE(variable.isNil());
        }
      }
      return called;
    };
    SCOPED_TRACE(std::string(c.member) + (c.byref ? " (byref)" : ""));
    EXPECT_FALSE(run(CFStringGetTypeID(), 0, 1000)) << "every string lost";
    CFIndex lostData = 0;
    while (!run(CFDataGetTypeID(), lostData, 1)) ASSERT_LT(++lostData, 10) << "the call was never reached";
    EXPECT_EQ(lostData, c.dictionaries) << "each data value lost in turn";
    EXPECT_EQ(labelsOf("first"), "first") << "a damaged query acted on another item";
    call("DeleteItem", {genericQuery("second")});
  }
}

TEST_F(ItemQueries, VariableIsNilAfterACallThatFindsNothing) {
  host::Value variable = memory("old");
  EXPECT_FALSE(call("GetPassword", {genericQuery("nothing"), host::Value::reference(variable)}).asBoolean());
  EXPECT_EQ(lastError(), errSecItemNotFound);
  EXPECT_TRUE(variable.isNil());
}

}  // namespace
}  // namespace kc_test
