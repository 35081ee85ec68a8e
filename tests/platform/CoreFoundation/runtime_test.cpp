/*
** runtime_test.cpp: reference counts, live counts, constants, type registration by another
** library, failure injection and the fatal misuse checks.
*/
#include "cf_test_support.h"

#include <cstdio>
#include <cstring>
#include <thread>

namespace {

using Runtime = CFTest;

TEST_F(Runtime, RetainAndReleaseCountReferencesAndTheLastReleaseFrees) {
    // Counts are taken relative to this value, so objects that are already alive do not matter.
    CFIndex before = CFTestLiveObjectCount();
    CFStringRef s = NewString("counted");
    EXPECT_EQ(CFTestLiveObjectCount(), before + 1);
    EXPECT_EQ(CFGetRetainCount(s), 1);
    // CFRetain hands back its argument, so the object is the same one, now with two references.
    // The first release must bring the count to 1 without freeing it, and only the second lowers
    // the live count.
    EXPECT_EQ(CFRetain(s), s);
    EXPECT_EQ(CFGetRetainCount(s), 2);
    CFRelease(s);
    EXPECT_EQ(CFGetRetainCount(s), 1);
    EXPECT_EQ(CFTestLiveObjectCount(), before + 1);
    CFRelease(s);
    EXPECT_EQ(CFTestLiveObjectCount(), before);
}

TEST_F(Runtime, ConstantsAreNeverFreedAndNeverCounted) {
    CFTypeRef constants[] = {kCFNull, kCFBooleanTrue, kCFBooleanFalse, CFSTR("constant"),
                             kCFNumberNaN, kCFNumberPositiveInfinity, kCFAllocatorSystemDefault};
    // Taken after the table is filled, so that a constant made by CFSTR on its first use cannot
    // shift the count.
    CFIndex before = CFTestLiveObjectCount();
    for (CFTypeRef c : constants) {
        CFIndex count = CFGetRetainCount(c);
        // Two releases against one retain would leave a counted object one reference short. For a
        // constant the reported count must not move at all.
        CFRelease(c);
        CFRelease(c);
        CFRetain(c);
        EXPECT_EQ(CFGetRetainCount(c), count);
        EXPECT_TRUE(CFRuntimeIsImmortal(c));
    }
    EXPECT_EQ(CFTestLiveObjectCount(), before);
}

TEST_F(Runtime, EveryBuiltInTypeHasItsOwnIdAndName) {
    struct Row { CFTypeID id; const char *name; };
    const Row rows[] = {
        {CFAllocatorGetTypeID(),        "CFAllocator"},
        {CFNullGetTypeID(),             "CFNull"},
        {CFBooleanGetTypeID(),          "CFBoolean"},
        {CFNumberGetTypeID(),           "CFNumber"},
        {CFStringGetTypeID(),           "CFString"},
        {CFDataGetTypeID(),             "CFData"},
        {CFArrayGetTypeID(),            "CFArray"},
        {CFDictionaryGetTypeID(),       "CFDictionary"},
        {CFDateGetTypeID(),             "CFDate"},
        {CFTimeZoneGetTypeID(),         "CFTimeZone"},
        {CFURLGetTypeID(),              "CFURL"},
        {CFUUIDGetTypeID(),             "CFUUID"},
        {CFSetGetTypeID(),              "CFSet"},
        {CFBagGetTypeID(),              "CFBag"},
        {CFCharacterSetGetTypeID(),     "CFCharacterSet"},
        {CFBundleGetTypeID(),           "CFBundle"},
        {CFAttributedStringGetTypeID(), "CFAttributedString"},
        {CFErrorGetTypeID(),            "CFError"},
    };
    // Each ID is checked against the earlier rows only, which covers every pair once. The name is
    // read both as a C string and as a CFString, and the copied CFString has to be released.
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
        EXPECT_STREQ(CFRuntimeGetClassName(rows[i].id), rows[i].name);
        CFOwned<CFStringRef> name(CFCopyTypeIDDescription(rows[i].id));
        EXPECT_EQ(Utf8(name), rows[i].name);
        for (size_t j = 0; j < i; j++) EXPECT_NE(rows[i].id, rows[j].id) << rows[i].name;
    }
    // The reserved ID stands for no type, so there is no description to copy and nothing to
    // release.
    EXPECT_EQ(CFCopyTypeIDDescription(_kCFRuntimeNotATypeID), nullptr);
    EXPECT_EQ(CFGetTypeID(kCFNull), CFNullGetTypeID());
    EXPECT_EQ(CFGetTypeID(kCFBooleanTrue), CFBooleanGetTypeID());
    EXPECT_EQ(CFGetTypeID(CFSTR("x")), CFStringGetTypeID());
}

