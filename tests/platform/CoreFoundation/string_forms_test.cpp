/*
** string_forms_test.cpp: a string whose characters all fit in 8 bits is kept narrow (one
** byte each, in the object's own block) when immutable, and as UTF-16 units otherwise. Each
** reading call runs here over the same text in both forms (an immutable string and a mutable
** copy, which is always UTF-16) and must give the same answer; a mutable string grows beyond
** 8 bits and its immutable copy takes the form its characters allow.
*/
#include "cf_test_support.h"

#include <cstring>

namespace {

using StringForms = CFTest;

/* Texts (UTF-8) that fit in 8 bits, and some that do not, each made in both forms. */
const char *const kTexts[] = {
    "",
    "plain ASCII, 42 of it",
    "caf\xC3\xA9 \xC3\xBF\xC2\xA0\xC2\xBF",       /* café ÿ, no-break space, ¿: Latin 1 */
    "C1 \xC2\x80\xC2\x81\xC2\x9D controls",        /* U+0080, U+0081, U+009D */
    "euro \xE2\x82\xAC and a clef \xF0\x9D\x84\x9E",   /* beyond 8 bits: UTF-16 in both */
};

// The encoding test runs each text through this whole list, so a text that an encoding cannot
// hold, such as the euro in ASCII, has to stop at the same character in both forms.
const CFStringEncoding kEncodings[] = {
    kCFStringEncodingASCII,   kCFStringEncodingUTF8,    kCFStringEncodingMacRoman, kCFStringEncodingISOLatin1,
    kCFStringEncodingWindowsLatin1, kCFStringEncodingUnicode, kCFStringEncodingUTF16BE, kCFStringEncodingUTF16LE,
    kCFStringEncodingUTF32,   kCFStringEncodingUTF32BE, kCFStringEncodingUTF32LE,
};

/* One text in both forms. */
struct Forms {
    CFOwned<CFStringRef>        fixed;   /* immutable: narrow when the text allows */
    // Must stay declared after fixed: members are initialised in declaration order, and the
    // constructor makes this one by copying fixed. The 0 passed there as the maximum length means
    // no limit, so the string can grow later.
    CFOwned<CFMutableStringRef> grown;   /* mutable: UTF-16 */
    explicit Forms(const char *utf8)
        : fixed(NewString(utf8)), grown(CFStringCreateMutableCopy(nullptr, 0, fixed)) {}
};

// Tests UTF-16 units, not whole characters: the clef's two surrogates are each above 0xFF, so it
// fails as the euro (0x20AC) does, while U+00FF still passes. An empty string gives true, so a
// caller that means "narrow" has to test the length as well.
bool FitsIn8Bits(CFStringRef s) {
    for (CFIndex i = 0; i < CFStringGetLength(s); i++)
        if (CFStringGetCharacterAtIndex(s, i) > 0xFF) return false;
    return true;
}

/* What CFStringGetBytes gives for range with the given buffer size (0: no buffer). */
struct Encoded {
    // UTF-16 units of the string that were consumed, not bytes: the clef counts as 2 here whatever
    // the encoding makes of it.
    CFIndex            converted;
    CFIndex            used;
    std::vector<UInt8> bytes;
    // Compares the whole buffer, with the filler beyond the used bytes, so two calls that report
    // the same counts but leave different memory behind are unequal.
    bool operator==(const Encoded &o) const { return converted == o.converted && used == o.used && bytes == o.bytes; }
};
// With room 0 the call gets a null buffer and only measures. The vector still holds one byte then,
// so its data pointer cannot stand for "no buffer" and nullptr is chosen explicitly.
Encoded GetBytes(CFStringRef s, CFRange range, CFStringEncoding encoding, UInt8 loss, bool external, CFIndex room) {
    // One byte more than room, all 0xEE: a write past the stated size by one form alone changes
    // the last byte and breaks the comparison. The used count starts at -1, which no real count
    // equals, so a form that leaves it unset differs from one that sets it.
    Encoded e{0, -1, std::vector<UInt8>(static_cast<size_t>(room) + 1, 0xEE)};
    e.converted = CFStringGetBytes(s, range, encoding, loss, external, room > 0 ? e.bytes.data() : nullptr, room, &e.used);
    return e;
}

TEST_F(StringForms, AnImmutableStringIsNarrowExactlyWhenItsCharactersFitIn8Bits) {
    for (const char *text : kTexts) {
        Forms f(text);
        // FitsIn8Bits is true for the empty string, so the length test takes it out here and the
        // expectation below names it separately. For "café ÿ..." narrow is true and the pointer
        // must be null; for the euro text it is false, the length is above 0, and the pointer must
        // be there.
        bool narrow = FitsIn8Bits(f.fixed) && CFStringGetLength(f.fixed) > 0;
        /* The units are at hand without copying only in the UTF-16 form of an immutable string. */
        EXPECT_EQ(CFStringGetCharactersPtr(f.fixed) == nullptr, narrow || CFStringGetLength(f.fixed) == 0) << text;
        // Null even though the units are UTF-16: being mutable is enough to refuse the direct
        // pointer, so a caller needs the copying calls for such a string.
        EXPECT_EQ(CFStringGetCharactersPtr(f.grown), nullptr) << text;
        EXPECT_EQ(CFStringGetCStringPtr(f.grown, kCFStringEncodingUTF8), nullptr) << "a mutable string is UTF-16";
    }
}

TEST_F(StringForms, BothFormsReadTheSameCharacters) {
    for (const char *text : kTexts) {
        Forms f(text);
        const CFIndex n = CFStringGetLength(f.fixed);
        // Fatal on purpose: n bounds the loops below for both strings, and an index outside a
        // string stops the process instead of failing one expectation.
        ASSERT_EQ(CFStringGetLength(f.grown), n) << text;
        for (CFIndex i = 0; i < n; i++)
            EXPECT_EQ(CFStringGetCharacterAtIndex(f.fixed, i), CFStringGetCharacterAtIndex(f.grown, i)) << text << " at " << i;
        // The whole text, its second half, and a middle third that ends before the string does.
        // For the 21 units of "plain ASCII, 42 of it" these are (0, 21), (10, 11) and (7, 7); for
        // the empty text all three are empty.
        for (CFRange range : {CFRangeMake(0, n), CFRangeMake(n / 2, n - n / 2), CFRangeMake(n / 3, n / 3)}) {
            // The extra unit keeps its 0xEEEE filler unless a call writes past the range, and b
            // starts as a copy of a, so such a write by one form shows in the comparison.
            std::vector<UniChar> a(static_cast<size_t>(range.length) + 1, 0xEEEE), b(a);
            CFStringGetCharacters(f.fixed, range, a.data());
            CFStringGetCharacters(f.grown, range, b.data());
            EXPECT_EQ(a, b) << text;
        }
        // Up to here the forms were compared only with each other; the source text shows that they
        // are also right, not just wrong in the same way.
        EXPECT_EQ(Utf8(f.fixed), text);
        EXPECT_EQ(Utf8(f.grown), text);
        EXPECT_EQ(Describe(f.fixed), text);
        EXPECT_EQ(Describe(f.grown), text);
        // Just agreement is asked for: which encoding is the smallest or fastest is left open, but
        // it may not depend on how the characters are stored.
        EXPECT_EQ(CFStringGetSmallestEncoding(f.fixed), CFStringGetSmallestEncoding(f.grown)) << text;
        EXPECT_EQ(CFStringGetFastestEncoding(f.fixed), CFStringGetFastestEncoding(f.grown)) << text;
    }
}

TEST_F(StringForms, BothFormsEncodeAlikeInEveryEncodingAndBufferSize) {
    for (const char *text : kTexts) {
        Forms f(text);
        const CFIndex n = CFStringGetLength(f.fixed);
        // Makes 11 x 2 x 2 x 2 x 5 = 440 pairs of calls for each text. Room 0 measures, 1 and 5
        // cut longer texts short, n is exact for one byte a unit, and 4 * n + 4 holds the widest
        // result, UTF-32 at four bytes a unit with a four-byte mark.
        for (CFStringEncoding encoding : kEncodings)
            for (UInt8 loss : {UInt8(0), UInt8('?')})
                for (bool external : {false, true})
                    for (CFRange range : {CFRangeMake(0, n), CFRangeMake(n / 2, n - n / 2)})
                        for (CFIndex room : {CFIndex(0), CFIndex(1), CFIndex(5), CFIndex(n), CFIndex(4 * n + 4)})
                            EXPECT_EQ(GetBytes(f.fixed, range, encoding, loss, external, room),
                                      GetBytes(f.grown, range, encoding, loss, external, room))
                                << text << " in " << encoding << " loss " << int(loss) << " external " << external
                                << " from " << range.location << " room " << room;
        for (CFStringEncoding encoding : kEncodings)
            for (CFIndex size : {CFIndex(1), CFIndex(6), CFIndex(n + 1), CFIndex(4 * n + 8)}) {
                // Both buffers start with the same filler and are compared whole, so the forms
                // must also agree on what a call that returns false leaves behind.
                std::vector<char> a(static_cast<size_t>(size), 'x'), b(a);
                EXPECT_EQ(CFStringGetCString(f.fixed, a.data(), size, encoding),
                          CFStringGetCString(f.grown, b.data(), size, encoding)) << text << " in " << encoding;
                EXPECT_EQ(a, b) << text << " in " << encoding << " size " << size;
            }
        for (CFStringEncoding encoding : kEncodings) {
            CFOwned<CFDataRef> a(CFStringCreateExternalRepresentation(nullptr, f.fixed, encoding, 0));
            CFOwned<CFDataRef> b(CFStringCreateExternalRepresentation(nullptr, f.grown, encoding, 0));
            // With a loss byte of 0, text that the encoding cannot hold gives no data. Both forms
            // must fail together, and after this fatal check testing a alone is enough to keep a
            // null out of CFEqual.
            ASSERT_EQ(a.get() == nullptr, b.get() == nullptr) << text << " in " << encoding;
            if (a) {
                EXPECT_TRUE(CFEqual(a, b)) << text << " in " << encoding;
            }
        }
        // One length byte and up to 255 characters. Zeroing both arrays lets memcmp cover all 256
        // bytes, also those a call does not write.
        unsigned char pa[256] = {0}, pb[256] = {0};
        EXPECT_EQ(CFStringGetPascalString(f.fixed, pa, sizeof pa, kCFStringEncodingMacRoman),
                  CFStringGetPascalString(f.grown, pb, sizeof pb, kCFStringEncodingMacRoman));
        EXPECT_EQ(0, std::memcmp(pa, pb, sizeof pa)) << text;
    }
}

TEST_F(StringForms, EqualStringsInEitherFormAreEqualHashAlikeAndCompareAlike) {
    for (const char *text : kTexts) {
        Forms f(text);
        // Asked in both orders, since either form may be the left operand and has to recognise the
        // other.
        EXPECT_TRUE(CFEqual(f.fixed, f.grown)) << text;
        EXPECT_TRUE(CFEqual(f.grown, f.fixed)) << text;
        EXPECT_EQ(CFHash(f.fixed), CFHash(f.grown)) << text;
        for (const char *other : kTexts) {
            Forms g(other);
            for (CFStringCompareFlags options : {CFStringCompareFlags(0), CFStringCompareFlags(kCFCompareCaseInsensitive),
                                                 CFStringCompareFlags(kCFCompareNumerically)}) {
                // The pair of UTF-16 strings sets the expected answer; narrow with narrow and
                // narrow with UTF-16 must then match it. The pairs include a text with itself and
                // with the empty one.
                CFComparisonResult expected = CFStringCompare(f.grown, g.grown, options);
                EXPECT_EQ(CFStringCompare(f.fixed, g.fixed, options), expected) << text << " / " << other;
                EXPECT_EQ(CFStringCompare(f.fixed, g.grown, options), expected) << text << " / " << other;
            }
            EXPECT_EQ(CFEqual(f.fixed, g.grown), CFEqual(f.grown, g.grown)) << text << " / " << other;
            EXPECT_EQ(CFStringHasPrefix(f.fixed, g.grown), CFStringHasPrefix(f.grown, g.fixed)) << text << " / " << other;
            EXPECT_EQ(CFStringHasSuffix(f.fixed, g.grown), CFStringHasSuffix(f.grown, g.fixed)) << text << " / " << other;
            // Not finding the text is an answer too: both calls must then give the same location
            // and length.
            CFRange a = CFStringFind(f.fixed, g.grown, kCFCompareCaseInsensitive);
            CFRange b = CFStringFind(f.grown, g.fixed, kCFCompareCaseInsensitive);
            EXPECT_EQ(a.location, b.location) << text << " / " << other;
            EXPECT_EQ(a.length, b.length) << text << " / " << other;
        }
    }
    // Fixed answers, since the loops above prove only agreement. The last check needs case folding
    // beyond ASCII: É (U+00C9) and é (U+00E9) both fit in 8 bits but differ from each other.
    CFOwned<CFStringRef> cafe(NewString("caf\xC3\xA9"));
    CFOwned<CFMutableStringRef> grownCafe(CFStringCreateMutableCopy(nullptr, 0, cafe));
    EXPECT_TRUE(CFStringHasPrefix(cafe, CFSTR("caf")));
    EXPECT_TRUE(CFStringHasSuffix(grownCafe, cafe));
    EXPECT_EQ(CFStringCompare(cafe, CFSTR("CAF\xC3\x89"), kCFCompareCaseInsensitive), kCFCompareEqualTo);
}

TEST_F(StringForms, SubstringsAndCopiesTakeTheFormTheirCharactersAllow) {
    Forms f("caf\xC3\xA9 \xE2\x82\xAC");   /* café € */
    // The source is UTF-16 because of its euro, yet these four units all fit in 8 bits, so the new
    // string is narrow: its own characters decide, not the source's form.
    CFOwned<CFStringRef> head(CFStringCreateWithSubstring(nullptr, f.fixed, CFRangeMake(0, 4)));
    // Units 3 to 5 are é, a space and the euro, so this immutable result is UTF-16 and offers its
    // units, unlike the mutable string it was cut from.
    CFOwned<CFStringRef> tail(CFStringCreateWithSubstring(nullptr, f.grown, CFRangeMake(3, 3)));
    EXPECT_EQ(Utf8(head), "caf\xC3\xA9");
    EXPECT_EQ(CFStringGetCharactersPtr(head), nullptr) << "narrow";
    EXPECT_EQ(Utf8(tail), "\xC3\xA9 \xE2\x82\xAC");
    EXPECT_NE(CFStringGetCharactersPtr(tail), nullptr) << "UTF-16";

    CFOwned<CFMutableStringRef> m(CFStringCreateMutableCopy(nullptr, 0, head));
    // The text goes from narrow to UTF-16 in m and back to narrow here; equality and hash must
    // survive both steps.
    CFOwned<CFStringRef> narrowCopy(CFStringCreateCopy(nullptr, m));
    EXPECT_EQ(CFStringGetCharactersPtr(narrowCopy), nullptr) << "narrow";
    EXPECT_TRUE(CFEqual(narrowCopy, head));
    EXPECT_EQ(CFHash(narrowCopy), CFHash(m));

    CFStringAppendCString(m, " \xE2\x82\xAC", kCFStringEncodingUTF8);   /* beyond 8 bits now */
    // Adds a narrow string to a UTF-16 one. The length goes 4 + 2 + 4 = 10, and the euro is at
    // index 5, after café and the space.
    CFStringAppend(m, head);
    EXPECT_EQ(CFStringGetLength(m), 10);
    EXPECT_EQ(CFStringGetCharacterAtIndex(m, 5), 0x20AC);
    // The literal is split because a hex escape takes in as many hex digits as follow: without the
    // break, the c and a of "caf" would become part of \xAC.
    EXPECT_EQ(Utf8(m), "caf\xC3\xA9 \xE2\x82\xAC" "caf\xC3\xA9");
    CFOwned<CFStringRef> wideCopy(CFStringCreateCopy(nullptr, m));
    EXPECT_NE(CFStringGetCharactersPtr(wideCopy), nullptr) << "UTF-16";
    CFOwned<CFStringRef> made(NewString("caf\xC3\xA9 \xE2\x82\xAC" "caf\xC3\xA9"));
    EXPECT_TRUE(CFEqual(wideCopy, made));
    EXPECT_EQ(CFHash(wideCopy), CFHash(made));
    char latin1[16];
    EXPECT_FALSE(CFStringGetCString(m, latin1, sizeof latin1, kCFStringEncodingISOLatin1)) << "no Latin 1 byte for the euro";
    // Removes units 4 to 9, the space, the euro and the second café. What is left is café again,
    // so the Latin 1 conversion that failed just above now succeeds.
    CFStringDelete(m, CFRangeMake(4, 6));
    EXPECT_TRUE(CFStringGetCString(m, latin1, sizeof latin1, kCFStringEncodingISOLatin1));
    EXPECT_STREQ(latin1, "caf\xE9");
}

TEST_F(StringForms, EachCreatorGivesTheCharactersOfItsEncoding) {
    // UTF-8 refuses these bytes because of 0xE9, a lead byte with no continuation after it, and
    // 0xFF; 0x80 and 0xA0 alone would be read as U+FFFD. ASCII refuses anything above 0x7F.
    const UInt8 high[] = {'a', 0x80, 0xA0, 0xE9, 0xFF};
    struct Row {
        CFStringEncoding      encoding;
        std::vector<UniChar>  units;   /* empty: the bytes are not text in the encoding */
    };
    const Row rows[] = {
        {kCFStringEncodingISOLatin1,     {'a', 0x80, 0xA0, 0xE9, 0xFF}},
        {kCFStringEncodingWindowsLatin1, {'a', 0x20AC, 0xA0, 0xE9, 0xFF}},
        {kCFStringEncodingMacRoman,      {'a', 0xC4, 0x2020, 0x00C8, 0x02C7}},
        {kCFStringEncodingASCII,         {}},
        {kCFStringEncodingUTF8,          {}},
    };
    for (const Row &row : rows) {
        CFOwned<CFStringRef> s(CFStringCreateWithBytes(nullptr, high, sizeof high, row.encoding, false));
        // An empty list stands for failure, not for an empty string, so the row ends here before
        // the null string is read.
        if (row.units.empty()) {
            EXPECT_EQ(s.get(), nullptr) << row.encoding;
            continue;
        }
        ASSERT_NE(s.get(), nullptr) << row.encoding;
        std::vector<UniChar> units(row.units.size());
        CFStringGetCharacters(s, CFRangeMake(0, CFStringGetLength(s)), units.data());
        EXPECT_EQ(units, row.units) << row.encoding;
        // The same units supplied directly have to give an equal string with an equal hash,
        // whichever encoding the bytes came in and whichever form the result took.
        CFOwned<CFStringRef> fromUnits(CFStringCreateWithCharacters(nullptr, row.units.data(), (CFIndex)row.units.size()));
        EXPECT_TRUE(CFEqual(s, fromUnits)) << row.encoding;
        EXPECT_EQ(CFHash(s), CFHash(fromUnits)) << row.encoding;
    }
    for (CFStringEncoding ascii : {kCFStringEncodingASCII, kCFStringEncodingUTF8, kCFStringEncodingMacRoman}) {
        CFOwned<CFStringRef> s(CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>("ascii"), 5, ascii, false));
        EXPECT_EQ(Utf8(s), "ascii") << ascii;
        EXPECT_TRUE(CFEqual(s, CFSTR("ascii"))) << ascii;
        EXPECT_EQ(CFHash(s), CFHash(CFSTR("ascii"))) << ascii;
    }
}

