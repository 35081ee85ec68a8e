/*
** misuse.cpp: stopping the process where the Mac's Security framework would crash.
*/
#include "misuse.h"

#include <cstdio>
#include <cstdlib>

namespace kcstore {

void Misuse(const char *call, const char *what) {
    std::fprintf(stderr, "Security: %s: %s\n", call, what);
    std::fflush(stderr);
    std::abort();
}

void CheckAttributeList(const SecKeychainAttributeList *list, const char *call) {
    if (list != nullptr && list->count != 0 && list->attr == nullptr)
        Misuse(call, "an attribute list with a count but no attributes");
}

void CheckBytes(const void *data, UInt32 length, const char *call, const char *what) {
    if (data == nullptr && length != 0) Misuse(call, what);
}

}  // namespace kcstore
