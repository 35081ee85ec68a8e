// Attribute searches through the loaded plug-in: AllItems of the module and of KeychainZEK,
// the attribute lists the two SearchCreateFromAttributes hand to Keychain Services, stepping
// through matches with NextItem, and the search over a list of keychains.

#include <CoreFoundation/CoreFoundation.h>

#include <algorithm>

#include "host/Array.h"
#include "keychain_fixture.h"

namespace kc_test {
namespace {

using host::ArrayKind;

// The two declarations differ in their first parameter alone, one keychain or an array of them.
// Both name the same function, so the tests pass the full text to pick a form; a change to the
// signature must be made here too.
constexpr const char *kSearchByKeychain =
    "SearchCreateFromAttributes(keychain as KeychainZEK, itemClass as string, AttributeKeys() as string, "
    "AttributeValues() as string) as KeychainSearchZEK";
constexpr const char *kSearchByList =
    "SearchCreateFromAttributes(keychains() as KeychainZEK, itemClass as string, AttributeKeys() as string, "
    "AttributeValues() as string) as KeychainSearchZEK";

// Every test starts with one filled keychain and an empty call record. The helpers turn host
// arrays and searches into plain vectors of account names, so that a test can compare them with a
// literal list.
class Searches : public KeychainTest {
 protected:
  // A keychain holding generic passwords of alice and bob for "svc" and one internet
  // password of alice.
  void SetUp() override {
    KeychainTest::SetUp();
    path_ = createKeychain("Library/Keychains/search.keychain");
    keychain_ = keychainObject(path_);
    for (const char *account : {"alice", "bob"})
      call("AddGenericPassword", {keychain_, text("svc"), text(account), text("pw")});
    call("AddInternetPassword", {keychain_, text("example.com"), text(""), text("alice"), text("/"),
                                 integer(443), text("htps"), text("dflt"), text("pw")});
    // Cleared last, because the additions above are Keychain Services calls themselves.
    // AnUnboundSearchGivesNilAndMinusOne expects a call count of 0 without clearing again, and
    // would fail if this were moved up.
    SecTest::ClearRecordedCalls();
  }
  // The member would otherwise keep its reference until the test object is destroyed. A further
  // host value kept as a member has to be let go here as well.
  void releaseValues() override { keychain_ = {}; }

  static host::Value strings(const std::vector<std::string> &elements) {
    std::vector<host::Value> values;
    for (const std::string &element : elements) values.push_back(text(element));
    return host::arrayValue(ArrayKind::String, values);
  }
  // Elements may be nil: the list search passes one on purpose.
  static host::Value keychains(const std::vector<host::Value> &elements) {
    return host::arrayValue(ArrayKind::Object, elements);
  }

  // The accounts of a KeychainItemZEK array, sorted; it must not be nil.
  std::vector<std::string> accountsOf(const host::Value &items) {
    std::vector<std::string> accounts;
    EXPECT_FALSE(items.isNil()) << "AllItems always gives an array";
    // An ASSERT macro needs a function returning void, so the expectation above only records the
    // failure and this return keeps a nil array from being read. A nil element, by contrast, is
    // kept as the word "nil", which AllItemsStopsAtAFailingNextItem counts.
    if (items.isNil()) return accounts;
    for (const host::Value &item : host::arrayElements(items.objectHandle()))
      accounts.push_back(item.isNil() ? "nil" : textOf(getProperty(item, "Account")));
    // Sorting makes the comparison independent of the order in which items come back, so expected
    // lists must be written in alphabetical order.
    std::sort(accounts.begin(), accounts.end());
    return accounts;
  }
  // Steps through the search to its end: the accounts (and keychain paths) in match order.
  std::vector<std::string> drain(const host::Value &search, bool withPath = false) {
    std::vector<std::string> found;
    // The bound keeps a search that never ends from hanging the run. After 100 matches the loop
    // stops with the status still 0, and the check for errSecItemNotFound below then fails.
    for (int guard = 0; guard < 100; ++guard) {
      host::Value item = callMethod(search, "NextItem");
      if (item.isNil()) break;
      EXPECT_EQ(objectError(search), 0);
      std::string entry = textOf(getProperty(item, "Account"));
      if (withPath) entry += "@" + textOf(getProperty(getProperty(item, "Keychain"), "Path"));
      found.push_back(entry);
    }
    // NextItem gives nil both at the end and on an error, so the status is what tells a complete
    // result from one cut short.
    EXPECT_EQ(objectError(search), errSecItemNotFound) << "a used-up search says not found";
    return found;
  }

