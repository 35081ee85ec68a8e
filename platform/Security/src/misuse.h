/*
** misuse.h: the arguments that the Mac's Security framework reads or writes through without
** a check. A program that passes one crashes there on a Mac; here the process stops with
** "Security: <call>: <what>" on standard error, as Core Foundation's stand-in does for
** CFRelease(NULL), so that a test meets the fault instead of a forgiving status.
*/
#ifndef SECURITY_MISUSE_H
#define SECURITY_MISUSE_H

#include <Security/SecKeychainItem.h>

namespace kcstore {

/* Stops the process with "Security: <call>: <what>". */
[[noreturn]] void Misuse(const char *call, const char *what);

/* Stops the process when list counts attributes but its attr is NULL: the Mac walks the
** count's attributes. */
void CheckAttributeList(const SecKeychainAttributeList *list, const char *call);

/* Stops the process when data is NULL but length says there are bytes to read: the Mac
** copies them. */
void CheckBytes(const void *data, UInt32 length, const char *call, const char *what);

}  // namespace kcstore

#endif
