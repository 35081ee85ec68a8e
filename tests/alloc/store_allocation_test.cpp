// The Security stand-in with each allocation of a call failed in turn, malloc's included (the
// failing allocator: failing_alloc.h), so SQLite and Core Foundation run out of memory too: a
// call that reports success made its change whole, one that reports a failure made none, and
// none hangs.

#include <gtest/gtest.h>

#include <Security/Security.h>
#include <Security/SecurityTestControl.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "failing_alloc.h"
#include "stored_items.h"

namespace {

class StoreAllocation : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/kc-store-alloc-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    setenv("HOME", folder, 1);
    SecTest::ResetAll();
    const std::string path = folder_ + "/s.keychain";
    ASSERT_EQ(SecKeychainCreate(path.c_str(), 6, "secret", false, nullptr, &keychain_), errSecSuccess);
  }
  void TearDown() override {
    if (keychain_ != nullptr) CFRelease(keychain_);
    std::system(("rm -rf '" + folder_ + "'").c_str());
  }

  // Runs call with its n-th allocation failing for n = 1, 2, ... until a run fails none; prepare
  // runs before each with allocation working, check after it. Gives the number of runs that
  // failed an allocation.
  int sweep(const std::function<void()> &prepare, const std::function<OSStatus()> &call,
            const std::function<void(long n, OSStatus status)> &check) {
    for (long n = 1;; ++n) {
      prepare();
      FailingAllocArm(n);
      const OSStatus status = call();
      const bool failed = FailingAllocFailed() != 0;
      FailingAllocDisarm();
      check(n, status);
      if (!failed) return static_cast<int>(n - 1);
    }
  }

  OSStatus add(const std::string &account, const std::string &secret, SecKeychainItemRef *item = nullptr) {
    return SecKeychainAddGenericPassword(keychain_, 3, "svc", static_cast<UInt32>(account.size()), account.data(),
                                         static_cast<UInt32>(secret.size()), secret.data(), item);
  }

  // The label and secret of each generic password, by account.
  std::map<std::string, std::pair<std::string, std::string>> items() {
    std::vector<alloc_sweep::StoredItem> read;
    EXPECT_TRUE(alloc_sweep::ReadItems(keychain_, kSecGenericPasswordItemClass, {kSecAccountItemAttr, kSecLabelItemAttr},
                                       &read));
    std::map<std::string, std::pair<std::string, std::string>> out;
    for (alloc_sweep::StoredItem &item : read)
      out[item.attributes[kSecAccountItemAttr]] = {item.attributes[kSecLabelItemAttr], item.secret};
    return out;
  }

  // A query of every generic password of service "svc".
  CFDictionaryRef everyMatch() {
    const void *keys[] = {kSecClass, kSecAttrService, kSecMatchLimit};
    const void *values[] = {kSecClassGenericPassword, CFSTR("svc"), kSecMatchLimitAll};
    return CFDictionaryCreate(nullptr, keys, values, 3, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  }

  std::string folder_;
  SecKeychainRef keychain_ = nullptr;
};

TEST_F(StoreAllocation, AnAddThatReportsAFailureStoresNothing) {
  long attempt = 0;
  const int runs = sweep([&] { ++attempt; },
                         [&] {
                           SecKeychainItemRef item = nullptr;
                           OSStatus status = add("account " + std::to_string(attempt), "secret", &item);
                           if (item != nullptr) CFRelease(item);
                           return status;
                         },
                         [&](long n, OSStatus status) {
                           EXPECT_EQ(items().count("account " + std::to_string(attempt)), status == errSecSuccess ? 1u : 0u)
                               << n << ": " << status;
                         });
  EXPECT_GT(runs, 10);
}

TEST_F(StoreAllocation, AnUpdateOfEveryMatchChangesAllOrNone) {
  for (const char *account : {"a1", "a2", "a3"}) ASSERT_EQ(add(account, "old"), errSecSuccess);
  CFDictionaryRef query = everyMatch();
  CFDictionaryRef change = nullptr;
  std::string label;
  int made = 0;
  const int runs = sweep(
      [&] {   /* a new label each run, so a run's change is told from the last one's */
        label = "label " + std::to_string(++made);
        CFStringRef text = CFStringCreateWithCString(nullptr, label.c_str(), kCFStringEncodingUTF8);
        const void *keys[] = {kSecAttrLabel};
        const void *values[] = {text};
        if (change != nullptr) CFRelease(change);
        change = CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                                    &kCFTypeDictionaryValueCallBacks);
        CFRelease(text);
      },
      [&] { return SecItemUpdate(query, change); },
      [&](long n, OSStatus status) {
        int changed = 0;
        for (const auto &[account, item] : items()) changed += item.first == label ? 1 : 0;
        EXPECT_EQ(changed, status == errSecSuccess ? 3 : 0) << n << ": " << status;
      });
  CFRelease(change);
  CFRelease(query);
  EXPECT_GT(runs, 10);
}

TEST_F(StoreAllocation, ADeleteOfEveryMatchDeletesAllOrNone) {
  CFDictionaryRef query = everyMatch();
  const int runs = sweep(
      [&] {
        for (const char *account : {"a1", "a2", "a3"}) add(account, "old");
      },
      [&] { return SecItemDelete(query); },
      [&](long n, OSStatus status) { EXPECT_EQ(items().size(), status == errSecSuccess ? 0u : 3u) << n << ": " << status; });
  CFRelease(query);
  EXPECT_GT(runs, 10);
}

// A step of a search that fails for want of memory keeps its match for the next step: a
// search stepped to its end, each failed step tried again, gives every match once.
TEST_F(StoreAllocation, ASearchStepThatFailsKeepsItsMatch) {
  for (const char *account : {"a1", "a2", "a3"}) ASSERT_EQ(add(account, "old"), errSecSuccess);
  SecKeychainSearchRef search = nullptr;
  const int runs = sweep(
      [&] {
        if (search != nullptr) CFRelease(search);
        ASSERT_EQ(SecKeychainSearchCreateFromAttributes(keychain_, kSecGenericPasswordItemClass, nullptr, &search),
                  errSecSuccess);
      },
      [&] {
        int found = 0;
        OSStatus status = errSecSuccess;
        for (int step = 0; step < 10 && status != errSecItemNotFound; ++step) {
          SecKeychainItemRef item = nullptr;
          status = SecKeychainSearchCopyNext(search, &item);
          if (item != nullptr) CFRelease(item), ++found;
        }
        return found == 3 ? errSecSuccess : errSecItemNotFound;
      },
      [&](long n, OSStatus status) { EXPECT_EQ(status, errSecSuccess) << n << ": a match was passed over"; });
  CFRelease(search);
  EXPECT_GT(runs, 3);
}

}  // namespace
