/*
** collections_test.cpp: data, arrays, dictionaries, sets and bags: contents, the retain and
** release their callbacks apply, and the add/set/replace/remove rules.
*/
#include "cf_test_support.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

using Collections = CFTest;

// Runs on the shared fixture, so a reference left behind by any step here also fails the live
// object check in TearDown.
TEST_F(Collections, DataHoldsCopiesAndGrows) {
    const UInt8 bytes[] = {1, 2, 3, 4};
    CFOwned<CFDataRef> d(CFDataCreate(nullptr, bytes, 4));
    ASSERT_TRUE(d);
    EXPECT_EQ(CFDataGetLength(d), 4);
    // A different pointer with equal contents shows that the data object keeps its own copy, so
    // the caller's buffer need not outlive it.
    EXPECT_NE(CFDataGetBytePtr(d), bytes);
    EXPECT_EQ(std::memcmp(CFDataGetBytePtr(d), bytes, 4), 0);
    CFOwned<CFDataRef> same(CFDataCreateCopy(nullptr, d));
    // Copying immutable data gives back the same object with one more reference. Both owners
    // therefore release it once each, and the balance holds.
    EXPECT_EQ(same.get(), d.get());

    CFOwned<CFMutableDataRef> m(CFDataCreateMutableCopy(nullptr, 0, d));
    CFDataAppendBytes(m, bytes, 2);
    // Growing from 6 to 8 bytes must fill the new tail with zeros, which is why the expected
    // contents end in 0, 0.
    CFDataSetLength(m, 8);
    UInt8 out[8];
    CFDataGetBytes(m, CFRangeMake(0, 8), out);
    EXPECT_EQ(std::vector<UInt8>(out, out + 8), (std::vector<UInt8>{1, 2, 3, 4, 1, 2, 0, 0}));
    // The last byte becomes 9, giving 1 2 3 4 1 2 0 9. Deleting the first four then moves the rest
    // down to 1 2 0 9, so the write through the pointer and the shift are checked together.
    CFDataGetMutableBytePtr(m)[7] = 9;
    CFDataDeleteBytes(m, CFRangeMake(0, 4));
    CFDataGetBytes(m, CFRangeMake(0, 4), out);
    EXPECT_EQ(std::vector<UInt8>(out, out + 4), (std::vector<UInt8>{1, 2, 0, 9}));
    // Shortening keeps the front of the contents: one byte is left, and it must equal fresh data
    // made from the single byte 1.
    CFDataSetLength(m, 1);
    EXPECT_EQ(CFDataGetLength(m), 1);
    EXPECT_TRUE(CFEqual(m, CFOwned<CFDataRef>(CFDataCreate(nullptr, bytes, 1))));

    // A null source pointer is acceptable when the length is 0.
    CFOwned<CFDataRef> empty(CFDataCreate(nullptr, nullptr, 0));
    EXPECT_EQ(CFDataGetLength(empty), 0);
}

/* CF-635 and later (10.7+): an empty immutable CFData has no bytes pointer; a mutable one,
** even empty, has its buffer. */
TEST_F(Collections, EmptyImmutableDataHasANullBytePointer) {
    const UInt8 byte = 7;
    // The source pointer is valid even for the empty object, so a null byte pointer can only come
    // from the length being 0.
    CFOwned<CFDataRef> empty(CFDataCreate(nullptr, &byte, 0)), one(CFDataCreate(nullptr, &byte, 1));
    CFOwned<CFMutableDataRef> emptyMutable(CFDataCreateMutable(nullptr, 0));
    EXPECT_EQ(CFDataGetBytePtr(empty), nullptr);
    EXPECT_NE(CFDataGetBytePtr(one), nullptr);
    EXPECT_NE(CFDataGetBytePtr(emptyMutable), nullptr);
    EXPECT_NE(CFDataGetMutableBytePtr(emptyMutable), nullptr);
}

