/*
** session_client.c: a program that knows nothing of the stand-ins: it never creates, opens
** or unlocks a keychain. It stores, reads and deletes one secret in the default keychain,
** first with SecKeychainAddGenericPassword and its kin, then with SecItemAdd and its kin,
** and fails when any call does: the keychain must already be unlocked for the session.
*/
#include <Security/Security.h>

#include <stdio.h>
#include <string.h>

static int Fail(const char *call, OSStatus status) {
    fprintf(stderr, "session_client: %s gave %ld\n", call, (long)status);
    return 1;
}

static int WithKeychainCalls(void) {
    SecKeychainItemRef item = NULL;
    OSStatus status = SecKeychainAddGenericPassword(NULL, 4, "mail", 2, "me", 6, "s3cret", NULL);
    if (status != errSecSuccess) return Fail("SecKeychainAddGenericPassword", status);
    UInt32 length = 0;
    void *data = NULL;
    status = SecKeychainFindGenericPassword(NULL, 4, "mail", 2, "me", &length, &data, &item);
    if (status != errSecSuccess) return Fail("SecKeychainFindGenericPassword", status);
    int same = length == 6 && memcmp(data, "s3cret", 6) == 0;
    SecKeychainItemFreeContent(NULL, data);
    status = SecKeychainItemDelete(item);
    CFRelease(item);
    if (status != errSecSuccess) return Fail("SecKeychainItemDelete", status);
    return same ? 0 : Fail("SecKeychainFindGenericPassword (another secret)", 0);
}

static CFMutableDictionaryRef NewQuery(CFStringRef service) {
    CFMutableDictionaryRef query = CFDictionaryCreateMutable(NULL, 0, &kCFTypeDictionaryKeyCallBacks,
                                                             &kCFTypeDictionaryValueCallBacks);
    CFDictionarySetValue(query, kSecClass, kSecClassGenericPassword);
    CFDictionarySetValue(query, kSecAttrService, service);
    return query;
}

static int WithItemCalls(void) {
    CFStringRef service = CFStringCreateWithCString(NULL, "web", kCFStringEncodingUTF8);
    CFDataRef secret = CFDataCreate(NULL, (const UInt8 *)"pa55", 4);
    CFMutableDictionaryRef add = NewQuery(service);
    CFDictionarySetValue(add, kSecValueData, secret);
    OSStatus added = SecItemAdd(add, NULL);
    CFMutableDictionaryRef find = NewQuery(service);
    CFDictionarySetValue(find, kSecReturnData, kCFBooleanTrue);
    CFTypeRef found = NULL;
    OSStatus read = added == errSecSuccess ? SecItemCopyMatching(find, &found) : added;
    int same = read == errSecSuccess && CFEqual(found, secret);
    if (found != NULL) CFRelease(found);
    CFMutableDictionaryRef remove = NewQuery(service);
    OSStatus deleted = read == errSecSuccess ? SecItemDelete(remove) : read;
    CFRelease(remove);
    CFRelease(find);
    CFRelease(add);
    CFRelease(secret);
    CFRelease(service);
    if (added != errSecSuccess) return Fail("SecItemAdd", added);
    if (read != errSecSuccess) return Fail("SecItemCopyMatching", read);
    if (deleted != errSecSuccess) return Fail("SecItemDelete", deleted);
    return same ? 0 : Fail("SecItemCopyMatching (another secret)", 0);
}

int main(void) {
    if (WithKeychainCalls() != 0 || WithItemCalls() != 0) return 1;
    puts("stored, read and deleted");
    return 0;
}