/* A text longer than the narrow form's length field holds on a 32-bit machine stays
** UTF-16; it reads and compares as any other. */
TEST_F(StringForms, AVeryLongStringReadsAsAShortOne) {
    std::string text(20000, 'a');
    // A single different letter far into the text shows whether an index is used in full; in a run
    // of equal letters a wrong offset would go unseen.
    text[12345] = 'b';
    Forms f(text.c_str());
    EXPECT_EQ(CFStringGetLength(f.fixed), 20000);
    EXPECT_EQ(CFStringGetCharacterAtIndex(f.fixed, 12345), 'b');
    EXPECT_TRUE(CFEqual(f.fixed, f.grown));
    EXPECT_EQ(CFHash(f.fixed), CFHash(f.grown));
    EXPECT_EQ(Utf8(f.fixed), text);
    // Runs to the very end, 12000 + 8000 = 20000, and the b moves to 12345 - 12000 = 345.
    CFOwned<CFStringRef> tail(CFStringCreateWithSubstring(nullptr, f.fixed, CFRangeMake(12000, 8000)));
    EXPECT_EQ(CFStringGetCharacterAtIndex(tail, 345), 'b');
}

/* A dictionary past the size where it indexes its keys finds them by hash: keys of either form
** find each other. */
TEST_F(StringForms, DictionaryKeysOfEitherFormFindEachOther) {
    // The CFType callbacks retain keys and values and use CFEqual and CFHash on keys. The retains
    // keep the strings alive after each Forms below goes out of scope, and the hash makes a lookup
    // across forms possible.
    CFOwned<CFMutableDictionaryRef> d(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    std::vector<std::string> keys;
    // Even numbers give plain ASCII keys, odd ones a key with é. The number makes every key
    // distinct, so the final count depends on the removals alone.
    for (int i = 0; i < 40; i++) keys.push_back((i % 2 ? "cl\xC3\xA9 " : "key ") + std::to_string(i));
    for (size_t i = 0; i < keys.size(); i++) {
        Forms k(keys[i].c_str());
        // Every third key, from 0 on, is stored as the mutable string, the others as the immutable
        // one. The hash is taken from the characters, so a mutable key must not be changed while
        // it is in the dictionary.
        CFDictionarySetValue(d, i % 3 ? static_cast<CFStringRef>(k.fixed) : k.grown.get(), k.fixed);
        // At i = 4, 9, ... 39 the key two places back is removed. All four pairings occur: key 2
        // is stored and removed as immutable, key 7 is immutable but removed by a mutable one, key
        // 12 the reverse, and key 27 is mutable both times.
        if (i % 5 == 4) {
            Forms gone(keys[i - 2].c_str());
            CFDictionaryRemoveValue(d, i % 2 ? static_cast<CFStringRef>(gone.grown) : gone.fixed.get());
        }
    }
    for (size_t i = 0; i < keys.size(); i++) {
        Forms k(keys[i].c_str());
        // Repeats the removal rule from the key's side: key 2 went at step 4, key 37 at step 39.
        // The bound leaves out steps the first loop never reached.
        bool removed = i + 2 < keys.size() && (i + 2) % 5 == 4;
        for (CFStringRef probe : {static_cast<CFStringRef>(k.fixed), static_cast<CFStringRef>(k.grown)}) {
            const void *value = CFDictionaryGetValue(d, probe);
            EXPECT_EQ(value == nullptr, removed) << keys[i];
            if (value != nullptr) {
                EXPECT_TRUE(CFEqual(static_cast<CFStringRef>(value), probe)) << keys[i];
            }
        }
    }
    // 40 keys less the 8 removed. A removal that missed its key because of the form would leave
    // the count higher.
    EXPECT_EQ(CFDictionaryGetCount(d), 32);
}

}  // namespace
