/*
** allocation_test.cpp: memory running out inside the string calls. The allocator of
** failing_new.h makes the n-th operator new from the moment a test arms it throw std::bad_alloc;
** a creator gives NULL for it, a change that cannot report it stops the process, and no
** exception leaves a call.
*/
#include <gtest/gtest.h>

#include <CoreFoundation/CFTestControl.h>
#include <CoreFoundation/CoreFoundation.h>

#include "failing_new.h"

#include <cstdlib>
#include <functional>
#include <new>
#include <string>

namespace {

/* Texts with a character beyond 8 bits, so that the strings made of them keep UTF-16 units
** in a body of their own (a narrow string is one block, which operator new never makes). */
const UInt8 kText[] = "some text, long enough to need room of its own \xE2\x82\xAC";
const UniChar kUnits[] = {'u', 'n', 'i', 't', 0x20AC};

/* Each creator with its n-th allocation failing, for every n until one run reaches no failure:
** it gives a whole result or NULL, never an exception, and leaves no object behind. */
TEST(StringAllocation, ACreatorThatRunsOutOfMemoryGivesNull) {
    CFStringRef source = CFSTR("a,\xE2\x82\xAC\xE2\x82\xAC,c");
    CFMutableStringRef mutableSource = CFStringCreateMutableCopy(nullptr, 0, source);
    struct Case {
        const char *what;
        std::function<CFTypeRef()> create;
    };
    const Case cases[] = {
        {"with bytes", [] { return CFStringCreateWithBytes(nullptr, kText, sizeof kText - 1, kCFStringEncodingUTF8, false); }},
        {"with a C string", [] { return CFStringCreateWithCString(nullptr, "a C string \xE2\x82\xAC", kCFStringEncodingUTF8); }},
        {"with characters", [] { return CFStringCreateWithCharacters(nullptr, kUnits, 5); }},
        {"a substring", [&] { return CFStringCreateWithSubstring(nullptr, source, CFRangeMake(1, 3)); }},
        {"a copy", [&] { return CFStringCreateCopy(nullptr, mutableSource); }},
        {"a mutable copy", [&] { return CFStringCreateMutableCopy(nullptr, 0, source); }},
        {"external representation", [&] { return CFStringCreateExternalRepresentation(nullptr, source, kCFStringEncodingUTF8, 0); }},
    };
    for (const Case &c : cases) {
        const CFIndex live = CFTestLiveObjectCount();
        int failed = 0;
        for (int n = 0;; n++) {
            CFTypeRef made = nullptr;
            gAllocationsBeforeFailure = n;
            try {
                made = c.create();
            } catch (...) {
                ADD_FAILURE() << c.what << ": an exception left the call when allocation " << n << " failed";
            }
            const bool reached = gAllocationsBeforeFailure < 0;
            gAllocationsBeforeFailure = -1;
            if (made != nullptr) CFRelease(made);
            EXPECT_EQ(CFTestLiveObjectCount(), live) << c.what << " at " << n;
            if (!reached) {
                EXPECT_NE(made, nullptr) << c.what;
                break;
            }
            EXPECT_EQ(made, nullptr) << c.what << ": a result made without allocation " << n;
            failed++;
        }
        EXPECT_GT(failed, 0) << c.what << " allocates";
    }
    CFRelease(mutableSource);
}

/* A change of a mutable string cannot report memory running out: the process stops with a
** message instead of letting an exception out of a C function. */
TEST(StringAllocationDeathTest, AChangeThatRunsOutOfMemoryStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH({
        CFMutableStringRef s = CFStringCreateMutable(nullptr, 0);
        gAllocationsBeforeFailure = 0;
        CFStringAppendCString(s, "appended", kCFStringEncodingUTF8);
    }, "CFStringAppendCString.*out of memory");
}

}  // namespace
