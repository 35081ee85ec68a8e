// Reads through the loaded plug-in, run again with each of their allocations failed in turn
// (the failing allocator: failing_alloc.h): a read that reports success (status 0) gives its
// whole answer, and one that lost a part of it for lack of memory says so and gives no part
// of it, so a program never takes a shortened list, an empty account or a Dictionary without
// its label for the truth. No run may leave a host object, host string or Core Foundation
// object alive.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "failing_alloc.h"
#include "item_queries_fixture.h"

namespace kc_test {
namespace {

// What one read gave: its answer as text (sorted where the order is not promised; "" for
// none) and the status it reported.
struct Read {
  std::string answer;
  std::int32_t status = 0;
};

class LostResults;

constexpr const char *kSearchByKeychain =
    "SearchCreateFromAttributes(keychain as KeychainZEK, itemClass as string, AttributeKeys() as string, "
    "AttributeValues() as string) as KeychainSearchZEK";

struct LostResultCase {
  const char *name;
  Read (LostResults::*read)();
  const char *whole;            // the answer of a read that fails nothing
  std::int32_t wholeStatus;     // its status (a used-up search says not found)
  bool partOnFailure;           // a failed read may keep what it handed out before the failure
};

class LostResults : public ItemQueryTest, public testing::WithParamInterface<LostResultCase> {
 protected:
  // Three generic passwords of "svc", each labelled "svc".
  void SetUp() override {
    ItemQueryTest::SetUp();
    for (const char *account : {"alice", "bob", "carol"}) addGeneric("svc", account, "pw");
    SecTest::SetCallRecording(false);   // the recorder's own allocations are not the plug-in's
  }

  // Runs step with the failAt-th allocation from now failing (0: none, only counting).
  void armed(long failAt, const std::function<void()> &step) {
    FailingAllocArm(failAt);
    try {
      step();
    } catch (...) {
      FailingAllocDisarm();
      throw;
    }
    FailingAllocDisarm();
  }
  long failAt_ = 0;

  static std::string joined(std::vector<std::string> parts) {
    std::sort(parts.begin(), parts.end());
    std::string out;
    for (const std::string &part : parts) out += (out.empty() ? "" : " ") + part;
    return out;
  }
  std::string accountOf(const host::Value &item) {
    return className(item) == "KeychainItemZEK" ? textOf(getProperty(item, "Account")) : "<" + className(item) + ">";
  }
  std::string accountsIn(const host::Value &array) {
    if (array.isNil()) return "";
    std::vector<std::string> accounts;
    for (const host::Value &item : host::arrayElements(array.objectHandle())) accounts.push_back(accountOf(item));
    return joined(accounts);
  }

  // How one run with the failAt-th allocation failed ended.
  enum Outcome : int { kFine = 0, kSuccessWithoutTheWholeAnswer = 1, kPartOfAnAnswer = 2, kLeaked = 3, kHarnessFailed = 4 };

 public:
  // ---- the reads, each with failAt_ failed

  Read nextItems() {
    const host::Value keys = host::arrayValue(host::ArrayKind::String, {text("svce")});
    const host::Value values = host::arrayValue(host::ArrayKind::String, {text("svc")});
    host::Value search = callDeclaration(kSearchByKeychain, {host::Value::nil("KeychainZEK"), text("genp"), keys, values});
    std::vector<host::Value> items;
    armed(failAt_, [&] {
      for (host::Value item = callMethod(search, "NextItem"); !item.isNil(); item = callMethod(search, "NextItem"))
        items.push_back(item);
    });
    std::vector<std::string> accounts;
    for (const host::Value &item : items) accounts.push_back(accountOf(item));
    return {joined(accounts), objectError(search)};
  }

  Read allItems() {
    host::Value items;
    armed(failAt_, [&] { items = call("AllItems", {host::Value::nil("KeychainZEK"), text("genp")}); });
    return {accountsIn(items), lastError()};
  }

  Read matchingItems() {
    const host::Value matching = genericQuery("svc", {{"kSecMatchLimit", constant("kSecMatchLimitAll")}});
    host::Value items;
    armed(failAt_, [&] { items = call("CopyMatchingItems", {matching}); });
    return {accountsIn(items), lastError()};
  }

