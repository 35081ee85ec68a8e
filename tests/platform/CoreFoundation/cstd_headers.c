/*
** cstd_headers.c: a C file that includes only CoreFoundation.h and then uses the C standard
** headers, as programs written for the Mac do (CF-855 CoreFoundation.h brings them unless
** CF_EXCLUDE_CSTD_HEADERS is defined). It compiling is most of the test.
*/
#include <CoreFoundation/CoreFoundation.h>

int CStandardHeadersArriveWithCoreFoundation(void) {
    char text[16];
    errno = 0;
    bool fits = snprintf(text, sizeof text, "%d", INT_MAX) == 10;
    jmp_buf place;
    (void)place;
    (void)setlocale;
    (void)raise;
    (void)time;
    assert(fits);
    return fits && memcmp(text, "2147483647", 10) == 0 && isdigit((unsigned char)text[0]) &&
           errno == 0 && DBL_DIG >= 15 && fabs(-1.0) == 1.0 && abs(-2) == 2;
}
