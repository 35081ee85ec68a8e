/*
** legacy_probe.cpp: a program that reports which build of the Security library it was
** loaded with, for legacy_test.cpp. Exit 0: the dictionary item calls are there; 1: they
** are not (the older-system build); 2: the library did not answer.
*/
#include <Security/Security.h>

int main() {
    UInt32 version = 0;
    if (SecKeychainGetVersion(&version) != errSecSuccess || version == 0) return 2;
    bool dictionaryCalls = SecItemAdd != nullptr && SecItemCopyMatching != nullptr && SecItemUpdate != nullptr &&
                           SecItemDelete != nullptr;
    return dictionaryCalls ? 0 : 1;
}