  std::string path_;
  host::Value keychain_;
};

TEST_F(Searches, AllItemsListsTheItemsOfAClass) {
  struct Case {
    const char *itemClass;
    std::vector<std::string> accounts;
  };
  // An empty result comes with an empty array and status 0, not errSecItemNotFound: running out of
  // items is how a listing normally ends. The internet item of alice must show under "inet" and
  // not add a second alice under "genp".
  const Case cases[] = {
    {"genp", {"alice", "bob"}},
    {"inet", {"alice"}},
    {"ashp", {}},
    {"none", {}},
    {"",     {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.itemClass);
    EXPECT_EQ(accountsOf(call("AllItems", {keychain_, text(c.itemClass)})), c.accounts);
    EXPECT_EQ(lastError(), 0);
    EXPECT_EQ(accountsOf(callMethod(keychain_, "AllItems", {text(c.itemClass)})), c.accounts);
    EXPECT_EQ(lastError(), 0) << "the keychain's form reports through the module too";
  }
}

// A nil keychain and a KeychainZEK object bound to no keychain must behave alike. Carol is stored
// in the second keychain alone, so her name shows that the search went beyond the fixture's
// keychain.
TEST_F(Searches, AllItemsWithoutAKeychainSearchesTheSearchList) {
  const std::string other = createKeychain("other.keychain");
  host::Value second = keychainObject(other);
  call("AddGenericPassword", {second, text("svc"), text("carol"), text("pw")});
  call("SetSearchList", {keychains({keychain_, second})});
  ASSERT_EQ(lastError(), 0);
  EXPECT_EQ(accountsOf(call("AllItems", {nil("KeychainZEK"), text("genp")})),
            (std::vector<std::string>{"alice", "bob", "carol"}));
  EXPECT_EQ(accountsOf(call("AllItems", {unboundKeychain(), text("genp")})),
            (std::vector<std::string>{"alice", "bob", "carol"}));
}

TEST_F(Searches, AllItemsThatCannotSearchGivesAnEmptyArrayAndTheStatus) {
  // The forced status makes the creation of the search fail. No search exists then, so the test
  // also expects that no next item is asked for.
  SecTest::ForceNextStatus("SecKeychainSearchCreateFromAttributes", errSecNoSuchKeychain);
  EXPECT_TRUE(accountsOf(call("AllItems", {keychain_, text("genp")})).empty());
  EXPECT_EQ(lastError(), errSecNoSuchKeychain);
  EXPECT_TRUE(calls("SecKeychainSearchCopyNext").empty());
}

// A next-item call that fails with a status other than not-found ends the listing: the items
// gathered so far come back, and the status tells that the list is not whole.
TEST_F(Searches, AllItemsStopsAtAFailingNextItem) {
  struct Case {
    const char *name;
    // The number of item allocations let through before one fails. With 1, alice or bob is made,
    // the second item fails, and one item is listed.
    CFIndex itemsBeforeFailure;
    std::size_t listed;
  };
  const Case cases[] = {
    {"first next fails",  0, 0},
    {"second next fails", 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SecTest::ClearRecordedCalls();
    CFTestFailAllocations(SecKeychainItemGetTypeID(), c.itemsBeforeFailure, 1);
    std::vector<std::string> accounts = accountsOf(call("AllItems", {keychain_, text("genp")}));
    // Lifted only after AllItems has run and its accounts are read, and before the next case, so
    // that a failure left unused cannot reach into it.
    CFTestResetFailures();
    EXPECT_EQ(accounts.size(), c.listed);
    EXPECT_EQ(std::count(accounts.begin(), accounts.end(), "nil"), 0) << "no stale or null item is wrapped";
    EXPECT_EQ(lastError(), errSecAllocate);
    // The failing call is the last one: one item listed means two calls, the good one and the
    // failed one. A third would mean that the loop went on after the error.
    EXPECT_EQ(calls("SecKeychainSearchCopyNext").size(), c.listed + 1);
  }
}

// What BuildList hands to Keychain Services for the key and value arrays.
TEST_F(Searches, AttributeListsFollowTheKeysAndTheirValues) {
  struct Case {
    const char *name;
    std::vector<std::string> keys, values;
    bool listPresent;
    std::vector<std::pair<std::string, std::string>> attributes;  // recorded tag, bytes
  };
  // The keys decide how many attributes there are. Three values for two keys give two attributes,
  // the third value being dropped; three keys with two values give three, the last with an empty
  // value. Tags are always four characters: "accountName" becomes "acco" and "ab" gets two blanks.
  const Case cases[] = {
    {"no keys",               {},               {"ignored"},       false, {}},
    {"one key, no values",    {"acct"},         {},                true,  {{"acct", ""}}},
    {"more values than keys", {"acct", "svce"}, {"a", "s", "x"},   true,  {{"acct", "a"}, {"svce", "s"}}},
    {"more keys than values", {"acct", "svce", "labl"}, {"a", "s"}, true, {{"acct", "a"}, {"svce", "s"}, {"labl", ""}}},
    {"long key is cut",       {"accountName"},  {"alice"},         true,  {{"acco", "alice"}}},
    {"short key is padded",   {"ab"},           {"x"},             true,  {{"ab  ", "x"}}},
    {"UTF-8 value",           {"acct"},         {"\xC3\xA9t\xC3\xA9"}, true, {{"acct", "\xC3\xA9t\xC3\xA9"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SecTest::ClearRecordedCalls();
    callDeclaration(kSearchByKeychain, {keychain_, text("genp"), strings(c.keys), strings(c.values)});
    std::vector<SecTest::Call> recorded = calls("SecKeychainSearchCreateFromAttributes");
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].argument("itemClass")->number, kSecGenericPasswordItemClass);
    const SecTest::Argument *list = recorded[0].argument("attrList");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->present, c.listPresent);
    // The recorded number of the list is its attribute count, 0 when no list is passed. Together
    // with the lookup by tag below it rules out extra attributes, though the order is not checked.
    EXPECT_EQ(list->number, static_cast<std::int64_t>(c.attributes.size()));
    for (const auto &[tag, bytes] : c.attributes) {
      const SecTest::Argument *attribute = recorded[0].argument("attr." + tag);
      ASSERT_NE(attribute, nullptr) << tag;
      EXPECT_TRUE(attribute->present) << "every value has a buffer, an empty one too";
      // Lengths count bytes, not characters: the three characters of the UTF-8 case take 2 + 1 + 2
      // = 5 bytes.
      EXPECT_EQ(attribute->number, static_cast<std::int64_t>(bytes.size()));
      EXPECT_EQ(attribute->bytes, bytes);
    }
    // The status is compared with the recorded one rather than with 0, since this test is about
    // what is handed over and not whether tags such as "acco" are accepted.
    EXPECT_EQ(lastError(), recorded[0].status);
  }
}

TEST_F(Searches, NextItemStepsThroughTheMatchesToNotFound) {
  struct Case {
    const char *name;
    std::vector<std::string> keys, values;
    std::vector<std::string> accounts;
  };
  // Several criteria must all hold: "svc" alone matches both items, "svc" with "bob" just one.
  // Without criteria the item class still limits the search, so the internet password stays out.
  const Case cases[] = {
    {"by account",            {"acct"},         {"alice"},        {"alice"}},
    {"by service",            {"svce"},         {"svc"},          {"alice", "bob"}},
    {"by service and account", {"svce", "acct"}, {"svc", "bob"},  {"bob"}},
    {"no match",              {"acct"},         {"zoe"},          {}},
    {"no criteria",           {},               {},               {"alice", "bob"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    host::Value search = callDeclaration(kSearchByKeychain, {keychain_, text("genp"), strings(c.keys), strings(c.values)});
    ASSERT_FALSE(search.isNil());
    EXPECT_EQ(lastError(), 0);
    std::vector<std::string> accounts = drain(search);
    std::sort(accounts.begin(), accounts.end());
    EXPECT_EQ(accounts, c.accounts);
    // The drained search is asked once more, to show that it stays at its end instead of starting
    // over.
    EXPECT_TRUE(callMethod(search, "NextItem").isNil()) << "no rewind";
    EXPECT_EQ(objectError(search), errSecItemNotFound);
  }
}

TEST_F(Searches, AFailedSearchGivesNilAndTheStatus) {
  SecTest::ForceNextStatus("SecKeychainSearchCreateFromAttributes", errSecNoSuchKeychain);
  EXPECT_TRUE(callDeclaration(kSearchByKeychain, {keychain_, text("genp"), strings({"acct"}), strings({"a"})}).isNil());
  EXPECT_EQ(lastError(), errSecNoSuchKeychain);
}

TEST_F(Searches, AnUnboundSearchGivesNilAndMinusOne) {
  // An instance made directly has no search behind it. The -1 must come from the plug-in itself,
  // as the call count of 0 below shows.
  host::Value search = newInstance("KeychainSearchZEK");
  ASSERT_FALSE(search.isNil());
  EXPECT_TRUE(callMethod(search, "NextItem").isNil());
  EXPECT_EQ(objectError(search), -1);
  EXPECT_EQ(callCount(), 0u);
}

TEST_F(Searches, ASearchOverAKeychainListFindsTheMatchesOfEach) {
  const std::string other = createKeychain("other.keychain");
  host::Value second = keychainObject(other);
  call("AddGenericPassword", {second, text("svc"), text("alice"), text("pw")});
  call("AddGenericPassword", {second, text("svc"), text("carol"), text("pw")});
  SecTest::ClearRecordedCalls();

  // The nil in the middle must be skipped and not end the list: three elements go in and the
  // recorded array holds 2 keychains.
  host::Value search = callDeclaration(kSearchByList, {keychains({keychain_, nil("KeychainZEK"), second}), text("genp"),
                                                       strings({"acct"}), strings({"alice"})});
  ASSERT_FALSE(search.isNil());
  EXPECT_EQ(lastError(), 0);
  std::vector<SecTest::Call> recorded = calls("SecKeychainSearchCreateFromAttributes");
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].argument("keychainOrArray")->number, 2);
  // Compared unsorted and with paths, because both matches are called alice and only the path
  // tells them apart. Carol is in the second keychain to show that the criterion applies there
  // too.
  EXPECT_EQ(drain(search, true), (std::vector<std::string>{"alice@" + path_, "alice@" + other}))
      << "the keychains' matches in list order";
}

TEST_F(Searches, AnEmptyKeychainListSearchesNothing) {
  host::Value search = callDeclaration(kSearchByList, {keychains({}), text("genp"), strings({}), strings({})});
  std::vector<SecTest::Call> recorded = calls("SecKeychainSearchCreateFromAttributes");
  ASSERT_EQ(recorded.size(), 1u);
  const SecTest::Argument *list = recorded[0].argument("keychainOrArray");
  // Keychain Services reads a null here as the default search list, so an empty list must stay an
  // empty array to find nothing.
  EXPECT_TRUE(list->present) << "an empty array, not null";
  EXPECT_EQ(list->number, 0);
  ASSERT_FALSE(search.isNil());
  EXPECT_TRUE(drain(search).empty());
}

// Without its keychain list the search would run over the whole search list instead.
TEST_F(Searches, AKeychainListThatCannotBeMadeMakesNoSearch) {
  host::Value list = keychains({keychain_});
  // Armed after the host's array is built, so that it strikes the first CFArray made during the
  // search call.
  CFTestFailAllocations(CFArrayGetTypeID(), 0, 1);
  host::Value search = callDeclaration(kSearchByList, {list, text("genp"), strings({}), strings({})});
  CFTestResetFailures();
  EXPECT_TRUE(search.isNil());
  EXPECT_EQ(lastError(), errSecAllocate);
  EXPECT_TRUE(calls("SecKeychainSearchCreateFromAttributes").empty());
}

}  // namespace
}  // namespace kc_test