/* CF-855: the type ids a Mac program may have compiled in are fixed. */
TEST_F(Runtime, TypeIdsAreTheMacsFixedNumbers) {
    struct Row { CFTypeID id; CFTypeID mac; };
    const Row rows[] = {
        {CFAllocatorGetTypeID(),  2}, {CFStringGetTypeID(), 7},      {CFNullGetTypeID(), 16},
        {CFSetGetTypeID(),       17}, {CFDictionaryGetTypeID(), 18}, {CFArrayGetTypeID(), 19},
        {CFDataGetTypeID(),      20}, {CFBooleanGetTypeID(), 21},    {CFNumberGetTypeID(), 22},
    };
    // The numbers are compared literally: renumbering a type would break programs that have its ID
    // built in, even if the IDs stayed distinct.
    for (const Row &row : rows) EXPECT_EQ(row.id, row.mac) << CFRuntimeGetClassName(row.id);
}

/* "<Class 0x<object> [0x<allocator>]>" and what follows it. */
std::string DebugForm(const char *className, CFTypeRef cf, const std::string &rest) {
    char head[128];
    // The expected text is built at run time because it contains addresses. It fits only objects
    // that report the system default allocator, as those made with a null allocator do here.
    std::snprintf(head, sizeof head, "<%s %p [%p]>", className, cf, (const void *)kCFAllocatorSystemDefault);
    return head + rest;
}

/* CF-855: CFCopyDescription gives the debug form (the formatting form is what %@ shows). */
TEST_F(Runtime, CopyDescriptionGivesTheDebugForm) {
    int32_t five = 5;
    double half = -2.5;
    const UInt8 pw[] = {'p', 'w'};
    // Thirty bytes, 0x00 to 0x1d, are enough to make the description shorten the data: it shows
    // the first 16 bytes (00 to 0f) and the last 8 (16 to 1d), with dots for the 6 between them.
    UInt8 many[30];
    for (int i = 0; i < 30; i++) many[i] = (UInt8)i;
    CFOwned<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberSInt32Type, &five)),
        real(CFNumberCreate(nullptr, kCFNumberFloat64Type, &half));
    CFOwned<CFDataRef> data(CFDataCreate(nullptr, pw, 2)), large(CFDataCreate(nullptr, many, 30));
    CFOwned<CFStringRef> text(NewString("abc"));
    struct Row { const char *className; CFTypeRef cf; std::string rest; };
    // The debug form differs from the formatting form in detail: an integer carries its sign, so 5
    // becomes +5, and a double is printed with 20 decimals. Null has nothing after its header,
    // hence the empty text.
    const Row rows[] = {
        {"CFNumber",  number,         "{value = +5, type = kCFNumberSInt32Type}"},
        {"CFNumber",  real,           "{value = -2.50000000000000000000, type = kCFNumberFloat64Type}"},
        {"CFBoolean", kCFBooleanTrue, "{value = true}"},
        {"CFData",    data,           "{length = 2, capacity = 2, bytes = 0x7077}"},
        {"CFData",    large,          "{length = 30, capacity = 30, bytes = 0x000102030405060708090a0b0c0d0e0f"
                                      " ... 161718191a1b1c1d}"},
        {"CFString",  text,           "{contents = \"abc\"}"},
        {"CFNull",    kCFNull,        ""},
    };
    for (const Row &row : rows) EXPECT_EQ(DebugDescription(row.cf), DebugForm(row.className, row.cf, row.rest));
    EXPECT_EQ(Describe(number), "5") << "the formatting form stays the value";
    EXPECT_EQ(Describe(text), "abc");
}

