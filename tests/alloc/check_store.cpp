// kc_check_store KEYCHAIN PASSWORD [OUTPUT]: after a run of tests/scripts/passwords.kcs (whole
// or cut short), checks that the keychain holds only items the script means to store, each
// with a secret the script gave it (what the run printed, OUTPUT, is not needed). Exit 0: all
// as meant; 1: a wrong item; 2: the keychain cannot be read.
#include <cstdio>
#include <cstring>

#include "stored_items.h"

int main(int argc, char **argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: kc_check_store KEYCHAIN PASSWORD [OUTPUT]\n");
    return 2;
  }
  using alloc_sweep::AllowedItem;
  using alloc_sweep::Native;
  const std::vector<AllowedItem> allowed = {
    {kSecGenericPasswordItemClass, {{kSecServiceItemAttr, "mail"}, {kSecAccountItemAttr, "alice"}}, {"s3cret"}},
    {kSecGenericPasswordItemClass, {{kSecServiceItemAttr, "mail"}, {kSecAccountItemAttr, "bob"}},
     {std::string("bytes\0too", 9), "n3w"}},
    {kSecInternetPasswordItemClass,
     {{kSecServerItemAttr, "example.com"}, {kSecSecurityDomainItemAttr, ""}, {kSecAccountItemAttr, "alice"},
      {kSecPathItemAttr, "/login"}, {kSecPortItemAttr, Native(443)}, {kSecProtocolItemAttr, Native(kSecProtocolTypeHTTPS)}},
     {"web pw"}},
  };
  SecKeychainSetUserInteractionAllowed(false);
  SecKeychainRef keychain = nullptr;
  if (SecKeychainOpen(argv[1], &keychain) != errSecSuccess) return 2;
  const OSStatus unlocked = SecKeychainUnlock(keychain, static_cast<UInt32>(std::strlen(argv[2])), argv[2], true);
  const int wrong = unlocked == errSecSuccess ? alloc_sweep::WrongItems(keychain, allowed) : -1;
  CFRelease(keychain);
  if (wrong < 0) return 2;
  if (wrong > 0) std::printf("%d wrong item(s) in %s\n", wrong, argv[1]);
  return wrong > 0 ? 1 : 0;
}