  Read matchingDictionaries() {
    const host::Value matching = genericQuery("svc", {{"kSecMatchLimit", constant("kSecMatchLimitAll")}});
    host::Value dictionaries;
    armed(failAt_, [&] { dictionaries = call("CopyMatchingDictionaries", {matching}); });
    std::vector<std::string> described;
    if (!dictionaries.isNil())
      for (const host::Value &d : host::arrayElements(dictionaries.objectHandle()))
        described.push_back(valueOf(d, "kSecAttrAccount") + "/" + valueOf(d, "kSecAttrLabel"));
    return {joined(described), lastError()};
  }

  Read matchingDictionary() {
    const host::Value matching = genericQuery("svc", {{"kSecAttrAccount", text("bob")}, {"kSecReturnAttributes", host::Value::boolean(true)}});
    host::Value found;
    armed(failAt_, [&] { call("CopyMatching", {matching, host::Value::reference(found)}); });
    std::string answer;
    if (!found.isNil()) answer = valueOf(found, "kSecAttrAccount") + "/" + valueOf(found, "kSecAttrLabel");
    return {answer, lastError()};
  }

  Read account() {
    const host::Value keys = host::arrayValue(host::ArrayKind::String, {text("acct")});
    const host::Value values = host::arrayValue(host::ArrayKind::String, {text("bob")});
    host::Value search = callDeclaration(kSearchByKeychain, {host::Value::nil("KeychainZEK"), text("genp"), keys, values});
    host::Value item = callMethod(search, "NextItem");
    host::Value name;
    armed(failAt_, [&] { name = getProperty(item, "Account"); });
    return {textOf(name), objectError(item)};
  }


 protected:
  Outcome runOnce(long failAt, long *counted) {
    const LostResultCase &c = GetParam();
    const LiveSnapshot before = LiveSnapshot::take();
    failAt_ = failAt;
    Read read;
    bool harnessFailed = false;
    try {
      read = (this->*c.read)();
    } catch (const std::exception &error) {
      harnessFailed = true;   // the test's own use of the stand-in host ran out of memory
      if (failAt == 0) std::fprintf(stderr, "the read without a failure threw: %s\n", error.what());
    }
    *counted = FailingAllocCount();
    takeException();   // an out-of-memory exception the plug-in or the host raised is an answer too
    if (harnessFailed) return kHarnessFailed;
    if (read.answer != c.whole && (read.status == c.wholeStatus || read.status == 0)) {
      std::fprintf(stderr, "allocation %ld: status %d with %s\n", failAt, read.status, read.answer.c_str());
      return kSuccessWithoutTheWholeAnswer;
    }
    if (read.status != c.wholeStatus && !read.answer.empty() && !c.partOnFailure) {
      std::fprintf(stderr, "allocation %ld: status %d, yet %s\n", failAt, read.status, read.answer.c_str());
      return kPartOfAnAnswer;
    }
    const std::string leaks = describeLeaks(before, LiveSnapshot::take());
    if (!leaks.empty()) {
      std::fprintf(stderr, "allocation %ld: left %s\n", failAt, leaks.c_str());
      return kLeaked;
    }
    return kFine;
  }

};

// The runs follow one another in this process: a crash ends the test, which fails it.
TEST_P(LostResults, ReportSuccessOnlyWithTheWholeAnswer) {
  long total = 0;
  ASSERT_EQ(runOnce(0, &total), kFine) << "the read without a failure";
  ASSERT_GT(total, 0);
  long harness = 0;
  for (long failAt = 1; failAt <= total; ++failAt) {
    long counted = 0;
    const Outcome outcome = runOnce(failAt, &counted);
    if (outcome == kHarnessFailed) ++harness;
    else EXPECT_EQ(outcome, kFine) << "allocation " << failAt << " of " << total;
  }
  std::printf("%s: %ld allocation points, %ld of them in the test's own calls\n", GetParam().name, total, harness);
}

const LostResultCase kReads[] = {
  {"NextItem",                 &LostResults::nextItems,            "alice bob carol", errSecItemNotFound, true},
  {"AllItems",                 &LostResults::allItems,             "alice bob carol", 0, true},
  {"CopyMatchingItems",        &LostResults::matchingItems,        "alice bob carol", 0, false},
  {"CopyMatchingDictionaries", &LostResults::matchingDictionaries, "String alice/String svc String bob/String svc String carol/String svc", 0, false},
  {"CopyMatching",             &LostResults::matchingDictionary,   "String bob/String svc", 0, false},
  {"Account",                  &LostResults::account,              "bob", 0, false},
};

INSTANTIATE_TEST_SUITE_P(Reads, LostResults, testing::ValuesIn(kReads),
                         [](const testing::TestParamInfo<LostResultCase> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kc_test
