/*
** return_flag_program.c: a program written for 64-bit Macs, against nothing but Apple's
** Security and Core Foundation interfaces. Like Python's keyring (its ctypes backend), it asks
** for an item's data with kSecReturnData set to CFNumberCreate(kCFNumberSInt32Type, 1) and
** reads the result as CFData: on a 64-bit Mac a small CFNumber 1 is CFEqual to kCFBooleanTrue
** (Security-57740 SecItem.cpp tests each return key with CFEqual(kCFBooleanTrue, value)).
**   return_flag_program KEYCHAIN-PATH    exits 0 when the data came back as CFData
*/
#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>

static int Fail(const char *what, OSStatus status) {
    fprintf(stderr, "return_flag_program: %s (%d)\n", what, (int)status);
    return 1;
}

static CFDictionaryRef NewQuery(CFTypeRef returnFlag) {
    const void *keys[] = {kSecClass, kSecAttrService, kSecReturnData};
    const void *values[] = {kSecClassGenericPassword, CFSTR("mail"), returnFlag};
    return CFDictionaryCreate(NULL, keys, values, 3, &kCFTypeDictionaryKeyCallBacks,
                              &kCFTypeDictionaryValueCallBacks);
}

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    SecKeychainRef keychain = NULL;
    OSStatus status = SecKeychainCreate(argv[1], 2, "pw", false, NULL, &keychain);
    if (status != errSecSuccess) return Fail("SecKeychainCreate", status);
    status = SecKeychainAddGenericPassword(keychain, 4, "mail", 2, "me", 6, "s3cret", NULL);
    if (status != errSecSuccess) return Fail("SecKeychainAddGenericPassword", status);

    int32_t one = 1;
    CFNumberRef flag = CFNumberCreate(NULL, kCFNumberSInt32Type, &one);
    CFDictionaryRef query = NewQuery(flag);
    CFTypeRef result = NULL;
    status = SecItemCopyMatching(query, &result);
    CFRelease(query);
    CFRelease(flag);
    CFRelease(keychain);
    if (status != errSecSuccess) return Fail("SecItemCopyMatching", status);
    if (CFGetTypeID(result) != CFDataGetTypeID()) return Fail("the result is not CFData", 0);
    int same = CFDataGetLength((CFDataRef)result) == 6 &&
               memcmp(CFDataGetBytePtr((CFDataRef)result), "s3cret", 6) == 0;
    CFRelease(result);
    return same ? 0 : Fail("the data differs", 0);
}
