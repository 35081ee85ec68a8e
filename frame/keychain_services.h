/*
** keychain_services.h: the plug-in's binding to Keychain Services.
**
** Every call of the framework is made by its platform name. The four dictionary item calls
** are bound weakly: on a system without them the plug-in still loads, and their callers test
** presence first and fail without calling.
**
** References the framework hands out (copy, create, open, find, add, next, SecItem results)
** belong to the caller, who releases them with CFRelease.
*/
#ifndef FRAME_KEYCHAIN_SERVICES_H
#define FRAME_KEYCHAIN_SERVICES_H

#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>

/* True when the running system has the named dictionary item call. */
bool SecItemAddPresent();
bool SecItemCopyMatchingPresent();
bool SecItemUpdatePresent();
bool SecItemDeletePresent();

#endif /* FRAME_KEYCHAIN_SERVICES_H */
