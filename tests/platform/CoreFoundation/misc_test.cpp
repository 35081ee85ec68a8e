/*
** misc_test.cpp: the smaller types: each can be made, tells its type, compares and is
** released without a trace.
*/
#include "cf_test_support.h"

#include <cstring>

namespace {

using Misc = CFTest;

TEST_F(Misc, UUIDsAreRandomVersion4AndRoundTripThroughText) {
    CFOwned<CFUUIDRef> a(CFUUIDCreate(nullptr)), b(CFUUIDCreate(nullptr));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(CFGetTypeID(a), CFUUIDGetTypeID());
    EXPECT_FALSE(CFEqual(a, b));
    CFUUIDBytes bytes = CFUUIDGetUUIDBytes(a);
    // The high four bits of byte 6 hold the version, and 4 means random.
    EXPECT_EQ(bytes.byte6 >> 4, 4);
    // The top two bits of byte 8 hold the variant, binary 10, so this byte lies between 0x80 and
    // 0xBF.
    EXPECT_EQ(bytes.byte8 >> 6, 2);
    CFOwned<CFStringRef> text(CFUUIDCreateString(nullptr, a));
    // 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(CFStringGetLength(text), 36);
    CFOwned<CFUUIDRef> parsed(CFUUIDCreateFromString(nullptr, text));
    EXPECT_TRUE(CFEqual(parsed, a));
    EXPECT_EQ(CFHash(parsed), CFHash(a));
    // The third group starts with 1, so this is a version 1 UUID: parsing must take versions that
    // CFUUIDCreate does not make. Lower case is accepted, and the text made from it is upper case.
    CFOwned<CFUUIDRef> fixed(CFUUIDCreateFromString(nullptr, CFSTR("68753a44-4d6f-1226-9c60-0050e4c00067")));
    CFOwned<CFStringRef> upper(CFUUIDCreateString(nullptr, fixed));
    EXPECT_EQ(Utf8(upper), "68753A44-4D6F-1226-9C60-0050E4C00067");
    // The last group is one digit short here. In the next case the length is right, but an x
    // stands where the first hyphen belongs.
    EXPECT_EQ(CFUUIDCreateFromString(nullptr, CFSTR("68753a44-4d6f-1226-9c60-0050e4c0006")), nullptr);
    EXPECT_EQ(CFUUIDCreateFromString(nullptr, CFSTR("68753a44x4d6f-1226-9c60-0050e4c00067")), nullptr);
}

TEST_F(Misc, CharacterSetsTestMembership) {
    // A predefined set comes from a Get call, so the caller does not own it and must not release
    // it. Asking again must give the same object.
    CFCharacterSetRef digits = CFCharacterSetGetPredefined(kCFCharacterSetDecimalDigit);
    ASSERT_NE(digits, nullptr);
    EXPECT_EQ(CFCharacterSetGetPredefined(kCFCharacterSetDecimalDigit), digits);
    EXPECT_EQ(CFGetTypeID(digits), CFCharacterSetGetTypeID());
    EXPECT_TRUE(CFCharacterSetIsCharacterMember(digits, '7'));
    EXPECT_FALSE(CFCharacterSetIsCharacterMember(digits, 'x'));
    EXPECT_TRUE(CFCharacterSetIsCharacterMember(CFCharacterSetGetPredefined(kCFCharacterSetWhitespaceAndNewline), '\n'));
    CFOwned<CFCharacterSetRef> vowels(CFCharacterSetCreateWithCharactersInString(nullptr, CFSTR("aeiou")));
    EXPECT_TRUE(CFCharacterSetIsCharacterMember(vowels, 'e'));
    // Inverting swaps membership for each character: 'e' leaves the set and 'z' enters it.
    CFOwned<CFCharacterSetRef> others(CFCharacterSetCreateInvertedSet(nullptr, vowels));
    EXPECT_FALSE(CFCharacterSetIsCharacterMember(others, 'e'));
    EXPECT_TRUE(CFCharacterSetIsCharacterMember(others, 'z'));
    CFOwned<CFMutableCharacterSetRef> m(CFCharacterSetCreateMutable(nullptr));
    // A range is a start and a length, so 'a' with 3 covers a, b and c, and 'd' is the first
    // character outside.
    CFCharacterSetAddCharactersInRange(m, CFRangeMake('a', 3));
    EXPECT_TRUE(CFCharacterSetIsCharacterMember(m, 'c'));
    EXPECT_FALSE(CFCharacterSetIsCharacterMember(m, 'd'));
}

TEST_F(Misc, BundlesKnowTheirURL) {
    CFOwned<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, CFSTR("/Applications/App.app"), kCFURLPOSIXPathStyle, true));
    CFOwned<CFBundleRef> bundle(CFBundleCreate(nullptr, url));
    ASSERT_TRUE(bundle);
    EXPECT_EQ(CFGetTypeID(bundle), CFBundleGetTypeID());
    CFOwned<CFURLRef> back(CFBundleCopyBundleURL(bundle));
    EXPECT_TRUE(CFEqual(back, url));
    // With no identifier the answer is null, but the information dictionary is still an object,
    // with no entries, that can be counted.
    EXPECT_EQ(CFBundleGetIdentifier(bundle), nullptr);
    EXPECT_EQ(CFDictionaryGetCount(CFBundleGetInfoDictionary(bundle)), 0);
    // The main bundle is borrowed, like the predefined character sets, so it is not put in a
    // CFOwned.
    CFBundleRef main = CFBundleGetMainBundle();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(CFBundleGetMainBundle(), main);
    EXPECT_EQ(CFBundleCreate(nullptr, nullptr), nullptr);
}

