/*
** Security.h: Keychain Services, the one header a program includes.
*/
#ifndef SECURITY_SECURITY_H
#define SECURITY_SECURITY_H

#include <Security/SecBase.h>
#include <Security/SecKeychain.h>
#include <Security/SecKeychainItem.h>
#include <Security/SecKeychainSearch.h>
#if defined(__has_include)
#if __has_include(<Security/SecItem.h>)
#include <Security/SecItem.h>
#endif
#else
#include <Security/SecItem.h>
#endif

#endif /* SECURITY_SECURITY_H */
