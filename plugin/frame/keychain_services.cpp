/*
** keychain_services.cpp: presence of the weakly bound dictionary item calls. A weak
** reference to a function the running framework lacks has the address null.
*/
#include "frame/keychain_services.h"

bool SecItemAddPresent() { return &SecItemAdd != nullptr; }
bool SecItemCopyMatchingPresent() { return &SecItemCopyMatching != nullptr; }
bool SecItemUpdatePresent() { return &SecItemUpdate != nullptr; }
bool SecItemDeletePresent() { return &SecItemDelete != nullptr; }
