/*
** hello.c: a C program built against the installed stand-ins with nothing but
** `pkg-config --cflags --libs Security`: it makes a keychain at argv[1], stores a password,
** reads it back and prints it, and fails when a Core Foundation object outlives its use.
*/
#include <Security/Security.h>

#include <stdio.h>
#include <string.h>

/* The stand-in's count of live Core Foundation objects (its test-control interface). */
CFIndex CFTestLiveObjectCount(void);

static int Fail(const char *call, OSStatus status) {
    fprintf(stderr, "hello: %s gave %ld\n", call, (long)status);
    return 1;
}

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    CFIndex liveAtStart = CFTestLiveObjectCount();
    SecKeychainRef keychain = NULL;
    OSStatus status = SecKeychainCreate(argv[1], 2, "pw", 0, NULL, &keychain);
    if (status != errSecSuccess) return Fail("SecKeychainCreate", status);
    status = SecKeychainAddGenericPassword(keychain, 4, "mail", 2, "me", 6, "s3cret", NULL);
    if (status != errSecSuccess) return Fail("SecKeychainAddGenericPassword", status);
    UInt32 length = 0;
    void *data = NULL;
    status = SecKeychainFindGenericPassword(keychain, 4, "mail", 2, "me", &length, &data, NULL);
    if (status != errSecSuccess) return Fail("SecKeychainFindGenericPassword", status);
    printf("%.*s\n", (int)length, (const char *)data);
    SecKeychainItemFreeContent(NULL, data);
    CFRelease(keychain);
    return CFTestLiveObjectCount() == liveAtStart ? 0 : 3;
}