/* A type registered the way another stand-in library registers its objects. */
struct Widget {
    // Must stay the first member: a Widget pointer and a CFTypeRef are cast to each other, so both
    // have to point at the base.
    CFRuntimeBase base;
    int           key;
    CFStringRef   label;   /* owned */
};
// Counts finalizer runs. It is shared by the whole process, so a test that reads it sets it to 0
// first.
int gFinalized = 0;
// Gives up what the object owns and leaves the object's own memory alone. The label must not be
// NULL here, because CFRelease stops the process on NULL.
void WidgetFinalize(CFTypeRef cf) {
    gFinalized++;
    CFRelease(((const Widget *)cf)->label);
}
// Only the key decides, so widgets with different labels can be equal. Both arguments are cast
// without a check and so must be Widgets.
Boolean WidgetEqual(CFTypeRef a, CFTypeRef b) { return ((const Widget *)a)->key == ((const Widget *)b)->key; }
// Uses the same field as WidgetEqual, so equal widgets hash alike. Adding the label to only one of
// the two functions would break that.
CFHashCode WidgetHash(CFTypeRef cf) { return (CFHashCode)((const Widget *)cf)->key; }
// Returns a new string that the caller has to release.
CFStringRef WidgetDescription(CFTypeRef cf) {
    return CFStringCreateWithFormat(nullptr, nullptr, CFSTR("<Widget %d %@>"), ((const Widget *)cf)->key, ((const Widget *)cf)->label);
}
// The runtime keeps the address of this record, not a copy, as
// RegisteredTypesWorkThroughTheGenericCalls checks, so the record has to live as long as the type
// is registered.
const CFRuntimeTypeInfo kWidgetInfo = {0, "Widget", WidgetFinalize, WidgetEqual, WidgetHash, WidgetDescription};
// A type with a name and no callbacks, for testing what the runtime does by default.
const CFRuntimeTypeInfo kPlainInfo = {0, "Plain", nullptr, nullptr, nullptr, nullptr};

CFTypeID WidgetTypeID() {
    // The static local registers the type on the first call only. Later calls return the same ID,
    // so widgets made in different tests share one type.
    static CFTypeID id = CFRuntimeRegisterType(&kWidgetInfo);
    return id;
}

Widget *NewWidget(int key, const char *label) {
    // The size passed is what follows the base, not the whole struct, hence the subtraction. The
    // caller owns the widget, which in turn owns its label. If creation fails no label is made and
    // NULL is returned.
    Widget *w = (Widget *)CFRuntimeCreateInstance(nullptr, WidgetTypeID(), sizeof(Widget) - sizeof(CFRuntimeBase));
    if (w != nullptr) {
        w->key = key;
        w->label = NewString(label);
    }
    return w;
}

TEST_F(Runtime, RegisteredTypesWorkThroughTheGenericCalls) {
    gFinalized = 0;
    CFTypeID id = WidgetTypeID();
    ASSERT_NE(id, (CFTypeID)_kCFRuntimeNotATypeID);
    EXPECT_STREQ(CFRuntimeGetClassName(id), "Widget");
    EXPECT_EQ(CFRuntimeGetTypeInfo(id), &kWidgetInfo);
    // a and b share the key 7 but not the label, so they must be equal, while c with key 8 must
    // not.
    CFOwned<CFTypeRef> a(NewWidget(7, "a")), b(NewWidget(7, "b")), c(NewWidget(8, "c"));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(CFGetTypeID(a), id);
    // The extra bytes start right after the base, which is where key lies. This is what makes the
    // size calculation in NewWidget right.
    EXPECT_EQ(CFRuntimeGetExtraBytes(a), (void *)&((Widget *)a.get())->key);
    EXPECT_TRUE(CFEqual(a, b));
    EXPECT_FALSE(CFEqual(a, c));
    EXPECT_FALSE(CFEqual(a, CFSTR("a")));
    EXPECT_EQ(CFHash(a), CFHash(b));
    EXPECT_EQ(Describe(c), "<Widget 8 c>");
    // The references are dropped here rather than at the end of the scope, so that the three
    // finalizers have run before the count is checked.
    a.reset();
    b.reset();
    c.reset();
    EXPECT_EQ(gFinalized, 3);
}