// Follows the retain counts of two strings through each kind of array change. Both start at 1, the
// reference held by their CFOwned, so anything above that belongs to an array.
TEST_F(Collections, ArraysRetainWhatTheyHoldAndReleaseIt) {
    CFOwned<CFStringRef> a(NewString("a")), b(NewString("b"));
    {
        CFOwned<CFMutableArrayRef> array(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
        CFArrayAppendValue(array, a);
        CFArrayAppendValue(array, a);
        CFArrayInsertValueAtIndex(array, 0, b);
        // The array is now b, a, a. Each slot holds a reference of its own, so a stands at 1 + 2
        // and b at 1 + 1.
        EXPECT_EQ(CFGetRetainCount(a), 3);
        EXPECT_EQ(CFGetRetainCount(b), 2);
        // Overwriting slot 0 retains the new value and releases the old one: a rises to 4 and b
        // falls back to 1. Removing one slot then brings a down to 3.
        CFArraySetValueAtIndex(array, 0, a);
        EXPECT_EQ(CFGetRetainCount(b), 1);
        CFArrayRemoveValueAtIndex(array, 1);
        EXPECT_EQ(CFGetRetainCount(a), 3);
        CFOwned<CFArrayRef> copy(CFArrayCreateCopy(nullptr, array));
        // The copy retains its two entries separately, 3 + 2. That is why emptying the source
        // below takes away only the source's two references and leaves the copy whole.
        EXPECT_EQ(CFGetRetainCount(a), 5);
        EXPECT_TRUE(CFEqual(copy, array));
        CFArrayRemoveAllValues(array);
        EXPECT_EQ(CFArrayGetCount(array), 0);
        EXPECT_EQ(CFGetRetainCount(a), 3);
    }
    // Both arrays went away with the block, the copy giving up the last two references, so only
    // the test's own one is left.
    EXPECT_EQ(CFGetRetainCount(a), 1);
}

TEST_F(Collections, ArraysWithoutCallbacksHoldPlainPointers) {
    int x = 1, y = 2;
    const void *values[] = {&x, &y, &x};
    // With null callbacks the array neither retains nor releases, so addresses of local variables
    // can be stored. Searches then compare the pointers themselves.
    CFOwned<CFArrayRef> array(CFArrayCreate(nullptr, values, 3, nullptr));
    ASSERT_EQ(CFArrayGetCount(array), 3);
    EXPECT_EQ(CFArrayGetValueAtIndex(array, 1), &y);
    EXPECT_EQ(CFArrayGetFirstIndexOfValue(array, CFRangeMake(0, 3), &x), 0);
    EXPECT_EQ(CFArrayGetLastIndexOfValue(array, CFRangeMake(0, 3), &x), 2);
    EXPECT_EQ(CFArrayGetCountOfValue(array, CFRangeMake(0, 3), &x), 2);
    // The range starts at 1 and is one long, so it covers only &y. The matches at 0 and 2 lie
    // outside it and must not be found.
    EXPECT_FALSE(CFArrayContainsValue(array, CFRangeMake(1, 1), &x));
}

TEST_F(Collections, ArraySearchesUseEqualityAndApplyVisitsInOrder) {
    // The probe has the same text as the second entry but is a separate object, so finding it
    // proves that the search uses the equality callback and not the address.
    CFOwned<CFStringRef> one(NewString("one")), two(NewString("two")), probe(NewString("two"));
    const void *values[] = {one.get(), two.get()};
    CFOwned<CFArrayRef> array(CFArrayCreate(nullptr, values, 2, &kCFTypeArrayCallBacks));
    EXPECT_TRUE(CFArrayContainsValue(array, CFRangeMake(0, 2), probe));
    EXPECT_EQ(CFArrayGetFirstIndexOfValue(array, CFRangeMake(0, 2), probe), 1);
    EXPECT_EQ(CFArrayGetFirstIndexOfValue(array, CFRangeMake(0, 2), CFSTR("three")), kCFNotFound);
    std::vector<std::string> seen;
    // A lambda without captures converts to the plain function pointer that the call takes. The
    // result vector therefore has to travel through the context argument.
    CFArrayApplyFunction(array, CFRangeMake(0, 2), [](const void *v, void *context) {
        ((std::vector<std::string> *)context)->push_back(Utf8((CFStringRef)v));
    }, &seen);
    EXPECT_EQ(seen, (std::vector<std::string>{"one", "two"}));
    const void *got[2];
    CFArrayGetValues(array, CFRangeMake(0, 2), got);
    EXPECT_EQ(got[1], two.get());
    EXPECT_EQ(Describe(array), "(\n    one,\n    two\n)");
}

TEST_F(Collections, DictionaryAddSetReplaceAndRemove) {
    CFOwned<CFMutableDictionaryRef> d(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    // Two separate objects with equal text: lookups through either must reach the same entry,
    // while the retain counts show which of them the dictionary really holds.
    CFOwned<CFStringRef> key(NewString("acct")), sameKey(NewString("acct"));
    CFOwned<CFStringRef> v1(NewString("first")), v2(NewString("second")), v3(NewString("third"));
    CFDictionaryAddValue(d, key, v1);
    CFDictionaryAddValue(d, sameKey, v2);                 /* present: ignored */
    EXPECT_EQ(CFDictionaryGetValue(d, sameKey), v1.get());
    CFDictionaryReplaceValue(d, CFSTR("absent"), v2);      /* absent: ignored */
    EXPECT_FALSE(CFDictionaryContainsKey(d, CFSTR("absent")));
    // The key is present, so only the value changes: v1 is released and v2 retained. The stored
    // key object stays the first one, as the counts further down confirm.
    CFDictionarySetValue(d, sameKey, v2);
    EXPECT_EQ(CFDictionaryGetValue(d, key), v2.get());
    CFDictionaryReplaceValue(d, key, v3);
    EXPECT_EQ(CFDictionaryGetCount(d), 1);
    const void *found = nullptr;
    EXPECT_TRUE(CFDictionaryGetValueIfPresent(d, key, &found));
    EXPECT_EQ(found, v3.get());
    EXPECT_TRUE(CFDictionaryContainsValue(d, CFSTR("third")));
    // v1 and v2 were each replaced and are back to their owner's reference. v3 is the current
    // value and has one more.
    EXPECT_EQ(CFGetRetainCount(v1), 1);
    EXPECT_EQ(CFGetRetainCount(v2), 1);
    EXPECT_EQ(CFGetRetainCount(v3), 2);
    EXPECT_EQ(CFGetRetainCount(key), 2) << "the first key stays";
    // Removal through the equal key releases the stored key and the value, although the object
    // passed in is not the one stored.
    CFDictionaryRemoveValue(d, sameKey);
    EXPECT_EQ(CFDictionaryGetCount(d), 0);
    EXPECT_EQ(CFGetRetainCount(key), 1);
    EXPECT_EQ(CFGetRetainCount(v3), 1);
    EXPECT_FALSE(CFDictionaryGetValueIfPresent(d, key, &found));
    EXPECT_EQ(CFDictionaryGetValue(d, key), nullptr);
}

// A number's type must not affect lookup. An 8-bit 5 and a double 5.0 have to agree in hash as
// well as in equality, or the lookup could miss the entry.
TEST_F(Collections, DictionaryKeysMatchByValueAcrossNumberTypes) {
    int8_t small = 5;
    double five = 5.0;
    CFOwned<CFNumberRef> a(CFNumberCreate(nullptr, kCFNumberSInt8Type, &small)), b(CFNumberCreate(nullptr, kCFNumberDoubleType, &five));
    CFOwned<CFMutableDictionaryRef> d(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    CFDictionarySetValue(d, a, kCFBooleanTrue);
    EXPECT_EQ(CFDictionaryGetValue(d, b), kCFBooleanTrue);
}

TEST_F(Collections, CopyStringKeysKeepTheirOwnImmutableCopy) {
    CFOwned<CFMutableStringRef> key(CFStringCreateMutableCopy(nullptr, 0, CFSTR("svce")));
    CFOwned<CFMutableDictionaryRef> d(CFDictionaryCreateMutable(nullptr, 0, &kCFCopyStringDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    CFDictionarySetValue(d, key, kCFNull);
    // Changing the caller's string after insertion must not disturb the stored key. The entry is
    // still found as "svce", and the changed string finds nothing.
    CFStringAppend(key, CFSTR("-changed"));
    EXPECT_TRUE(CFDictionaryContainsKey(d, CFSTR("svce")));
    EXPECT_FALSE(CFDictionaryContainsKey(d, key));
    // The dictionary holds a copy and no reference to the mutable key, so the count stays at the
    // owner's 1.
    EXPECT_EQ(CFGetRetainCount(key), 1);
}

TEST_F(Collections, DictionaryCreationCopiesAndEnumeration) {
    // The key "a" appears twice, so three pairs make two entries.
    const void *keys[] = {CFSTR("a"), CFSTR("b"), CFSTR("a")};
    const void *values[] = {CFSTR("1"), CFSTR("2"), CFSTR("3")};
    CFOwned<CFDictionaryRef> d(CFDictionaryCreate(nullptr, keys, values, 3, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    ASSERT_EQ(CFDictionaryGetCount(d), 2);
    EXPECT_EQ(CFDictionaryGetValue(d, CFSTR("a")), CFSTR("3")) << "the later pair wins";
    CFOwned<CFMutableDictionaryRef> m(CFDictionaryCreateMutableCopy(nullptr, 0, d));
    EXPECT_TRUE(CFEqual(m, d));
    // Changing the mutable copy must leave the source as it was, so the two stop being equal.
    CFDictionarySetValue(m, CFSTR("c"), CFSTR("4"));
    EXPECT_FALSE(CFEqual(m, d));
    const void *gotKeys[3], *gotValues[3];
    CFDictionaryGetKeysAndValues(m, gotKeys, gotValues);
    // The order of enumeration is not relied on. What matters is that the same index in both
    // arrays belongs to one pair, which a lookup of each key confirms.
    for (int i = 0; i < 3; i++) EXPECT_EQ(CFDictionaryGetValue(m, gotKeys[i]), gotValues[i]);
    // Either output array may be null when the caller wants only the other half.
    CFDictionaryGetKeysAndValues(m, nullptr, gotValues);
    std::vector<std::string> pairs;
    CFDictionaryApplyFunction(m, [](const void *k, const void *v, void *context) {
        ((std::vector<std::string> *)context)->push_back(Utf8((CFStringRef)k) + "=" + Utf8((CFStringRef)v));
    }, &pairs);
    // Sorting makes the comparison independent of the order in which the dictionary visits its
    // pairs.
    std::sort(pairs.begin(), pairs.end());
    EXPECT_EQ(pairs, (std::vector<std::string>{"a=3", "b=2", "c=4"}));
    CFDictionaryRemoveAllValues(m);
    EXPECT_EQ(CFDictionaryGetCount(m), 0);
}

// The function sees every pair once, in small dictionaries and in large ones alike.
TEST_F(Collections, ApplyingSeesEveryPairOnce) {
    for (int count : {3, 40}) {
        CFOwned<CFMutableDictionaryRef> m(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                     &kCFTypeDictionaryValueCallBacks));
        for (int i = 0; i < count; i++) {
            CFOwned<CFNumberRef> n(CFNumberCreate(nullptr, kCFNumberIntType, &i));
            // The same object serves as key and value, so the callback can tell by pointer that it
            // was handed two halves of one pair. The dictionary keeps its own references after the
            // local owner releases.
            CFDictionarySetValue(m, n, n);
        }
        std::vector<int> seen;
        CFDictionaryApplyFunction(m, [](const void *k, const void *v, void *context) {
            // The start value -1 is no valid key, so a conversion that failed would show up as a
            // mismatch in the final comparison.
            int key = -1;
            CFNumberGetValue(static_cast<CFNumberRef>(k), kCFNumberIntType, &key);
            EXPECT_EQ(k, v);
            static_cast<std::vector<int> *>(context)->push_back(key);
        }, &seen);
        std::sort(seen.begin(), seen.end());
        std::vector<int> expected(static_cast<size_t>(count));
        for (int i = 0; i < count; i++) expected[static_cast<size_t>(i)] = i;
        // After sorting, the keys must be exactly 0 to count - 1. A pair missed or visited twice
        // changes the vector's length or contents.
        EXPECT_EQ(seen, expected) << count << " pairs";
    }
}

TEST_F(Collections, NestedCollectionsAreReleasedWithTheirOwner) {
    CFIndex before = CFTestLiveObjectCount();
    // Held as a raw reference, not in an owner, because the test must release it at a chosen point
    // and count the objects afterwards.
    CFMutableDictionaryRef outer = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    for (int i = 0; i < 20; i++) {
        CFOwned<CFMutableArrayRef> inner(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
        CFOwned<CFNumberRef> n(CFNumberCreate(nullptr, kCFNumberIntType, &i));
        CFOwned<CFStringRef> key(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("k%d"), i));
        CFArrayAppendValue(inner, n);
        CFDictionarySetValue(outer, key, inner);
    }
    // The outer dictionary plus an array, a number and a key string for each of 20 rounds: 1 + 20
    // * 3 = 61. The local owners are gone by now, so the containers alone keep these objects
    // alive.
    EXPECT_EQ(CFTestLiveObjectCount(), before + 61);
    CFRelease(outer);
    EXPECT_EQ(CFTestLiveObjectCount(), before);
}

TEST_F(Collections, SetsKeepDistinctValuesAndBagsCountThem) {
    const void *values[] = {CFSTR("x"), CFSTR("y"), CFSTR("x")};
    CFOwned<CFSetRef> set(CFSetCreate(nullptr, values, 3, &kCFTypeSetCallBacks));
    EXPECT_EQ(CFSetGetCount(set), 2);
    EXPECT_TRUE(CFSetContainsValue(set, CFSTR("y")));
    CFOwned<CFMutableSetRef> mset(CFSetCreateMutableCopy(nullptr, 0, set));
    CFSetAddValue(mset, CFSTR("z"));
    CFSetRemoveValue(mset, CFSTR("x"));
    // The copy began as x and y. Adding z and removing x leaves two values.
    EXPECT_EQ(CFSetGetCount(mset), 2);
    EXPECT_EQ(CFSetGetValue(mset, CFSTR("z")), CFSTR("z"));

    CFOwned<CFBagRef> bag(CFBagCreate(nullptr, values, 3, &kCFTypeBagCallBacks));
    // A bag's count includes repeats, so it is 3 where the set made from the same values has 2.
    EXPECT_EQ(CFBagGetCount(bag), 3);
    EXPECT_EQ(CFBagGetCountOfValue(bag, CFSTR("x")), 2);
    CFOwned<CFMutableBagRef> mbag(CFBagCreateMutable(nullptr, 0, &kCFTypeBagCallBacks));
    CFOwned<CFStringRef> s(NewString("counted"));
    CFBagAddValue(mbag, s);
    CFBagAddValue(mbag, s);
    EXPECT_EQ(CFGetRetainCount(s), 2) << "one retain per distinct value";
    // The first removal only lowers the occurrence count from 2 to 1. The value leaves the bag,
    // and its reference is given up, with the second removal.
    CFBagRemoveValue(mbag, s);
    EXPECT_TRUE(CFBagContainsValue(mbag, s));
    CFBagRemoveValue(mbag, s);
    EXPECT_FALSE(CFBagContainsValue(mbag, s));
    EXPECT_EQ(CFGetRetainCount(s), 1);
}

/* Callbacks that count what a container asks of them; values are small integers. */
struct Counts { int retains = 0, releases = 0; };
// Shared by the key, value and array callbacks, so the totals mix keys with values. It must be
// reset before each container under test is made.
Counts gCounts;
// The returned pointer is what the container stores, so the value has to be passed through
// unchanged.
const void *CountingRetain(CFAllocatorRef, const void *v) { gCounts.retains++; return v; }
void CountingRelease(CFAllocatorRef, const void *) { gCounts.releases++; }
Boolean SameModTen(const void *a, const void *b) { return (uintptr_t)a % 10 == (uintptr_t)b % 10; }
// Must agree with SameModTen: values that compare equal need equal hashes, or a lookup of 31 could
// miss the key 1.
CFHashCode ModTen(const void *v) { return (uintptr_t)v % 10; }
// Makes a pointer out of a number. It is only compared, hashed and counted here, never
// dereferenced.
const void *Int(uintptr_t n) { return (const void *)n; }

TEST_F(Collections, ContainersCallTheirOwnCallbacksOncePerEntryAndExit) {
    const CFDictionaryKeyCallBacks keys = {0, CountingRetain, CountingRelease, nullptr, SameModTen, ModTen};
    const CFDictionaryValueCallBacks values = {0, CountingRetain, CountingRelease, nullptr, nullptr};
    gCounts = Counts();
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(nullptr, 0, &keys, &values);
    CFDictionarySetValue(d, Int(1), Int(100));      /* key and value retained */
    CFDictionarySetValue(d, Int(11), Int(200));     /* same key by the callbacks: value swapped */
    CFDictionaryAddValue(d, Int(21), Int(300));     /* present: nothing */
    CFDictionarySetValue(d, Int(2), Int(400));
    EXPECT_EQ(CFDictionaryGetCount(d), 2);
    EXPECT_EQ(CFDictionaryGetValue(d, Int(31)), Int(200));
    // Retains: key 1 and value 100, then value 200, then key 2 and value 400, five in all. The one
    // release is value 100 being replaced by 200.
    EXPECT_EQ(gCounts.retains, 5);
    EXPECT_EQ(gCounts.releases, 1);
    // 12 matches the stored key 2, so that key and its value 400 are released and the total goes
    // from 1 to 3. Releasing the dictionary accounts for the last two, key 1 and value 200.
    CFDictionaryRemoveValue(d, Int(12));
    EXPECT_EQ(gCounts.releases, 3);
    CFRelease(d);
    EXPECT_EQ(gCounts.releases, gCounts.retains);

    const CFArrayCallBacks items = {0, CountingRetain, CountingRelease, nullptr, SameModTen};
    gCounts = Counts();
    const void *initial[] = {Int(3), Int(4)};
    CFArrayRef a = CFArrayCreate(nullptr, initial, 2, &items);
    CFMutableArrayRef m = CFArrayCreateMutableCopy(nullptr, 0, a);
    CFArrayAppendValue(m, Int(5));
    EXPECT_EQ(CFArrayGetFirstIndexOfValue(m, CFRangeMake(0, 3), Int(15)), 2);
    // Two retains for the original array, two for its copy and one for the appended 5. The search
    // just above retains nothing.
    EXPECT_EQ(gCounts.retains, 5);
    CFRelease(a);
    CFRelease(m);
    EXPECT_EQ(gCounts.releases, gCounts.retains);
}

using CollectionsDeathTest = CFTest;

// EXPECT_DEATH runs its statement in a child process and matches the text against its error
// output. Objects made inside the statement do not exist in the parent, so they do not upset the
// fixture's count.
TEST_F(CollectionsDeathTest, IndicesOutsideAnArrayStopTheProcess) {
    EXPECT_DEATH(CFArrayGetValueAtIndex(CFOwned<CFArrayRef>(CFArrayCreate(nullptr, nullptr, 0, nullptr)), 0), "index outside the array");
    EXPECT_DEATH(CFDictionarySetValue((CFMutableDictionaryRef)CFDictionaryCreate(nullptr, nullptr, nullptr, 0, nullptr, nullptr), kCFNull, kCFNull),
                 "immutable");
}

/* A mutable collection made with a capacity, and a way to put the i-th distinct value in it. */
struct Bounded {
    const char *name;
    // Returns a reference that the caller has to release.
    std::function<CFTypeRef(CFIndex capacity)> make;
    std::function<void(CFTypeRef collection, CFIndex i)> put;
};

// The caller owns the new number. The table's entries wrap it in a CFOwned, since the collection
// takes its own reference.
CFNumberRef NumberOf(CFIndex i) { return CFNumberCreate(nullptr, kCFNumberCFIndexType, &i); }

// Arrays and bags count repeats, so they can take the same value every time and ignore the index.
// Dictionaries and sets need a new number for each index, because a repeated one would not make
// them grow.
const Bounded kBounded[] = {
    {"array", [](CFIndex c) { return CFTypeRef(CFArrayCreateMutable(nullptr, c, &kCFTypeArrayCallBacks)); },
     [](CFTypeRef a, CFIndex) { CFArrayAppendValue((CFMutableArrayRef)a, kCFNull); }},
    {"dictionary",
     [](CFIndex c) {
         return CFTypeRef(CFDictionaryCreateMutable(nullptr, c, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
     },
     [](CFTypeRef d, CFIndex i) { CFOwned<CFNumberRef> key(NumberOf(i)); CFDictionarySetValue((CFMutableDictionaryRef)d, key, kCFNull); }},
    {"set", [](CFIndex c) { return CFTypeRef(CFSetCreateMutable(nullptr, c, &kCFTypeSetCallBacks)); },
     [](CFTypeRef s, CFIndex i) { CFOwned<CFNumberRef> value(NumberOf(i)); CFSetAddValue((CFMutableSetRef)s, value); }},
    {"bag", [](CFIndex c) { return CFTypeRef(CFBagCreateMutable(nullptr, c, &kCFTypeBagCallBacks)); },
     [](CFTypeRef b, CFIndex) { CFBagAddValue((CFMutableBagRef)b, kCFNull); }},
};

TEST_F(Collections, CapacityZeroHasNoLimitAndAFullCollectionStillReplaces) {
    for (const Bounded &kind : kBounded) {
        SCOPED_TRACE(kind.name);
        CFOwned<CFTypeRef> unlimited(kind.make(0));
        for (CFIndex i = 0; i < 100; i++) kind.put(unlimited, i);
        // Filling up to exactly the capacity of 2 must succeed; the death test below covers the
        // third value.
        CFOwned<CFTypeRef> full(kind.make(2));
        kind.put(full, 0);
        kind.put(full, 1);
    }
    CFOwned<CFMutableDictionaryRef> d(CFDictionaryCreateMutable(nullptr, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    CFDictionarySetValue(d, kCFNull, kCFBooleanTrue);
    // The dictionary is full, but the key is present, so this replaces the value and needs no
    // room. The add that follows is ignored for the same key, which leaves false as the final
    // value.
    CFDictionarySetValue(d, kCFNull, kCFBooleanFalse);
    CFDictionaryAddValue(d, kCFNull, kCFBooleanTrue);
    EXPECT_EQ(CFDictionaryGetValue(d, kCFNull), kCFBooleanFalse);
}

TEST_F(CollectionsDeathTest, GoingBeyondTheCapacityStopsTheProcess) {
    for (const Bounded &kind : kBounded) {
        EXPECT_DEATH(
            {
                CFTypeRef full = kind.make(2);
                kind.put(full, 0);
                kind.put(full, 1);
                kind.put(full, 2);
            },
            "capacity")
            << kind.name;
        // A negative capacity must already stop the process at creation, before any value is put
        // in.
        EXPECT_DEATH(kind.make(-1), "negative capacity") << kind.name;
    }
    const void *values[] = {kCFNull, kCFNull, kCFNull};
    CFOwned<CFArrayRef> three(CFArrayCreate(nullptr, values, 3, &kCFTypeArrayCallBacks));
    // The limit applies to copied contents too: three entries do not fit a copy with a capacity of
    // 2, even though nothing is added afterwards.
    EXPECT_DEATH(CFArrayCreateMutableCopy(nullptr, 2, three), "capacity");
}

}  // namespace
