// kc_check_changes KEYCHAIN PASSWORD OUTPUT: after a run of tests/scripts/changes.kcs (whole
// or cut short), holds the keychain to the lines the run printed (OUTPUT): every change the
// run reported ("step N") is there whole, a change reported as failed ("failed N") left no
// trace, the change in progress when the run ended is there whole or not at all, nothing
// after it happened, and no read gave a wrong answer ("wrong N"). Exit 0: as reported; 1: an
// item wrong, lost, half changed or claimed changed but not changed; 2: the keychain cannot
// be read; 3: the keychain is as reported but a read gave a wrong answer with success.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "stored_items.h"

namespace {

struct Item {
  std::string service, label, secret;
  bool operator==(const Item &other) const {
    return service == other.service && label == other.label && secret == other.secret;
  }
};
using Keychain = std::map<std::string, Item>;  // by account, which is unique in the script

void SetWhere(Keychain &k, const std::string &service, const std::function<void(Item &)> &change) {
  for (auto &[account, item] : k)
    if (service.empty() || item.service == service) change(item);
}

// The script's changes, by step number, as they act on the keychain.
const std::map<int, std::function<void(Keychain &)>> &Changes() {
  static const std::map<int, std::function<void(Keychain &)>> changes = {
      {1, [](Keychain &k) { k["a1"] = {"svcA", "a1", "a1 one"}; }},
      {2, [](Keychain &k) { k["a2"] = {"svcA", "a2", "a2 one"}; }},
      {3, [](Keychain &k) { k["a3"] = {"svcA", "a3", "a3 one"}; }},
      {4, [](Keychain &k) { k["b1"] = {"svcB", "b1", "b1 one"}; }},
      {5, [](Keychain &k) { SetWhere(k, "svcA", [](Item &i) { i.label = "A two", i.secret = "a two"; }); }},
      {8, [](Keychain &k) {
         auto found = k.find("b1");
         if (found == k.end()) return;
         k["b1 renamed"] = found->second;
         k.erase(found);
       }},
      {9, [](Keychain &k) {
         for (auto it = k.begin(); it != k.end();) it = it->second.service == "svcA" ? k.erase(it) : std::next(it);
       }},
      {10, [](Keychain &k) { k["a4"] = {"svcA", "a4", "a4 one"}; }},
      {12, [](Keychain &k) { SetWhere(k, "", [](Item &i) { i.secret = "three"; }); }},
  };
  return changes;
}

// The keychain after the changes up to and including step last.
Keychain After(int last) {
  Keychain k;
  for (const auto &[step, change] : Changes())
    if (step <= last) change(k);
  return k;
}

std::string Describe(const Keychain &k) {
  std::string out;
  for (const auto &[account, item] : k)
    out += "  " + item.service + "/" + account + " label \"" + item.label + "\" secret \"" + item.secret + "\"\n";
  return out.empty() ? "  (no items)\n" : out;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: kc_check_changes KEYCHAIN PASSWORD OUTPUT\n");
    return 2;
  }
  int reported = 0, failed = 0, wrong = 0;
  std::ifstream output(argv[3]);
  std::string line;
  while (std::getline(output, line)) {
    std::istringstream words(line);
    std::string word;
    int step = 0;
    if (!(words >> word >> step)) continue;
    if (word == "step" && step > reported) reported = step;
    if (word == "failed") failed = step;
    if (word == "wrong") wrong = step;
  }

  SecKeychainSetUserInteractionAllowed(false);
  SecKeychainRef keychain = nullptr;
  if (SecKeychainOpen(argv[1], &keychain) != errSecSuccess) return 2;
  std::vector<alloc_sweep::StoredItem> items;
  const bool read = SecKeychainUnlock(keychain, static_cast<UInt32>(std::strlen(argv[2])), argv[2], true) == errSecSuccess &&
                    alloc_sweep::ReadItems(keychain, kSecGenericPasswordItemClass,
                                           {kSecServiceItemAttr, kSecAccountItemAttr, kSecLabelItemAttr}, &items);
  CFRelease(keychain);
  if (!read) return 2;
  Keychain stored;
  for (alloc_sweep::StoredItem &item : items) {
    const std::string account = item.attributes[kSecAccountItemAttr];
    if (stored.count(account) != 0) {
      std::printf("two items of account %s\n", account.c_str());
      return 1;
    }
    stored[account] = {item.attributes[kSecServiceItemAttr], item.attributes[kSecLabelItemAttr], item.secret};
  }

  // Every reported change is there; the next one is there whole or not at all, and not at
  // all when it was reported as failed.
  auto next = Changes().upper_bound(reported);
  const Keychain without = After(reported);
  const bool asReported = stored == without ||
                          (next != Changes().end() && next->first != failed && stored == After(next->first));
  if (asReported && wrong != 0) std::printf("a read of step %d gave a wrong answer with success\n", wrong);
  if (asReported) return wrong != 0 ? 3 : 0;
  std::printf("after step %d (%s) the keychain holds\n%swhere it should hold\n%s", reported,
              failed != 0 ? ("step " + std::to_string(failed) + " failed").c_str() : "the next in progress",
              Describe(stored).c_str(), Describe(without).c_str());
  if (next != Changes().end() && next->first != failed)
    std::printf("or, with step %d\n%s", next->first, Describe(After(next->first)).c_str());
  return 1;
}
