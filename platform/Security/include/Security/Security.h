/*
** Security.h: Keychain Services, the one header a program includes.
**
** Where the Mac's framework reads through an argument without a check, a bad one crashes
** the program there; these calls then stop the process with "Security: <call>: <what>" on
** standard error: an attribute list whose count is not 0 but whose attr is NULL
** (SecKeychainItemCopyContent, SecKeychainItemModifyContent,
** SecKeychainItemModifyAttributesAndData, SecKeychainItemCreateFromContent,
** SecKeychainSearchCreateFromAttributes), NULL password data with a length
** (SecKeychainAddGenericPassword, SecKeychainAddInternetPassword,
** SecKeychainItemCreateFromContent) and a NULL password with a length that is to be used
** (SecKeychainUnlock).
*/
#ifndef SECURITY_SECURITY_H
#define SECURITY_SECURITY_H

#include <Security/SecBase.h>
#include <Security/SecKeychain.h>
#include <Security/SecKeychainItem.h>
#include <Security/SecKeychainSearch.h>
#include <Security/SecItem.h>

#endif /* SECURITY_SECURITY_H */
