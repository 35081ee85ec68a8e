/*
** keychain_services.cpp: presence of the weakly bound dictionary item calls. A weak
** reference to a function or constant the running framework lacks has the address null.
*/
#include "frame/keychain_services.h"

bool SecItemAddPresent() { return &SecItemAdd != nullptr; }
bool SecItemCopyMatchingPresent() { return &SecItemCopyMatching != nullptr; }
bool SecItemUpdatePresent() { return &SecItemUpdate != nullptr; }
bool SecItemDeletePresent() { return &SecItemDelete != nullptr; }

/* kSecUseKeychain is a constant of 10.7; its address test is the guard. */
KC_BEGIN_WEAK_CONSTANT_READS
bool SecItemAddToKeychainPresent() { return SecItemAddPresent() && &kSecUseKeychain != nullptr; }
KC_END_WEAK_CONSTANT_READS
