/*
** cstd_excluded.c: with CF_EXCLUDE_CSTD_HEADERS defined, CoreFoundation.h leaves the C standard
** headers out (CF-855): the macros of stdio.h, limits.h and stdlib.h stay undefined.
*/
#define CF_EXCLUDE_CSTD_HEADERS 1
#include <CoreFoundation/CoreFoundation.h>

#if defined(EOF) || defined(SEEK_SET) || defined(CHAR_BIT) || defined(EXIT_SUCCESS)
#error "CF_EXCLUDE_CSTD_HEADERS still brought a C standard header"
#endif

int CStandardHeadersLeftOutOnRequest(void) { return 1; }