TEST_F(Runtime, TypesWithoutCallbacksUseIdentityAndTheClassName) {
    CFTypeID id = CFRuntimeRegisterType(&kPlainInfo);
    ASSERT_NE(id, (CFTypeID)_kCFRuntimeNotATypeID);
    CFOwned<CFTypeRef> a(CFRuntimeCreateInstance(nullptr, id, 8)), b(CFRuntimeCreateInstance(nullptr, id, 8));
    ASSERT_TRUE(a && b);
    // Without an equal callback an object equals only itself, even when the extra bytes of two
    // objects are the same.
    EXPECT_TRUE(CFEqual(a, a));
    EXPECT_FALSE(CFEqual(a, b));
    const unsigned char *extra = (const unsigned char *)CFRuntimeGetExtraBytes(a);
    for (int i = 0; i < 8; i++) EXPECT_EQ(extra[i], 0) << "extra bytes start zeroed";
    // rfind with position 0 tests for a prefix. The address after it changes from run to run, so
    // only the beginning is fixed.
    EXPECT_EQ(Describe(a).rfind("<Plain 0x", 0), 0u) << Describe(a);
    EXPECT_EQ(DebugDescription(a), DebugForm("Plain", a, ""));
}

TEST_F(Runtime, BadRegistrationsAndInstancesGiveNothing) {
    // A complete record except for the name, which a type cannot be registered without.
    const CFRuntimeTypeInfo nameless = {0, nullptr, nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(CFRuntimeRegisterType(nullptr), (CFTypeID)_kCFRuntimeNotATypeID);
    EXPECT_EQ(CFRuntimeRegisterType(&nameless), (CFTypeID)_kCFRuntimeNotATypeID);
    EXPECT_EQ(CFRuntimeCreateInstance(nullptr, 999, 0), nullptr);
    // The type is valid here, so the negative size alone must cause the refusal, just as the
    // unregistered ID 999 does in the call before it.
    EXPECT_EQ(CFRuntimeCreateInstance(nullptr, WidgetTypeID(), -1), nullptr);
}

CFTypeRef gKeptWidget;   /* constants live in globals, as here */

TEST_F(Runtime, ImmortalObjectsLeaveTheLiveCount) {
    CFIndex before = CFTestLiveObjectCount();
    CFTypeRef w = gKeptWidget = NewWidget(1, "kept");
    // Taken after the widget was made and so includes it, which is why the count has to fall by
    // one once the widget is immortal. The overall count in "before" was taken earlier and must
    // come back unchanged.
    CFIndex widgets = CFTestLiveObjectCountOfType(WidgetTypeID());
    CFRuntimeMakeImmortal(w);
    // The label is an object of its own and stays counted when its widget becomes immortal.
    // Without this call the overall live count would end one too high.
    CFRuntimeMakeImmortal(((Widget *)w)->label);
    EXPECT_EQ(CFTestLiveObjectCountOfType(WidgetTypeID()), widgets - 1);
    CFRelease(w);
    EXPECT_EQ(CFTestLiveObjectCount(), before);
    EXPECT_EQ(((Widget *)w)->key, 1) << "still there after a release";
}

TEST_F(Runtime, InjectedFailuresMakeCreatorsReturnNull) {
    // Arms two failures. The string and the data use them up, so the third creation succeeds, and
    // the failure counter has risen by exactly 2.
    CFTestFailNextAllocations(2);
    CFIndex failed = CFTestInjectedFailureCount();
    EXPECT_EQ(NewString("a"), nullptr);
    EXPECT_EQ(CFDataCreate(nullptr, (const UInt8 *)"x", 1), nullptr);
    CFOwned<CFStringRef> third(NewString("c"));
    EXPECT_TRUE(third);
    EXPECT_EQ(CFTestInjectedFailureCount(), failed + 2);
}

TEST_F(Runtime, ConstantsMadeOnFirstUseIgnoreInjection) {
    // The failure must be armed before the CFSTR below is first used, and that text must not be
    // used earlier in the process, or the constant would already exist and nothing would be
    // tested. The last line shows that the constant did not use up the failure.
    CFTestFailNextAllocations(1);
    CFStringRef constant = CFSTR("first made while creations are failing");
    ASSERT_NE(constant, nullptr);
    EXPECT_EQ(Utf8(constant), "first made while creations are failing");
    EXPECT_EQ(NewString("the failure is still pending"), nullptr);
}

TEST_F(Runtime, ReferenceCountsSurviveConcurrentRetainsAndReleases) {
    CFOwned<CFStringRef> shared(NewString("shared"));
    std::vector<std::thread> threads;
    // Each of the 4 threads retains and releases the shared string 20000 times and leaves the
    // count as it found it, so a lost update would show up as a final count other than 1. Making a
    // string inside the loop puts the runtime's creation and freeing under the same load.
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&shared] {
            for (int i = 0; i < 20000; i++) {
                CFRetain(shared);
                CFOwned<CFStringRef> own(NewString("own"));
                CFRelease(shared);
            }
        });
    // The threads hold a reference to a local variable, so they have to finish before it goes out
    // of scope and before its count is read.
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(CFGetRetainCount(shared), 1);
}