TEST_F(Misc, AttributedStringsKeepACopyOfTextAndAttributes) {
    CFOwned<CFMutableStringRef> text(CFStringCreateMutableCopy(nullptr, 0, CFSTR("styled")));
    const void *keys[] = {CFSTR("bold")};
    const void *values[] = {kCFBooleanTrue};
    CFOwned<CFDictionaryRef> attributes(CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    CFOwned<CFAttributedStringRef> s(CFAttributedStringCreate(nullptr, text, attributes));
    ASSERT_TRUE(s);
    // The text is changed after the attributed string was made from it. The string must still read
    // "styled", with length 6, which holds only if it took its own copy.
    CFStringAppend(text, CFSTR("!"));
    EXPECT_EQ(CFGetTypeID(s), CFAttributedStringGetTypeID());
    EXPECT_EQ(Utf8(CFAttributedStringGetString(s)), "styled");
    EXPECT_EQ(CFAttributedStringGetLength(s), 6);
    CFRange range;
    // The range receives the stretch around index 2 that has the same attributes. One dictionary
    // was given for the whole text, so the stretch covers all 6 characters.
    CFDictionaryRef got = CFAttributedStringGetAttributes(s, 2, &range);
    EXPECT_EQ(CFDictionaryGetValue(got, CFSTR("bold")), kCFBooleanTrue);
    EXPECT_EQ(range.length, 6);
    CFOwned<CFAttributedStringRef> copy(CFAttributedStringCreateCopy(nullptr, s));
    EXPECT_TRUE(CFEqual(copy, s));
}

TEST_F(Misc, ErrorsCarryDomainCodeAndInformation) {
    CFOwned<CFErrorRef> plain(CFErrorCreate(nullptr, kCFErrorDomainOSStatus, -25300, nullptr));
    ASSERT_TRUE(plain);
    EXPECT_EQ(CFGetTypeID(plain), CFErrorGetTypeID());
    EXPECT_EQ(CFErrorGetCode(plain), -25300);
    EXPECT_TRUE(CFEqual(CFErrorGetDomain(plain), CFSTR("NSOSStatusErrorDomain")));
    CFOwned<CFStringRef> description(CFErrorCopyDescription(plain));
    // Without user information the description has to be built from the error itself, so it must
    // at least show the code.
    EXPECT_NE(Utf8(description).find("-25300"), std::string::npos) << Utf8(description);
    // A description stored under this key takes the place of the built one and is returned word
    // for word.
    const void *keys[] = {kCFErrorLocalizedDescriptionKey};
    const void *values[] = {CFSTR("The item could not be found.")};
    CFOwned<CFDictionaryRef> info(CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    CFOwned<CFErrorRef> described(CFErrorCreate(nullptr, kCFErrorDomainOSStatus, -25300, info));
    CFOwned<CFStringRef> text(CFErrorCopyDescription(described));
    EXPECT_EQ(Utf8(text), "The item could not be found.");
    CFOwned<CFDictionaryRef> userInfo(CFErrorCopyUserInfo(described));
    EXPECT_EQ(CFDictionaryGetCount(userInfo), 1);
    // An error needs a domain: a null one gives no object, while null user information is accepted
    // above.
    EXPECT_EQ(CFErrorCreate(nullptr, nullptr, 1, nullptr), nullptr);
}

TEST_F(Misc, AllocatorsAllocateExceptTheNullOne) {
    void *p = CFAllocatorAllocate(kCFAllocatorDefault, 16, 0);
    ASSERT_NE(p, nullptr);
    // Writing to the whole block shows that all 16 bytes can be used, before it is grown to 32.
    std::memset(p, 1, 16);
    p = CFAllocatorReallocate(kCFAllocatorDefault, p, 32, 0);
    ASSERT_NE(p, nullptr);
    CFAllocatorDeallocate(kCFAllocatorDefault, p);
    EXPECT_EQ(CFAllocatorAllocate(kCFAllocatorNull, 16, 0), nullptr);
    EXPECT_EQ(CFGetTypeID(kCFAllocatorSystemDefault), CFAllocatorGetTypeID());
    UInt8 *owned = (UInt8 *)CFAllocatorAllocate(kCFAllocatorMalloc, 3, 0);
    std::memcpy(owned, "abc", 3);
    // The last argument says how the bytes are freed. Naming the malloc allocator hands the buffer
    // to the data object, so the buffer must come from that same allocator and must not be freed
    // here as well.
    CFOwned<CFDataRef> taken(CFDataCreateWithBytesNoCopy(nullptr, owned, 3, kCFAllocatorMalloc));
    EXPECT_EQ(CFDataGetLength(taken), 3);
    static const UInt8 kept[] = {'x'};
    // With the null allocator nothing frees the bytes, so they stay the caller's and must outlive
    // the data object. The static array does.
    CFOwned<CFDataRef> borrowed(CFDataCreateWithBytesNoCopy(nullptr, kept, 1, kCFAllocatorNull));
    EXPECT_EQ(CFDataGetBytePtr(borrowed)[0], 'x');
}

}  // namespace
