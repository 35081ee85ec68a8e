// The module's dictionary item functions through the loaded plug-in, against real keychain
// files: queries built from the constant accessors as a host program builds them, the return
// keys each method forces or removes, the keychain AddItem adds, the matches the query's limit
// selects, the results as Variants, Dictionaries, items and bytes, and every nil argument.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <CoreFoundation/CFTestControl.h>

#include "host/Date.h"
#include "host/Exception.h"
#include "host/MemoryBlock.h"
#include "host/Plugin.h"
#include "item_queries_fixture.h"

namespace kc_test {
namespace {

class ItemQueries : public ItemQueryTest {};

TEST_F(ItemQueries, RowsStandInTableOrderBeforeTheConstantAccessors) {
  const std::vector<std::string> expected = {
    "DeleteItem(Query as Dictionary) as boolean",
    "UpdateItem(Query as Dictionary, attributesToUpdate as dictionary) as boolean",
    "CopyMatching(Query as dictionary, byref result as variant) as boolean",
    "CopyMatchingDictionaries(Query as dictionary) as Dictionary()",
    "CopyMatchingItems(Query as dictionary) as KeychainItemZEK()",
    "GetPassword(Query as dictionary, byref result as Memoryblock) as boolean",
    "AddItem(Keychain as KeychainZEK, attributesDictionary as dictionary) as boolean",
    "AddItem(Keychain as KeychainZEK, attributesDictionary as dictionary, byref result as variant) as boolean",
    "kSecClass as string",
  };
  const host::Module *module = plugin().findModule(kModule);
  ASSERT_NE(module, nullptr);
  std::vector<std::string> declared;
  for (const host::MethodInfo &method : module->methods()) declared.push_back(method.declarationText);
  auto first = std::find(declared.begin(), declared.end(), expected.front());
  ASSERT_GE(declared.end() - first, static_cast<std::ptrdiff_t>(expected.size()));
  EXPECT_EQ(std::vector<std::string>(first, first + static_cast<std::ptrdiff_t>(expected.size())), expected);
}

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

// A date comes back as a host Date of its own fields, whatever day today is: on the 31st a
// new Date set to February must not roll into March. An add sets the dates itself (Security-57740),
// so the creation date is given by a change.
TEST_F(ItemQueries, DatesComeBackWholeOnAnyDay) {
  EXPECT_TRUE(call("AddItem", {nil("KeychainZEK"),
                               query({{"kSecClass", constant("kSecClassGenericPassword")},
                                      {"kSecAttrService", text("dated")},
                                      {"kSecAttrCreationDate", host::dateValue({2001, 2, 10, 8, 30, 0})},
                                      {"kSecValueData", memory("pw")}})})
                  .asBoolean());
  ASSERT_EQ(lastError(), 0);
  EXPECT_NE(valueOf(copyMatching(genericQuery("dated", {{"kSecReturnAttributes", boolean(true)}})),
                    "kSecAttrCreationDate"),
            "Date 2001-02-10 08:30:00") << "the add's own time";
  EXPECT_TRUE(call("UpdateItem", {genericQuery("dated"),
                                  query({{"kSecAttrCreationDate", host::dateValue({2001, 2, 10, 8, 30, 0})}})})
                  .asBoolean());
  ASSERT_EQ(lastError(), 0);
  for (const host::DateFields &today : {host::DateFields{2001, 1, 31, 12, 0, 0}, host::DateFields{2000, 2, 29, 0, 0, 0}}) {
    SCOPED_TRACE("today " + host::dateText(today));
    host::setDateNow(today);
    host::Value attributes = copyMatching(genericQuery("dated", {{"kSecReturnAttributes", boolean(true)}}));
    EXPECT_EQ(valueOf(attributes, "kSecAttrCreationDate"), "Date 2001-02-10 08:30:00");
  }
  host::setDateNow(std::nullopt);
}

TEST_F(ItemQueries, GetPasswordSucceedsWithoutBytesForNoDataOrEmptyData) {
  struct Case {
    const char *what;
    const char *service;
    const char *password;
    bool returnDataFalse;
  };
  const Case cases[] = {
    // With its own false kept and no other return key, the query asks for the reference.
    {"a kSecReturnData of false", "kept", "pw", true},
    {"an empty password",         "empty", "",  false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    addGeneric(c.service, "acct", c.password);
    host::Value password = memory("stale");
    Pairs extra;
    if (c.returnDataFalse) extra.push_back({"kSecReturnData", boolean(false)});
    EXPECT_TRUE(call("GetPassword", {genericQuery(c.service, extra), host::Value::reference(password)}).asBoolean());
    EXPECT_EQ(lastError(), 0);
    EXPECT_TRUE(password.isNil());
  }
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
    {"no match of one", "other", false, 0,     errSecItemNotFound},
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

// With a match limit of one (the default, kSecMatchLimitOne, or 1) Keychain Services hands
// back the one match on its own rather than in an array: the array methods give it as their
// one element, as they give every match of a larger limit.
TEST_F(ItemQueries, ArrayMethodsGiveTheMatchesOfEveryLimit) {
  addGeneric("svc", "a1", "pw1");
  addGeneric("svc", "a2", "pw2");
  struct Case {
    const char *what;
    std::optional<host::Value> limit;
    const char *accounts;
  };
  const Case cases[] = {
    {"default limit",     std::nullopt,                  "[a1]"},
    {"kSecMatchLimitOne", constant("kSecMatchLimitOne"), "[a1]"},
    {"a limit of 1",      integer(1),                    "[a1]"},
    {"a limit of 2",      integer(2),                    "[a1, a2]"},
    {"kSecMatchLimitAll", constant("kSecMatchLimitAll"), "[a1, a2]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Pairs extra;
    if (c.limit) extra.push_back({"kSecMatchLimit", *c.limit});
    std::string dictionaries = describe(call("CopyMatchingDictionaries", {genericQuery("svc", extra)}), "kSecAttrAccount");
    EXPECT_EQ(lastError(), 0);
    EXPECT_EQ(dictionaries, std::string(c.accounts) == "[a1]" ? "[String a1]" : "[String a1, String a2]");
    EXPECT_EQ(accountsOf(call("CopyMatchingItems", {genericQuery("svc", extra)})), c.accounts);
    EXPECT_EQ(lastError(), 0);
  }
}

// A single result of a type the method does not return adds nothing: with its own false for
// kSecReturnAttributes kept, the query asks for no attributes and the reference comes back.
TEST_F(ItemQueries, ASingleResultOfAnotherTypeAddsNothing) {
  addGeneric("svc", "a1", "pw1");
  host::Value result = call("CopyMatchingDictionaries", {genericQuery("svc", {{"kSecReturnAttributes", boolean(false)}})});
  ASSERT_FALSE(result.isNil());
  EXPECT_EQ(host::arrayUBound(result.objectHandle()), -1);
  EXPECT_EQ(lastError(), 0);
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

// Text that the classic calls refuse is refused alike inside a Dictionary, never changed: not
// read with a lone continuation byte as U+FFFD, nor cut at a zero byte.
TEST_F(ItemQueries, AddItemRefusesATextThatIsNotItsBytesExactly) {
  for (const std::string &service : {std::string("ab\xA9"), std::string("svc\0\xFF", 5)}) {
    SCOPED_TRACE(service);
    const host::Value bad = host::stringValue(service, host::kEncodingUTF8);
    EXPECT_FALSE(call("AddItem", {nil("KeychainZEK"), query({{"kSecClass", constant("kSecClassGenericPassword")},
                                                            {"kSecAttrService", bad},
                                                            {"kSecAttrAccount", text("acct")},
                                                            {"kSecValueData", memory("pw")}})})
                     .asBoolean());
    EXPECT_EQ(lastError(), errSecParam);
    EXPECT_TRUE(calls("SecItemAdd").empty());
    EXPECT_TRUE(call("AddGenericPassword", {nil("KeychainZEK"), bad, text("acct"), text("pw")}).isNil());
    EXPECT_EQ(lastError(), errSecParam) << "as the classic call refuses it";
  }
  EXPECT_EQ(labelsOf("ab\xEF\xBF\xBD"), "");
  EXPECT_EQ(labelsOf("svc"), "") << "nothing was stored";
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

// ---- what a host program meets of Keychain Services' reading of its Dictionary

TEST_F(ItemQueries, AReturnKeyAsksOnlyWithTrue) {
  addGeneric("svc", "acct", "pw");
  // An Integer 1 becomes a CFNumber, which Keychain Services does not take as a request.
  host::Value found = copyMatching(genericQuery("svc", {{"kSecReturnAttributes", host::Value::integer(1)}}));
  EXPECT_EQ(className(found), "KeychainItemZEK");
  found = copyMatching(genericQuery("svc", {{"kSecReturnAttributes", boolean(true)}}));
  EXPECT_EQ(valueOf(found, "kSecAttrAccount"), "String acct");
}

TEST_F(ItemQueries, DataComesWithANumericLimitButNotWithLimitAll) {
  addGeneric("svc", "a1", "pw1");
  addGeneric("svc", "a2", "pw2");
  addGeneric("svc", "a3", "pw3");
  host::Value secrets =
      copyMatching(genericQuery("svc", {{"kSecReturnData", boolean(true)}, {"kSecMatchLimit", host::Value::integer(2)}}));
  ASSERT_TRUE(host::arrayKind(secrets.objectHandle()).has_value());
  std::vector<std::string> texts;
  for (const host::Value &element : host::arrayElements(secrets.objectHandle())) texts.push_back(describeValue(element));
  EXPECT_EQ(texts, (std::vector<std::string>{"String pw1", "String pw2"}));

  host::Value result = text("stale");
  EXPECT_FALSE(call("CopyMatching", {genericQuery("svc", {{"kSecReturnData", boolean(true)},
                                                          {"kSecMatchLimit", constant("kSecMatchLimitAll")}}),
                                     host::Value::reference(result)})
                   .asBoolean());
  EXPECT_EQ(lastError(), errSecParam);
  EXPECT_TRUE(result.isNil());
}

TEST_F(ItemQueries, UpdateItemTakesTheSecretAsAMemoryBlockAndTextsAsStrings) {
  addGeneric("svc", "acct", "pw");
  struct Case {
    const char *what;
    const char *key;
    host::Value value;
    std::int32_t status;
  };
  const Case cases[] = {
    {"secret as a string",        "kSecValueData",   text("new"),   errSecParam},
    {"label as a MemoryBlock",    "kSecAttrLabel",   memory("new"), errSecParam},
    {"secret as a MemoryBlock",   "kSecValueData",   memory("new"), 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(call("UpdateItem", {genericQuery("svc"), query({{c.key, c.value}})}).asBoolean(), c.status == 0);
    EXPECT_EQ(lastError(), c.status);
  }
  host::Value password;
  EXPECT_TRUE(call("GetPassword", {genericQuery("svc"), host::Value::reference(password)}).asBoolean());
  EXPECT_EQ(bytesOf(password), "new");
  EXPECT_EQ(labelsOf("svc"), "svc");
}

TEST_F(ItemQueries, DeleteItemOfAnItemsReferenceNeedsNoClass) {
  addGeneric("svc", "a1", "pw");
  addGeneric("svc", "a2", "pw");
  host::Value item = copyMatching(genericQuery("svc"));
  ASSERT_EQ(className(item), "KeychainItemZEK");
  // The query's service names no item: with a reference, the other attributes are no criteria.
  host::Value byReference = query({{"kSecValueRef", item}, {"kSecAttrService", text("other")}});
  EXPECT_TRUE(call("DeleteItem", {byReference}).asBoolean());
  EXPECT_EQ(lastError(), 0);
  EXPECT_EQ(labelsOf("svc"), "svc");
  EXPECT_FALSE(call("DeleteItem", {byReference}).asBoolean());
  EXPECT_EQ(lastError(), errSecItemNotFound) << "the reference of a deleted item";
}

TEST_F(ItemQueries, KSecUseKeychainInAQueryChoosesNoKeychain) {
  const std::string other = createKeychain("other.keychain");
  SecKeychainRef otherKeychain = nullptr;
  ASSERT_EQ(SecKeychainOpen(other.c_str(), &otherKeychain), errSecSuccess);
  ASSERT_EQ(SecKeychainAddGenericPassword(otherKeychain, 3, "svc", 2, "in", 2, "pw", nullptr), errSecSuccess);
  CFRelease(otherKeychain);
  addGeneric("svc", "in", "pw");
  EXPECT_TRUE(call("DeleteItem", {genericQuery("svc", {{"kSecUseKeychain", keychainObject(other)}})}).asBoolean());
  host::Value left = copyMatching(genericQuery("svc"));
  ASSERT_EQ(className(left), "KeychainItemZEK");
  EXPECT_EQ(textOf(getProperty(getProperty(left, "Keychain"), "Path")), other)
      << "the search list's first match went, the one in the default keychain";
}

TEST_F(ItemQueries, AddItemOfAReferenceCopiesItAndGivesAnArray) {
  const std::string other = createKeychain("other.keychain");
  addGeneric("svc", "acct", "pw");
  host::Value item = copyMatching(genericQuery("svc"));
  host::Value added;
  EXPECT_TRUE(call("AddItem", {keychainObject(other), query({{"kSecValueRef", item}, {"kSecAttrLabel", text("ignored")}}),
                               host::Value::reference(added)})
                  .asBoolean());
  EXPECT_EQ(lastError(), 0);
  // The copy's reference inside the array goes through the general conversion: nil here.
  ASSERT_TRUE(host::arrayKind(added.objectHandle()).has_value());
  ASSERT_EQ(host::arrayElements(added.objectHandle()).size(), 1u);
  EXPECT_TRUE(host::arrayElements(added.objectHandle()).front().isNil());
  EXPECT_EQ(labelsOf("svc"), "svc svc") << "both copies keep the original's label";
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
class DamagedQuery : public ItemQueryTest, public ::testing::WithParamInterface<QueryMethod> {
 protected:
  struct Outcome {
    bool called;
    std::int32_t lastError;
    std::optional<host::RaisedException> raised;
    bool variableNil;  // or no variable given
  };
  // Calls the method with Core Foundation creations of `type` failing while it runs: `skip`
  // of them succeed, then `count` fail. The query has a data value, which is made anew by each
  // conversion (the host keeps a string's CFString with the string).
  Outcome run(CFTypeID type, CFIndex skip, CFIndex count, std::vector<host::Value> dictionaries = {}) {
    const QueryMethod &method = GetParam();
    if (dictionaries.empty())
      dictionaries = {genericQuery("second", {{"kSecAttrAccount", text("b")}, {"kSecAttrGeneric", memory("g")}}),
                      query({{"kSecAttrGeneric", memory("changed")}})};
    host::Value variable = memory("old");
    std::vector<host::Value> args = argumentsFor(method, variable, dictionaries);
    SecTest::ClearRecordedCalls();
    CFTestFailAllocations(type, skip, count);
    call(method.member, args);
    CFTestResetFailures();
    return {!calls(method.function).empty(), lastError(), host::takeRaisedException(),
            !method.byref || variable.isNil()};
  }
};

// Creations failing while the Dictionaries convert: every string (keys and values are lost),
// or one data value at a time (the query's own, then the attributes' of UpdateItem). A
// Dictionary that lost a key or value is never passed on: the method fails with
// errSecAllocate, raises nothing and has emptied its variable.
TEST_P(DamagedQuery, ThatLostAKeyOrValueIsNeverPassedOn) {
  addGeneric("first", "a", "pw");
  auto expectRefused = [&](const Outcome &outcome) {
    EXPECT_EQ(outcome.lastError, errSecAllocate);
    EXPECT_FALSE(outcome.raised.has_value());
    EXPECT_TRUE(outcome.variableNil);
  };
  Outcome everyString = run(CFStringGetTypeID(), 0, 1000);
  EXPECT_FALSE(everyString.called);
  expectRefused(everyString);
  CFIndex lostData = 0;
  for (Outcome outcome = run(CFDataGetTypeID(), 0, 1); !outcome.called;
       outcome = run(CFDataGetTypeID(), ++lostData, 1)) {
    ASSERT_LT(lostData, 10) << "the call was never reached";
    expectRefused(outcome);
  }
  EXPECT_EQ(lostData, GetParam().dictionaries) << "each data value lost in turn";
  EXPECT_EQ(labelsOf("first"), "first") << "no damaged query acted on another item";
}

// A Dictionary that cannot be made at all: the query of a boolean method raises as a nil one
// does; the array methods and the attributes of UpdateItem fail quietly. Lasterror stays -1.
TEST_P(DamagedQuery, ThatCouldNotBeMadeIsNeverPassedOn) {
  const QueryMethod &method = GetParam();
  for (CFIndex which = 0; which < method.dictionaries; ++which) {
    SCOPED_TRACE(which == 0 ? "the query" : "the attributes");
    Outcome outcome = run(CFDictionaryGetTypeID(), which, 1);
    EXPECT_FALSE(outcome.called);
    EXPECT_EQ(outcome.lastError, -1);
    EXPECT_TRUE(outcome.variableNil);
    if (which == 0 && !method.arrayResult) {
      ASSERT_TRUE(outcome.raised.has_value());
      EXPECT_EQ(outcome.raised->message, method.keychainFirst ? "attributesDictionary is nil" : "query is nil");
    } else {
      EXPECT_FALSE(outcome.raised.has_value());
    }
  }
}

// A Dictionary that holds itself converts with that value lost: refused with errSecParam.
TEST_P(DamagedQuery, ThatHoldsItselfIsNeverPassedOn) {
  host::Value looped = genericQuery("second");
  host::dictionarySet(looped.objectHandle(), constant("kSecAttrComment"), looped);
  Outcome outcome = run(0, 0, 0, {looped, looped});
  // Break the loop so that the Dictionary can go.
  host::dictionaryRemove(looped.objectHandle(), constant("kSecAttrComment"));
  EXPECT_FALSE(outcome.called);
  EXPECT_EQ(outcome.lastError, errSecParam);
  EXPECT_FALSE(outcome.raised.has_value());
}

// A pair that has no Core Foundation form makes a Dictionary that cannot be converted whole:
// a nil key, a key or value whose text is not valid in its encoding, a MemoryBlock of unknown
// size. Whether in the query or in UpdateItem's attributes, it is never passed on: errSecParam,
// no call, no exception, the variable emptied.
TEST_P(DamagedQuery, ThatCannotBeConvertedWholeIsNeverPassedOn) {
  addGeneric("first", "a", "pw");
  const host::Value badText = host::stringValue("ab\xFF\xFE", host::kEncodingUTF8);
  struct Damage {
    const char *what;
    host::Value key;
    host::Value value;
  };
  const Damage damages[] = {
    {"a nil key",                 host::Value(),             text("a")},
    {"a key that is not UTF-8",   badText,                   text("a")},
    {"a value that is not UTF-8", constant("kSecAttrAccount"), badText},
    {"a block of unknown size",   constant("kSecAttrGeneric"), host::memoryBlockOfUnknownSizeValue("g")},
  };
  const QueryMethod &method = GetParam();
  for (const Damage &d : damages) {
    for (int which = 0; which < method.dictionaries; ++which) {
      SCOPED_TRACE(std::string(d.what) + (which == 0 ? " in the query" : " in the attributes"));
      std::vector<host::Value> dictionaries = {genericQuery("first"), query({{"kSecAttrLabel", text("changed")}})};
      host::dictionarySet(dictionaries[static_cast<std::size_t>(which)].objectHandle(), d.key, d.value);
      Outcome outcome = run(0, 0, 0, dictionaries);
      EXPECT_FALSE(outcome.called);
      EXPECT_EQ(outcome.lastError, errSecParam);
      EXPECT_FALSE(outcome.raised.has_value());
      EXPECT_TRUE(outcome.variableNil);
    }
  }
  EXPECT_EQ(labelsOf("first"), "first") << "nothing was changed or deleted";
}

// A Dictionary whose Count cannot be read (here a subclass whose Count has no getter) has
// pairs the plug-in cannot know, which is not none: taken as empty, UpdateItem's attributes
// would change nothing and report success. Whether the query or the attributes, it cannot be
// converted: errSecParam (no memory ran out), no call, the item unchanged.
TEST_P(DamagedQuery, ThatCannotCountItsPairsIsNeverPassedOn) {
  addGeneric("first", "a", "pw");
  host::ClassSpec sealed;
  sealed.name = "UncountedDictionary";
  sealed.superclass = "Dictionary";
  sealed.dataSize = host::findHostClass("Dictionary")->dataSize();  // the Dictionary's own data comes first
  sealed.properties = {{"Count", "Int32", static_cast<void *>(nullptr), static_cast<void *>(nullptr)}};
  const host::Class &uncounted = hostInstance().defineClass(sealed);
  const QueryMethod &method = GetParam();
  for (int which = 0; which < method.dictionaries; ++which) {
    SCOPED_TRACE(which == 0 ? "the query" : "the attributes");
    std::vector<host::Value> dictionaries = {genericQuery("first"), query({{"kSecAttrLabel", text("changed")}})};
    host::Value damaged = host::Value::object(host::newObject(uncounted), host::Ownership::Adopt);
    host::Value &replaced = dictionaries[static_cast<std::size_t>(which)];
    for (const auto &[key, value] : host::dictionaryPairs(replaced.objectHandle()))
      host::dictionarySet(damaged.objectHandle(), key, value);
    replaced = damaged;
    Outcome outcome = run(0, 0, 0, dictionaries);
    EXPECT_FALSE(outcome.called);
    EXPECT_EQ(outcome.lastError, errSecParam);
    EXPECT_FALSE(outcome.raised.has_value());
    EXPECT_TRUE(outcome.variableNil);
  }
  EXPECT_EQ(labelsOf("first"), "first") << "nothing was changed or deleted";
}

INSTANTIATE_TEST_SUITE_P(Methods, DamagedQuery, ::testing::ValuesIn(kQueryMethods));

// A nil key (a program's mistake) must not widen the query to the pairs that are left: an
// update or delete meant for a2 that loses its account would act on a1, the first match.
TEST_F(ItemQueries, ANilKeyNeverWidensAnUpdateOrDelete) {
  addGeneric("svcA", "a1", "pw1");
  addGeneric("svcA", "a2", "pw2");
  host::Value meantForA2 = genericQuery("svcA");
  host::dictionarySet(meantForA2.objectHandle(), host::Value(), text("a2"));
  EXPECT_FALSE(call("UpdateItem", {meantForA2, query({{"kSecValueData", memory("changed")}})}).asBoolean());
  EXPECT_EQ(lastError(), errSecParam);
  EXPECT_FALSE(call("DeleteItem", {meantForA2}).asBoolean());
  EXPECT_EQ(lastError(), errSecParam);
  EXPECT_TRUE(calls("SecItemUpdate").empty() && calls("SecItemDelete").empty());

  host::Value password;
  EXPECT_TRUE(call("GetPassword", {genericQuery("svcA"), host::Value::reference(password)}).asBoolean());
  EXPECT_EQ(bytesOf(password), "pw1") << "a1 keeps its secret";
  EXPECT_EQ(labelsOf("svcA"), "svcA svcA") << "both items are still there";
}

TEST_F(ItemQueries, VariableIsNilAfterACallThatFindsNothing) {
  host::Value variable = memory("old");
  EXPECT_FALSE(call("GetPassword", {genericQuery("nothing"), host::Value::reference(variable)}).asBoolean());
  EXPECT_EQ(lastError(), errSecItemNotFound);
  EXPECT_TRUE(variable.isNil());
}

}  // namespace
}  // namespace kc_test