TEST_F(Runtime, InjectionCanSkipAndTargetOneType) {
    // Aims at arrays only, lets one creation pass and fails the next one. The string made in
    // between must neither fail nor count as the skipped creation, and the third array succeeds
    // because the single failure is spent.
    CFTestFailAllocations(CFArrayGetTypeID(), 1, 1);
    CFOwned<CFStringRef> s(NewString("not an array"));
    CFOwned<CFArrayRef> first(CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks));
    CFOwned<CFArrayRef> second(CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks));
    CFOwned<CFArrayRef> third(CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks));
    EXPECT_TRUE(s);
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_TRUE(third);
}

TEST_F(Runtime, LiveObjectsAreListedByClass) {
    // The report must show exactly two strings, so the test depends on no other counted string
    // being alive at this point.
    CFOwned<CFStringRef> a(NewString("a")), b(NewString("b"));
    CFOwned<CFDataRef> d(CFDataCreate(nullptr, nullptr, 0));
    char report[256];
    CFIndex length = CFTestDescribeLiveObjects(report, sizeof report);
    EXPECT_EQ((size_t)length, std::strlen(report));
    EXPECT_NE(std::string(report).find("CFString 2"), std::string::npos) << report;
    EXPECT_NE(std::string(report).find("CFData 1"), std::string::npos) << report;
    char tiny[4];
    // The result is the full length of the report even when the buffer is too small, as with
    // snprintf. A 4-byte buffer receives 3 characters and the terminating zero.
    EXPECT_EQ(CFTestDescribeLiveObjects(tiny, sizeof tiny), length);
    EXPECT_EQ(std::strlen(tiny), 3u);

    // The callback is a plain function pointer and its lambda cannot capture anything, so
    // everything it reads or updates travels through the context pointer. The object is recognised
    // by address, not by its contents.
    struct Seen { int strings = 0; bool sawA = false; CFTypeRef a; } seen;
    seen.a = a.get();
    CFTestEnumerateLiveObjects([](CFTypeRef cf, const char *name, void *context) {
        Seen *s = (Seen *)context;
        if (std::strcmp(name, "CFString") == 0) s->strings++;
        if (cf == s->a) s->sawA = true;
    }, &seen);
    EXPECT_EQ(seen.strings, 2);
    EXPECT_TRUE(seen.sawA);
}

using RuntimeDeathTest = CFTest;

TEST_F(RuntimeDeathTest, MisuseStopsTheProcessWithTheCallsName) {
    // EXPECT_DEATH runs the call in a child process and matches the pattern against what it writes
    // to stderr, so the test itself carries on after each stop.
    EXPECT_DEATH(CFRelease(nullptr), "CFRelease: called with NULL");
    EXPECT_DEATH(CFRetain(nullptr), "CFRetain: called with NULL");
    EXPECT_DEATH(CFGetTypeID(nullptr), "CFGetTypeID: called with NULL");
    EXPECT_DEATH(CFStringGetLength((CFStringRef)kCFNull), "CFStringGetLength: called with an object of another type");
    // The cast satisfies the compiler, but the object was created immutable, and that is what the
    // call has to notice at run time. The array is made inside the statement and so exists only in
    // the child process.
    EXPECT_DEATH(CFArrayAppendValue((CFMutableArrayRef)CFArrayCreate(nullptr, nullptr, 0, nullptr), kCFNull),
                 "CFArrayAppendValue: called on an immutable object");
}

