/*
** string_test.cpp: strings: encodings both ways, invalid input, the C-string capacity rule,
** constants, comparison, normalisation, formatting and mutation.
*/
#include "cf_test_support.h"

#include <cstring>

namespace {

using Strings = CFTest;

// Gives UTF-16 units, so a character beyond U+FFFF comes back as two entries, its surrogates.
std::vector<UniChar> UnitsOf(CFStringRef s) {
    std::vector<UniChar> u((size_t)CFStringGetLength(s));
    CFStringGetCharacters(s, CFRangeMake(0, (CFIndex)u.size()), u.data());
    return u;
}

// Calls CFStringGetBytes twice: first with no buffer, to learn the size, then to fill a vector of
// just that size. With a loss byte of 0 the text has to be fully encodable; if it is not, the
// expectation on converted fails in the calling test, but the function still returns the part that
// encoded.
std::vector<UInt8> BytesOf(CFStringRef s, CFStringEncoding encoding, bool external = false) {
    CFIndex used = 0, length = CFStringGetLength(s);
    CFIndex converted = CFStringGetBytes(s, CFRangeMake(0, length), encoding, 0, external, nullptr, 0, &used);
    EXPECT_EQ(converted, length);
    std::vector<UInt8> bytes((size_t)used);
    CFStringGetBytes(s, CFRangeMake(0, length), encoding, 0, external, bytes.data(), used, &used);
    return bytes;
}

/* "Aé€😀" in each encoding: the same four characters, five UTF-16 units. */
struct EncodedText {
    CFStringEncoding   encoding;
    std::vector<UInt8> bytes;
};

TEST_F(Strings, EveryUnicodeEncodingRoundTrips) {
    // The last two are U+1F600 as a surrogate pair: less 0x10000 it is 0xF600, whose upper ten
    // bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00. UTF-8 and UTF-32 must join
    // the pair into one four-byte character.
    const std::vector<UniChar> units = {0x41, 0xE9, 0x20AC, 0xD83D, 0xDE00};
    // The rows that name no byte order expect the same bytes as the little-endian rows, so these
    // expectations hold on a little-endian machine. No row has a byte order mark, because the
    // calls below pass false for the external form.
    const EncodedText rows[] = {
        {kCFStringEncodingUTF8,    {0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}},
        {kCFStringEncodingUTF16BE, {0, 0x41, 0, 0xE9, 0x20, 0xAC, 0xD8, 0x3D, 0xDE, 0x00}},
        {kCFStringEncodingUTF16LE, {0x41, 0, 0xE9, 0, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE}},
        {kCFStringEncodingUnicode, {0x41, 0, 0xE9, 0, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE}},
        {kCFStringEncodingUTF32BE, {0, 0, 0, 0x41, 0, 0, 0, 0xE9, 0, 0, 0x20, 0xAC, 0, 1, 0xF6, 0}},
        {kCFStringEncodingUTF32LE, {0x41, 0, 0, 0, 0xE9, 0, 0, 0, 0xAC, 0x20, 0, 0, 0, 0xF6, 1, 0}},
        {kCFStringEncodingUTF32,   {0x41, 0, 0, 0, 0xE9, 0, 0, 0, 0xAC, 0x20, 0, 0, 0, 0xF6, 1, 0}},
    };
    for (const EncodedText &row : rows) {
        CFOwned<CFStringRef> s(CFStringCreateWithBytes(nullptr, row.bytes.data(), (CFIndex)row.bytes.size(), row.encoding, false));
        ASSERT_TRUE(s) << std::hex << row.encoding;
        EXPECT_EQ(UnitsOf(s), units) << std::hex << row.encoding;
        // Encoding again must give the row's bytes exactly, so a decoder and an encoder that share
        // one mistake in byte order are caught by the table.
        EXPECT_EQ(BytesOf(s, row.encoding), row.bytes) << std::hex << row.encoding;
    }
}

TEST_F(Strings, ByteOrderMarksAreReadAndWrittenForNativeOrderEncodings) {
    // The mark contradicts the native order of a little-endian machine, so reading 'A' shows that
    // the mark is obeyed; ignoring it would give U+4100.
    const UInt8 swapped[] = {0xFE, 0xFF, 0x00, 0x41};   /* big-endian mark, then 'A' */
    CFOwned<CFStringRef> s(CFStringCreateWithBytes(nullptr, swapped, 4, kCFStringEncodingUnicode, true));
    ASSERT_TRUE(s);
    EXPECT_EQ(Utf8(s), "A");
    // The order the text was read in is not remembered: writing uses native order, with the mark
    // FF FE in front.
    EXPECT_EQ(BytesOf(s, kCFStringEncodingUnicode, true), (std::vector<UInt8>{0xFF, 0xFE, 0x41, 0x00}));
    CFOwned<CFDataRef> external(CFStringCreateExternalRepresentation(nullptr, s, kCFStringEncodingUTF32, 0));
    ASSERT_TRUE(external);
    // Four bytes of mark and four for 'A'.
    EXPECT_EQ(CFDataGetLength(external), 8);
    CFOwned<CFStringRef> back(CFStringCreateFromExternalRepresentation(nullptr, external, kCFStringEncodingUTF32));
    // Equality also shows that the mark was taken off on reading; left in, it would add U+FEFF in
    // front of the A.
    EXPECT_TRUE(CFEqual(back, s));
}

TEST_F(Strings, EveryMacRomanByteRoundTrips) {
    std::vector<UInt8> all;
    // Zero is left out, and the counter is an int because a UInt8 would wrap from 255 to 0 and
    // never end the loop.
    for (int b = 1; b < 256; b++) all.push_back((UInt8)b);
    CFOwned<CFStringRef> s(CFStringCreateWithBytes(nullptr, all.data(), (CFIndex)all.size(), kCFStringEncodingMacRoman, false));
    ASSERT_TRUE(s);
    // One unit for each byte. Together with the way back below, this shows that no two bytes share
    // a character, as one of them would then return as the other.
    EXPECT_EQ(CFStringGetLength(s), 255);
    EXPECT_EQ(BytesOf(s, kCFStringEncodingMacRoman), all);
}

TEST_F(Strings, SingleByteEncodingsMapHighBytes) {
    struct Row { CFStringEncoding encoding; UInt8 byte; UniChar unit; };
    // Byte 0x80 appears under three encodings with three results: Ä in MacRoman, the control
    // U+0080 in ISO Latin 1 and the euro in Windows Latin 1. An encoding mistaken for its
    // neighbour is caught there, while 0xE9 is é in both Latin ones.
    const Row rows[] = {
        {kCFStringEncodingMacRoman,      0x80, 0x00C4},   /* Ä */
        {kCFStringEncodingMacRoman,      0x8E, 0x00E9},   /* é */
        {kCFStringEncodingMacRoman,      0xA5, 0x2022},   /* • */
        {kCFStringEncodingMacRoman,      0xCA, 0x00A0},   /* no-break space */
        {kCFStringEncodingMacRoman,      0xDB, 0x20AC},   /* € */
        {kCFStringEncodingMacRoman,      0xF0, 0xF8FF},   /* the Apple logo */
        {kCFStringEncodingMacRoman,      0xFF, 0x02C7},   /* ˇ */
        {kCFStringEncodingISOLatin1,     0xE9, 0x00E9},
        {kCFStringEncodingISOLatin1,     0x80, 0x0080},
        {kCFStringEncodingWindowsLatin1, 0x80, 0x20AC},
        {kCFStringEncodingWindowsLatin1, 0xE9, 0x00E9},
    };
    for (const Row &row : rows) {
        CFOwned<CFStringRef> s(CFStringCreateWithBytes(nullptr, &row.byte, 1, row.encoding, false));
        ASSERT_TRUE(s);
        EXPECT_EQ(CFStringGetCharacterAtIndex(s, 0), row.unit) << std::hex << (int)row.byte;
        // The table is also checked in the other direction: the character has to give back the
        // single byte it came from.
        EXPECT_EQ(BytesOf(s, row.encoding), std::vector<UInt8>{row.byte});
    }
}

TEST_F(Strings, InvalidBytesGiveNull) {
    struct Row { const char *what; CFStringEncoding encoding; std::vector<UInt8> bytes; };
    // Some sequences are well formed in their bits but name something not allowed. C0 AF decodes
    // to 0x2F, a slash that fits in one byte; ED A0 80 to 0xD800, a surrogate; F4 90 80 80 to
    // 0x110000, one past the last code point. E2 82 is the euro without its third byte.
    const Row rows[] = {
        {"truncated sequence",       kCFStringEncodingUTF8,    {0xE2, 0x82}},
        {"lead byte, then a letter", kCFStringEncodingUTF8,    {0xC3, 0x41}},
        {"overlong slash",           kCFStringEncodingUTF8,    {0xC0, 0xAF}},
        {"encoded surrogate",        kCFStringEncodingUTF8,    {0xED, 0xA0, 0x80}},
        {"beyond U+10FFFF",          kCFStringEncodingUTF8,    {0xF4, 0x90, 0x80, 0x80}},
        {"byte 0xFF",                kCFStringEncodingUTF8,    {0xFF}},
        {"ASCII high byte",          kCFStringEncodingASCII,   {0x41, 0xE9}},
        {"odd UTF-16 length",        kCFStringEncodingUTF16LE, {0x41, 0x00, 0x42}},
        {"UTF-32 beyond U+10FFFF",   kCFStringEncodingUTF32LE, {0x00, 0x00, 0x11, 0x00}},
        {"UTF-32 surrogate",         kCFStringEncodingUTF32BE, {0x00, 0x00, 0xD8, 0x00}},
        {"unknown encoding",         0x7777,                   {0x41}},
    };
    // The results are compared without an owner because null is expected, which leaves nothing to
    // release.
    for (const Row &row : rows)
        EXPECT_EQ(CFStringCreateWithBytes(nullptr, row.bytes.data(), (CFIndex)row.bytes.size(), row.encoding, false), nullptr) << row.what;
    // The C-string creator refuses bad input as well: 0xE9 announces two more bytes, and the text
    // ends instead.
    EXPECT_EQ(CFStringCreateWithCString(nullptr, "caf\xE9", kCFStringEncodingUTF8), nullptr);
}

/* UTF-8 read as the Mac reads it into a string: a leading byte order mark goes, a
** continuation byte without its lead byte is U+FFFD. */
TEST_F(Strings, UTF8SkipsALeadingBOMAndReplacesALoneContinuationByte) {
    struct Row { const char *what; std::vector<UInt8> bytes; std::vector<UniChar> units; };
    // Just the first mark is dropped; one further on stays as U+FEFF. In C3 A9 A9 the first two
    // bytes make é, so it is the second A9 that has no lead byte. This tolerance is narrow: a lead
    // byte without its continuation still makes the whole string fail.
    const Row rows[] = {
        {"leading BOM",           {0xEF, 0xBB, 0xBF, 0x41},       {0x41}},
        {"only a BOM",            {0xEF, 0xBB, 0xBF},             {}},
        {"BOM further on",        {0x41, 0xEF, 0xBB, 0xBF},       {0x41, 0xFEFF}},
        {"lone 0xA9",             {0xA9},                         {0xFFFD}},
        {"after a letter",        {0x41, 0x80, 0x42},             {0x41, 0xFFFD, 0x42}},
        {"one too many",          {0xC3, 0xA9, 0xA9},             {0xE9, 0xFFFD}},
        {"BOM, then a lone byte", {0xEF, 0xBB, 0xBF, 0xBF},       {0xFFFD}},
    };
    for (const Row &row : rows) {
        // Names the row in any failure inside this pass of the loop, the fatal one included.
        SCOPED_TRACE(row.what);
        CFOwned<CFStringRef> s(CFStringCreateWithBytes(nullptr, row.bytes.data(), (CFIndex)row.bytes.size(),
                                                       kCFStringEncodingUTF8, false));
        // The row holding nothing but a mark must give an empty string, which is not the same as
        // null.
        ASSERT_TRUE(s);
        EXPECT_EQ(UnitsOf(s), row.units);
    }
    // The C-string creator follows both rules at once. The literal is split after the mark so that
    // the "ca" of café is not read as more hex digits of \xBF.
    CFOwned<CFStringRef> c(CFStringCreateWithCString(nullptr, "\xEF\xBB\xBF" "caf\xC3\xA9\xA9", kCFStringEncodingUTF8));
    ASSERT_TRUE(c);
    EXPECT_EQ(UnitsOf(c), (std::vector<UniChar>{0x63, 0x61, 0x66, 0xE9, 0xFFFD}));
}

TEST_F(Strings, GetCStringNeedsRoomForTheTextAndItsZero) {
    CFOwned<CFStringRef> s(NewString("caf\xC3\xA9"));   /* café: 5 bytes in UTF-8, 4 in MacRoman */
    struct Row { CFStringEncoding encoding; CFIndex capacity; bool fits; const char *text; };
    // The capacity counts the terminating zero: 5 bytes of UTF-8 need 6 and 4 of MacRoman need 5.
    // One less is a failure with an empty result, not a shortened text, and so is a character the
    // encoding lacks, however large the buffer.
    const Row rows[] = {
        {kCFStringEncodingUTF8,     6, true,  "caf\xC3\xA9"},
        {kCFStringEncodingUTF8,     5, false, ""},
        {kCFStringEncodingUTF8,     1, false, ""},
        {kCFStringEncodingMacRoman, 5, true,  "caf\x8E"},
        {kCFStringEncodingMacRoman, 4, false, ""},
        {kCFStringEncodingASCII,    100, false, ""},   /* é has no ASCII byte */
    };
    for (const Row &row : rows) {
        char buffer[100];
        // The filler holds no zero, so an expected "" can match only if the failed call itself
        // wrote a zero at the start.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ((bool)CFStringGetCString(s, buffer, row.capacity, row.encoding), row.fits) << row.capacity;
        EXPECT_STREQ(buffer, row.text) << row.capacity;
    }
    char unused = 'x';
    // With capacity 0 there is no room even for the zero, so the call has to fail without touching
    // the byte.
    EXPECT_FALSE(CFStringGetCString(s, &unused, 0, kCFStringEncodingUTF8));
    EXPECT_EQ(unused, 'x');
}

TEST_F(Strings, MacRomanConversionComposesFirst) {
    // Here whole tells whether all units were consumed, and bytes what was written up to that
    // point, which can be something even when whole is false.
    struct Row { const char *what; std::vector<UniChar> units; bool whole; std::string bytes; };
    // A letter and its mark are joined before the lookup: e with U+0301 becomes é, byte 0x8E, so
    // five units give four bytes. A mark with no letter before it stops the conversion at once.
    // For q with an acute the q is written and the mark stops it, one unit and one byte.
    const Row rows[] = {
        {"decomposed caf\u00e9",      {'c', 'a', 'f', 'e', 0x0301},   true,  "caf\x8E"},
        {"A with ring, decomposed",   {'A', 0x030A, 'x'},             true,  "\x81x"},
        {"n with tilde, precomposed", {0x00F1},                       true,  "\x96"},
        {"a mark with no letter",     {0x0301, 'a'},                  false, ""},
        {"no MacRoman composite",     {'q', 0x0301},                  false, "q"},
    };
    for (const Row &row : rows) {
        CFOwned<CFStringRef> s(CFStringCreateWithCharacters(nullptr, row.units.data(), (CFIndex)row.units.size()));
        UInt8 buffer[16];
        CFIndex used = -1;
        CFIndex converted = CFStringGetBytes(s, CFRangeMake(0, (CFIndex)row.units.size()), kCFStringEncodingMacRoman,
                                             0, false, buffer, sizeof buffer, &used);
        // The converted count is in units of the input, so the decomposed café must report 5
        // though it wrote 4 bytes.
        EXPECT_EQ(converted == (CFIndex)row.units.size(), row.whole) << row.what;
        EXPECT_EQ(std::string((char *)buffer, (size_t)used), row.bytes) << row.what;
    }
    const UniChar decomposed[] = {'c', 'a', 'f', 'e', 0x0301};
    CFOwned<CFStringRef> cafe(CFStringCreateWithCharacters(nullptr, decomposed, 5));
    char text[8];
    // The C-string call composes in the same way; without that the mark would have no MacRoman
    // byte and the call would fail.
    ASSERT_TRUE(CFStringGetCString(cafe, text, sizeof text, kCFStringEncodingMacRoman));
    EXPECT_STREQ(text, "caf\x8E");
}

TEST_F(Strings, GetBytesStopsAtWhatDoesNotEncodeOrFit) {
    // Three units: a, the euro, b. The literal is split because b is a hex digit and would join
    // \xAC.
    CFOwned<CFStringRef> s(NewString("a\xE2\x82\xAC" "b"));   /* a€b */
    CFRange all = CFRangeMake(0, 3);
    UInt8 buffer[16];
    CFIndex used = -1;
    // Without a loss byte the conversion stops in front of the euro and reports the a alone; with
    // '?' in its place all three units are consumed.
    EXPECT_EQ(CFStringGetBytes(s, all, kCFStringEncodingASCII, 0, false, buffer, 16, &used), 1);
    EXPECT_EQ(used, 1);
    EXPECT_EQ(CFStringGetBytes(s, all, kCFStringEncodingASCII, '?', false, buffer, 16, &used), 3);
    EXPECT_EQ(std::string((char *)buffer, (size_t)used), "a?b");
    // The a takes one of the 3 bytes and leaves 2 for a character that needs 3. None of it is
    // written: a character goes in whole or not at all.
    EXPECT_EQ(CFStringGetBytes(s, all, kCFStringEncodingUTF8, 0, false, buffer, 3, &used), 1) << "the euro's 3 bytes do not fit";
    EXPECT_EQ(used, 1);
    // With no buffer the capacity of 0 is not a limit: the range is measured, here one unit that
    // needs 3 bytes.
    EXPECT_EQ(CFStringGetBytes(s, CFRangeMake(1, 1), kCFStringEncodingUTF8, 0, false, nullptr, 0, &used), 1);
    EXPECT_EQ(used, 3);
}

TEST_F(Strings, MaximumSizesPerEncoding) {
    // The worst case for each UTF-16 unit. In UTF-8 that is 3 bytes, not 4, because a four-byte
    // character takes up two units. The figure has no room for a terminating zero, so a C-string
    // buffer needs one byte more.
    EXPECT_EQ(CFStringGetMaximumSizeForEncoding(10, kCFStringEncodingUTF8), 30);
    EXPECT_EQ(CFStringGetMaximumSizeForEncoding(10, kCFStringEncodingUnicode), 20);
    EXPECT_EQ(CFStringGetMaximumSizeForEncoding(10, kCFStringEncodingUTF32), 40);
    EXPECT_EQ(CFStringGetMaximumSizeForEncoding(10, kCFStringEncodingMacRoman), 10);
}

TEST_F(Strings, ConstantsAreInternedAndOfferTheirCString) {
    CFStringRef a = CFSTR("interned"), b = CFSTR("interned");
    // Compares pointers, not text: the same literal used twice has to be one object.
    EXPECT_EQ(a, b);
    EXPECT_STREQ(CFStringGetCStringPtr(a, kCFStringEncodingUTF8), "interned");
    CFOwned<CFStringRef> made(NewString("interned"));
    EXPECT_TRUE(CFEqual(a, made));
    // A string made at run time has to equal the constant and share its hash, so that either can
    // look up the other in a collection.
    EXPECT_EQ(CFHash(a), CFHash(made));
    EXPECT_EQ(Utf8(CFSTR("caf\xC3\xA9")), "caf\xC3\xA9");
    EXPECT_EQ(CFStringGetLength(CFSTR("")), 0);
}

TEST_F(Strings, CopiesShareImmutableStringsAndCopyMutableOnes) {
    CFOwned<CFStringRef> s(NewString("abc"));
    CFOwned<CFStringRef> copy(CFStringCreateCopy(nullptr, s));
    // The very same object: copying an immutable string hands back the original, and each of the
    // two owners has its own reference to release.
    EXPECT_EQ(copy.get(), s.get());
    CFOwned<CFMutableStringRef> m(CFStringCreateMutableCopy(nullptr, 0, s));
    // Source and target are the same string, so the append must take the text as it was before
    // growing: "abc" becomes "abcabc".
    CFStringAppend(m, m);
    CFStringAppendCString(m, "\xC3\xA9", kCFStringEncodingUTF8);
    CFStringAppendCString(m, "\xC3", kCFStringEncodingUTF8);   /* invalid: appends nothing */
    EXPECT_EQ(Utf8(m), "abcabc\xC3\xA9");
    CFOwned<CFStringRef> frozen(CFStringCreateCopy(nullptr, m));
    EXPECT_NE((const void *)frozen.get(), (const void *)m.get());
    // Step by step: without its first three units m is "abcé", the insertion makes "<abcé", and
    // replacing units 1 to 3 leaves "<xé". The frozen copy made before this must still hold the
    // old text.
    CFStringDelete(m, CFRangeMake(0, 3));
    CFStringInsert(m, 0, CFSTR("<"));
    CFStringReplace(m, CFRangeMake(1, 3), CFSTR("x"));
    EXPECT_EQ(Utf8(m), "<x\xC3\xA9");
    EXPECT_EQ(Utf8(frozen), "abcabc\xC3\xA9");
    // The padding has spaces on both sides and a tab at the end, so trimming has to work from both
    // ends and on more than spaces.
    CFStringReplaceAll(m, CFSTR("  padded \t"));
    CFStringTrimWhitespace(m);
    EXPECT_EQ(Utf8(m), "padded");
    // Units 3 to 6 of "abcabcé", which reaches the end of the string and counts é as one unit.
    CFOwned<CFStringRef> sub(CFStringCreateWithSubstring(nullptr, frozen, CFRangeMake(3, 4)));
    EXPECT_EQ(Utf8(sub), "abc\xC3\xA9");
}

TEST_F(Strings, NormalisationToEachForm) {
    struct Row { const char *input; CFStringNormalizationForm form; std::vector<UniChar> expected; };
    // Form D splits letters from their marks, so Ångström grows from 8 units to 10. The ligature
    // shows how D and KD differ: only the compatibility form breaks it into f and i. Text with
    // nothing to split, and empty text, come back unchanged.
    const Row rows[] = {
        {"\xC3\xA9",       kCFStringNormalizationFormD,  {0x65, 0x301}},
        {"e\xCC\x81",      kCFStringNormalizationFormC,  {0xE9}},
        {"\xEF\xAC\x81",   kCFStringNormalizationFormD,  {0xFB01}},        /* the ligature stays in D */
        {"\xEF\xAC\x81",   kCFStringNormalizationFormKD, {0x66, 0x69}},
        {"\xC3\x85ngstr\xC3\xB6m", kCFStringNormalizationFormD, {0x41, 0x30A, 0x6E, 0x67, 0x73, 0x74, 0x72, 0x6F, 0x308, 0x6D}},
        {"plain",          kCFStringNormalizationFormD,  {0x70, 0x6C, 0x61, 0x69, 0x6E}},
        {"",               kCFStringNormalizationFormD,  {}},
    };
    for (const Row &row : rows) {
        CFOwned<CFStringRef> s(NewString(row.input));
        // CFStringNormalize works in place, so it needs a mutable string; the result can be longer
        // or shorter than the input.
        CFOwned<CFMutableStringRef> m(CFStringCreateMutableCopy(nullptr, 0, s));
        CFStringNormalize(m, row.form);
        EXPECT_EQ(UnitsOf(m), row.expected) << row.input;
    }
}

TEST_F(Strings, CompareWithOptions) {
    struct Row { const char *a, *b; CFStringCompareFlags flags; CFComparisonResult expected; };
    // Without flags the units decide: 'A' (0x41) is below 'a' (0x61), '9' is above '1' so file9
    // follows file10, and é (0xE9) is above a plain e (0x65). Each flag then changes the answer
    // for the same pair: digits compare as 9 and 10, and é equals e with its combining mark.
    const Row rows[] = {
        {"abc",        "abd",        0,                               kCFCompareLessThan},
        {"abc",        "ab",         0,                               kCFCompareGreaterThan},
        {"ABC",        "abc",        0,                               kCFCompareLessThan},
        {"ABC",        "abc",        kCFCompareCaseInsensitive,       kCFCompareEqualTo},
        {"file9",      "file10",     0,                               kCFCompareGreaterThan},
        {"file9",      "file10",     kCFCompareNumerically,           kCFCompareLessThan},
        {"\xC3\xA9",   "e\xCC\x81",  0,                               kCFCompareGreaterThan},
        {"\xC3\xA9",   "e\xCC\x81",  kCFCompareNonliteral,            kCFCompareEqualTo},
        {"r\xC3\xA9sum\xC3\xA9", "resume", kCFCompareDiacriticInsensitive, kCFCompareEqualTo},
    };
    for (const Row &row : rows) {
        CFOwned<CFStringRef> a(NewString(row.a)), b(NewString(row.b));
        EXPECT_EQ(CFStringCompare(a, b, row.flags), row.expected) << row.a << " vs " << row.b;
    }
}

TEST_F(Strings, PrefixSuffixAndFind) {
    CFStringRef s = CFSTR("keychain.keychain");
    EXPECT_TRUE(CFStringHasPrefix(s, CFSTR("key")));
    EXPECT_FALSE(CFStringHasPrefix(s, CFSTR("chain")));
    EXPECT_TRUE(CFStringHasSuffix(s, CFSTR(".keychain")));
    // An empty suffix does not count as present; a caller that wants it to match has to test for
    // it.
    EXPECT_FALSE(CFStringHasSuffix(s, CFSTR("")));
    CFRange first = CFStringFind(s, CFSTR("CHAIN"), kCFCompareCaseInsensitive);
    // Searching backwards finds the last match, but the location still counts from the start: the
    // second "keychain" begins at 9 and its "chain" at 12.
    CFRange last = CFStringFind(s, CFSTR("chain"), kCFCompareBackwards);
    CFRange none = CFStringFind(s, CFSTR("lock"), 0);
    EXPECT_EQ(first.location, 3);
    EXPECT_EQ(last.location, 12);
    EXPECT_EQ(none.location, kCFNotFound);
    CFOwned<CFArrayRef> parts(CFStringCreateArrayBySeparatingStrings(nullptr, CFSTR("a,,b"), CFSTR(",")));
    // Two separators in a row leave an empty part between them, so "a,,b" gives three. The check
    // is fatal because the next line reads index 2.
    ASSERT_EQ(CFArrayGetCount(parts), 3);
    EXPECT_EQ(Utf8((CFStringRef)CFArrayGetValueAtIndex(parts, 2)), "b");
}

TEST_F(Strings, FormatConversions) {
    CFOwned<CFStringRef> name(NewString("Zo\xC3\xAB"));
    int32_t n = 42;
    CFOwned<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberSInt32Type, &n));
    struct Row { CFStringRef result; const char *expected; };
    // Ends in a zero unit because %S, like %s, is given no length.
    const UniChar wide[] = {0x48, 0x49, 0};
    // Objects are passed with get() because a variable argument list needs the plain pointer, not
    // the owning wrapper. The null is cast so that it travels as an object pointer, and %@ prints
    // it as (null). In %*d the width is itself an argument, the 4 before the 7.
    CFOwned<CFStringRef> rows[] = {
        CFOwned<CFStringRef>(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%d|%5d|%-3d|%03d"), -7, 42, 1, 5)),
        CFOwned<CFStringRef>(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%ld %lld %u %x %X"), 123456789L, -9000000000LL, 4000000000u, 255, 255)),
        CFOwned<CFStringRef>(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%s and %@ and %@"), "caf\xC3\xA9", name.get(), number.get())),
        CFOwned<CFStringRef>(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%.2f %g %c %% %S %@"), 3.14159, 0.5, 'z', wide, (CFTypeRef) nullptr)),
        CFOwned<CFStringRef>(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("[%*d] [%.3s] [%6@]"), 4, 7, "abcdef", name.get())),
    };
    // Matched to the rows by position, so both lists must keep the same order. The field width
    // counts characters, not bytes: Zoë is three characters in four bytes, and %6@ puts three
    // spaces before it.
    const char *expected[] = {
        "-7|   42|1  |005",
        "123456789 -9000000000 4000000000 ff FF",
        "caf\xC3\xA9 and Zo\xC3\xAB and 42",
        "3.14 0.5 z % HI (null)",
        "[   7] [abc] [   Zo\xC3\xAB]",
    };
    for (size_t i = 0; i < sizeof expected / sizeof expected[0]; i++) EXPECT_EQ(Utf8(rows[i]), expected[i]);
    CFOwned<CFMutableStringRef> m(CFStringCreateMutable(nullptr, 0));
    // The formatted text goes directly into the mutable string, which starts empty here.
    CFStringAppendFormat(m, nullptr, CFSTR("%d-%d"), 1, 2);
    EXPECT_EQ(Utf8(m), "1-2");
}

TEST_F(Strings, PascalStringsAndNumbersInText) {
    // The first byte is the length, 4, and the text follows it.
    const unsigned char pascal[] = "\x04" "genp";
    CFOwned<CFStringRef> s(CFStringCreateWithPascalString(nullptr, pascal, kCFStringEncodingMacRoman));
    EXPECT_EQ(Utf8(s), "genp");
    Str255 out;
    EXPECT_TRUE(CFStringGetPascalString(s, out, sizeof out, kCFStringEncodingMacRoman));
    EXPECT_EQ(out[0], 4);
    // A Pascal string is bounded by its length byte, so four bytes are compared from index 1 on,
    // not up to a zero.
    EXPECT_EQ(std::memcmp(out + 1, "genp", 4), 0);
    // Leading space is skipped and reading stops at the first character that is no digit, without
    // an error.
    EXPECT_EQ(CFStringGetIntValue(CFSTR(" 123abc")), 123);
    EXPECT_EQ(CFStringGetDoubleValue(CFSTR("2.5")), 2.5);
}

/* CF-855: an all-ASCII string kept as 8-bit text with a terminating zero (made from a C
** string, a constant) offers its bytes for ASCII, UTF-8 and MacRoman; other text (kept as
** UTF-16), mutable strings and encodings that do not extend ASCII give NULL. */
TEST_F(Strings, CStringPtrOfAsciiStringsKeptAs8BitText) {
    CFOwned<CFStringRef> ascii(NewString("plain text")), latin(NewString("caf\xC3\xA9")), empty(NewString(""));
    CFOwned<CFMutableStringRef> grown(CFStringCreateMutableCopy(nullptr, 0, ascii));
    struct Row { CFStringRef s; CFStringEncoding encoding; const char *expected; };
    // The pointer is given only where the stored bytes are already the answer. For é they are not:
    // UTF-8 needs two bytes for it. UTF-16 has two bytes even for plain ASCII, so it gives null
    // too. The empty string gives a pointer to "", not null.
    const Row rows[] = {
        {ascii,              kCFStringEncodingASCII,    "plain text"},
        {ascii,              kCFStringEncodingUTF8,     "plain text"},
        {ascii,              kCFStringEncodingMacRoman, "plain text"},
        {CFSTR("constant"),  kCFStringEncodingUTF8,     "constant"},
        {empty,              kCFStringEncodingUTF8,     ""},
        {ascii,              kCFStringEncodingUnicode,  nullptr},
        {latin,              kCFStringEncodingUTF8,     nullptr},
        {grown,              kCFStringEncodingUTF8,     nullptr},
    };
    for (const Row &row : rows) {
        const char *p = CFStringGetCStringPtr(row.s, row.encoding);
        // Null is tested on its own, since here it is the expected answer and not an empty text.
        if (row.expected == nullptr) EXPECT_EQ(p, nullptr) << Utf8(row.s);
        else EXPECT_STREQ(p, row.expected) << Utf8(row.s);
    }
}

/* CF-855 (CFString.c): the sign may be followed by spaces; white space before it is skipped. */
TEST_F(Strings, IntValueAllowsSpacesAfterTheSign) {
    struct Row { const char *text; SInt32 value; };
    // A sign with no digits after it gives 0, as empty text does, so 0 alone does not tell whether
    // there was a number. Eleven nines exceed 2147483647 and are held at that limit instead of
    // wrapping round.
    const Row rows[] = {{"- 5", -5}, {"  +  42x", 42}, {"-7", -7}, {"- x", 0}, {"", 0}, {"99999999999", INT32_MAX}};
    for (const Row &row : rows) {
        CFOwned<CFStringRef> s(NewString(row.text));
        EXPECT_EQ(CFStringGetIntValue(s), row.value) << row.text;
    }
}

using StringsDeathTest = CFTest;

// Each statement runs in a child process that has to die with the given words in its error output,
// so the test itself goes on. In "ab" the last index is 1, and the range (1, 2) starts inside but
// ends at 3, past the length of 2.
TEST_F(StringsDeathTest, IndicesOutsideTheStringStopTheProcess) {
    EXPECT_DEATH(CFStringGetCharacterAtIndex(CFSTR("ab"), 2), "index outside the string");
    EXPECT_DEATH({ UniChar u[4]; CFStringGetCharacters(CFSTR("ab"), CFRangeMake(1, 2), u); }, "range outside the string");
    // The cast satisfies the compiler but does not change the object: whether a string is mutable
    // is checked at run time.
    EXPECT_DEATH(CFStringAppend((CFMutableStringRef)CFSTR("constant"), CFSTR("x")), "immutable");
}

}  // namespace
