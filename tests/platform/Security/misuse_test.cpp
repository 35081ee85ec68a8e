/*
** misuse_test.cpp: the arguments the Mac's Security framework reads through without a
** check. A program that passes one crashes on a Mac; the stand-in stops the process with
** "Security: <call>: <what>", so a fault of the plug-in shows in a test.
*/
#include <Security/Security.h>
#include <gtest/gtest.h>

namespace {

// Passes malformed arguments to the Security calls and expects each call to stop its process with
// a known message. The cases sit in one table of message and function; a loop runs them one by
// one, each in a child process, so one stop does not keep the next case from running. Several
// cases share the same malformed list, which claims two attributes but has no array behind them.
SecKeychainAttributeList *CountWithoutAttributes() {
    // Static, so the pointer handed back still names a live list when the call under test reads
    // it.
    static SecKeychainAttributeList list = { 2, nullptr };
    return &list;
}

TEST(SecurityDeathTest, ArgumentsTheMacCrashesOnStopTheProcess) {
    struct Case { const char *message; void (*call)(); };
    const Case cases[] = {
        {"SecKeychainItemCopyContent: an attribute list with a count but no attributes",
         [] { SecKeychainItemCopyContent(nullptr, nullptr, CountWithoutAttributes(), nullptr, nullptr); }},
        {"SecKeychainItemModifyContent: an attribute list",
         [] { SecKeychainItemModifyContent(nullptr, CountWithoutAttributes(), 0, nullptr); }},
        {"SecKeychainItemModifyAttributesAndData: an attribute list",
         [] { SecKeychainItemModifyAttributesAndData(nullptr, CountWithoutAttributes(), 0, nullptr); }},
        {"SecKeychainItemCreateFromContent: an attribute list",
         [] { SecKeychainItemCreateFromContent(kSecGenericPasswordItemClass, CountWithoutAttributes(), 0, nullptr,
                                               nullptr, nullptr, nullptr); }},
        {"SecKeychainSearchCreateFromAttributes: an attribute list",
         [] { SecKeychainSearchCreateFromAttributes(nullptr, kSecGenericPasswordItemClass, CountWithoutAttributes(),
                                                    nullptr); }},
        {"SecKeychainUnlock: NULL password with a length",
         [] { SecKeychainUnlock(nullptr, 3, nullptr, true); }},
        {"SecKeychainOpen: called with a NULL path",
         [] { SecKeychainRef keychain = nullptr; SecKeychainOpen(nullptr, &keychain); }},
    };
    for (const Case &c : cases) EXPECT_DEATH(c.call(), c.message);
}

}  // namespace