/* The arguments the Mac's Core Foundation reads or writes through without a check: a
** program that passes one crashes on a Mac, so ours stops with the call's name. */
TEST_F(RuntimeDeathTest, ArgumentsTheMacCrashesOnStopTheProcess) {
    // Static, so that the lambdas in the table can use it without a capture. A lambda with a
    // capture would not convert to the plain function pointer in Case.
    static const UInt8 kBytes[] = {0x41};
    struct Case { const char *message; void (*call)(); };
    const Case cases[] = {
        {"CFDataCreate: negative length",              [] { CFDataCreate(nullptr, kBytes, -1); }},
        {"CFDataCreate: NULL pointer with a length",   [] { CFDataCreate(nullptr, nullptr, 3); }},
        {"CFStringCreateWithBytes: negative length",   [] { CFStringCreateWithBytes(nullptr, kBytes, -1, kCFStringEncodingUTF8, false); }},
        {"CFStringCreateWithBytes: NULL pointer",      [] { CFStringCreateWithBytes(nullptr, nullptr, 2, kCFStringEncodingUTF8, false); }},
        {"CFStringCreateWithCString: called with NULL", [] { CFStringCreateWithCString(nullptr, nullptr, kCFStringEncodingUTF8); }},
        {"CFStringCreateWithCharacters: negative",     [] { CFStringCreateWithCharacters(nullptr, nullptr, -1); }},
        {"CFStringCreateWithCharacters: NULL pointer", [] { CFStringCreateWithCharacters(nullptr, nullptr, 3); }},
        {"CFStringGetCString: NULL buffer",            [] { CFStringGetCString(CFSTR("ab"), nullptr, 8, kCFStringEncodingUTF8); }},
        {"CFStringGetCharacters: NULL pointer",        [] { CFStringGetCharacters(CFSTR("ab"), CFRangeMake(0, 2), nullptr); }},
        {"CFNumberCreate: called with a NULL value",   [] { CFNumberCreate(nullptr, kCFNumberSInt32Type, nullptr); }},
        {"CFNumberGetValue: called with a NULL value", [] {
             // The number is a valid one, so the missing destination is the only thing that can
             // stop the call.
             int32_t v = 1;
             CFNumberGetValue(CFNumberCreate(nullptr, kCFNumberSInt32Type, &v), kCFNumberSInt32Type, nullptr);
         }},
        {"CFDictionaryApplyFunction: called with a NULL function", [] {
             // The dictionary is empty and the function would never be called, so the stop shows
             // that the argument is checked before any entry is visited.
             CFDictionaryApplyFunction(CFDictionaryCreate(nullptr, nullptr, nullptr, 0, nullptr, nullptr), nullptr, nullptr);
         }},
        {"CFURLCreateCopyAppendingPathComponent: called with a NULL path component", [] {
             // A proper base URL leaves the missing path component as the only bad argument.
             CFURLRef base = CFURLCreateWithString(nullptr, CFSTR("file:///tmp/"), nullptr);
             CFURLCreateCopyAppendingPathComponent(nullptr, base, nullptr, false);
         }},
    };
    for (const Case &c : cases) EXPECT_DEATH(c.call(), c.message);
    /* The same calls with nothing to read or write are fine. */
    CFOwned<CFDataRef> empty(CFDataCreate(nullptr, nullptr, 0));
    CFOwned<CFStringRef> none(CFStringCreateWithCharacters(nullptr, nullptr, 0));
    EXPECT_TRUE(empty && none);
    // With a size of 0 the NULL buffer is never written to. The call returns false, because even
    // an empty C string needs one byte for its terminator.
    EXPECT_FALSE(CFStringGetCString(CFSTR("ab"), nullptr, 0, kCFStringEncodingUTF8));
}

}  // namespace
