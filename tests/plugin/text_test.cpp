// Host strings and text of the static build against the stand-in host: building strings,
// four-character codes, Core Foundation conversions, the string-data fallback and the views
// rbText and rbData on every host version. Each test runs in a process of its own (ctest), so
// the plug-in's cached host entries start empty and a withheld entry stays missing.
#include <gtest/gtest.h>

#include <CoreFoundation/CFTestControl.h>
#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bridge/text.h"
#include "frame/host_objects.h"
#include "fresh_process.h"
#include "handles.h"
#include "host/MemoryBlock.h"
#include "host/Object.h"
#include "host/String.h"
#include "support/StaticPluginFixture.h"

namespace {

using plugin_test::Host;
using plugin_test::Real;

// A host string the test owns, as the plug-in sees it.
struct TestString {
  // Owns the string for the life of the TestString. The handle from get() must not be used after
  // that, which is why the tests declare the string before the views that read it.
  host::StringRef ref;
  TestString(std::string_view bytes, std::uint32_t encoding) : ref(host::StringRef::make(bytes, encoding)) {}
  REALstring get() const { return Real(ref.get()); }
};

// Takes over a string the plug-in handed out; nullopt for nil.
struct Built {
  // An empty optional means nil, while a present but empty text means the plug-in returned a real
  // string of length zero. The tests rely on telling the two apart.
  std::optional<std::string> bytes;
  std::uint32_t encoding = 0;
};
Built Adopt(REALstring string) {
  Built built;
  if (string == nullptr) return built;
  // The owner takes over the reference the plug-in returned and releases it on leaving, so text
  // and encoding are copied out first. Adopt may be called only once for each returned string.
  host::StringRef owner(Host(string), host::Ownership::Adopt);
  built.bytes = owner.text();
  built.encoding = owner.encoding();
  return built;
}

std::string Utf8Of(CFStringRef string) {
  // CFStringGetLength counts UTF-16 units. One unit needs at most three UTF-8 bytes, and a
  // surrogate pair needs four for its two units, so four per unit plus one for the terminating
  // zero is always enough.
  std::vector<char> buffer(static_cast<std::size_t>(CFStringGetLength(string)) * 4 + 1);
  EXPECT_TRUE(CFStringGetCString(string, buffer.data(), static_cast<CFIndex>(buffer.size()), kCFStringEncodingUTF8));
  return buffer.data();
}

std::string Repeat(const std::string &piece, std::size_t times) {
  std::string result;
  for (std::size_t i = 0; i < times; ++i) result += piece;
  return result;
}

// The caller owns the result and must release it. The text ends at the first zero byte, so a
// string with an embedded zero has to be made another way.
CFStringRef NewCFString(const std::string &utf8) {
  return CFStringCreateWithCString(nullptr, utf8.c_str(), kCFStringEncodingUTF8);
}

// A host configured with a version (or none) and withheld entries.
struct HostCase {
  // The name becomes part of the test's name, so it must be unique within one instantiation and
  // use only characters GoogleTest accepts there. An empty version means a host that reports none,
  // and withheld lists the entries the host does not offer.
  const char *name;
  std::optional<double> version;
  std::set<std::string> withheld;
};

class TextOnHost : public kc_test::StaticPluginTest, public ::testing::WithParamInterface<HostCase> {
 protected:
  // Supplies the parameter's version and withheld entries as the fixture's host configuration, so
  // one test body can run against several kinds of host.
  host::HostConfig hostConfig() const override {
    host::HostConfig config;
    config.version = GetParam().version;
    config.withheld = GetParam().withheld;
    return config;
  }
};

std::string CaseName(const ::testing::TestParamInfo<HostCase> &info) { return info.param.name; }
// GoogleTest finds this function through the type's namespace. Without it, a failing case would be
// shown as the raw bytes of the struct.
void PrintTo(const HostCase &c, std::ostream *out) { *out << c.name; }

// The three hosts cover each combination of paths: with no version both views read the old way, at
// 2012.0 only rbText uses the string-data service, and at 2013.0 both do.
const HostCase kVersions[] = {
  {"NoVersion", std::nullopt, {}},
  {"Host2012",  2012.0,       {}},
  {"Host2013",  2013.0,       {}},
};

// ---- Building strings ----

class TextTest : public kc_test::StaticPluginTest {};

TEST_F(TextTest, BuildUnicodeStringRefusesBadInput) {
  const char bytes[] = "abcd";
  struct Case {
    const void *bytes;
    std::int64_t length;
  };
  // The buffer holds only five bytes, so the two huge lengths must be refused before anything is
  // read. Zero and negative lengths give nil as well, not an empty string.
  const Case cases[] = {
    {nullptr, 4}, {bytes, 0}, {bytes, -1}, {bytes, 2147483647LL}, {bytes, std::numeric_limits<std::int64_t>::max()},
  };
  // The refusal has to come before the encodings part ways: UTF-8 and MacRoman bytes are taken as
  // they are, while UTF-16 and UTF-32 are converted.
  for (std::uint32_t encoding : {kEncodingUTF8, kEncodingUTF16, kEncodingUTF32, kEncodingMacRoman}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(c.length);
      EXPECT_EQ(REALBuildUnicodeString(c.bytes, c.length, encoding), nullptr);
    }
  }
}

TEST_F(TextTest, BuildUnicodeStringTagsOtherEncodingsWithoutConverting) {
  const std::string bytes = "caf\x8E\x00z";
  // The byte 0x8E is é in MacRoman but is not ASCII and is not valid UTF-8 on its own. The string
  // must still carry those tags, which shows that the bytes are neither checked nor changed on
  // this path.
  for (std::uint32_t encoding : {kEncodingMacRoman, kEncodingASCII, kEncodingUTF8, kEncodingUndeclared}) {
    SCOPED_TRACE(encoding);
    Built built = Adopt(REALBuildUnicodeString(bytes.data(), static_cast<std::int64_t>(bytes.size()), encoding));
    EXPECT_EQ(built.bytes, bytes);
    EXPECT_EQ(built.encoding, encoding);
  }
}

TEST_F(TextTest, BuildUnicodeStringTurnsUTF16IntoUTF8) {
  const std::u16string text = u"caf\u00e9 \u20ac";
  // The length is given in bytes, not units: six UTF-16 units make 12 bytes. The result has nine,
  // three for "caf", two for é, one for the space and three for the euro sign.
  Built built = Adopt(REALBuildUnicodeString(text.data(), static_cast<std::int64_t>(text.size() * 2), kEncodingUTF16));
  EXPECT_EQ(built.bytes, "caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(built.encoding, kEncodingUTF8);
}

// UTF-32 below 800 bytes narrows in a local buffer, from 800 bytes in a heap buffer; the
// trailing 1 to 3 bytes that make no unit are ignored.
TEST_F(TextTest, BuildUnicodeStringNarrowsUTF32InBothBuffers) {
  struct Case {
    std::size_t bytes;
    std::size_t units;
  };
  // Dividing by four gives the units: 799 leaves 199 and three spare bytes, 800 gives exactly 200,
  // and 7 gives one with three spare. The pair 799 and 800 sits on both sides of the buffer
  // switch.
  const Case cases[] = {{799, 199}, {800, 200}, {804, 201}, {4000, 1000}, {7, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bytes);
    std::u32string input;
    std::string expected;
    for (std::size_t i = 0; i < c.units; ++i) {
      // Alternating a two-byte and a one-byte character makes the output length differ from the
      // unit count: 199 units give 100 times é and 99 times x, 299 bytes in all. A dropped,
      // doubled or swapped unit would show.
      input += (i % 2 == 0) ? U'\u00e9' : U'x';
      expected += (i % 2 == 0) ? "\xC3\xA9" : "x";
    }
    // The additional unit keeps the spare bytes inside the allocated input, so reading up to the
    // stated length is valid. An "A" at the end of the result would mean that the count had been
    // rounded up.
    input += U'\u0041';   // the partial unit's bytes, never read as one
    Built built = Adopt(REALBuildUnicodeString(input.data(), static_cast<std::int64_t>(c.bytes), kEncodingUTF32));
    EXPECT_EQ(built.bytes, expected);
    EXPECT_EQ(built.encoding, kEncodingUTF8);
  }
}

// Characters beyond the Basic Multilingual Plane survive in both buffers; values that name
// no character become U+FFFD instead of being cut to some other character.
TEST_F(TextTest, BuildUnicodeStringKeepsEveryUTF32Character) {
  struct Case {
    const char *name;
    std::u32string input;
    std::string utf8;
  };
  // The values 0xD800 and 0x110000 are a surrogate and the first number past the last code point.
  // In the long cases 199 characters make 796 input bytes and 200 make 800, one on each side of
  // the buffer switch, and each needs four UTF-8 bytes, the most a character can take. Literals
  // are split, as in "\xBF\xBD" "b", because a hex escape would otherwise swallow the b.
  const Case cases[] = {
    {"astral",                   U"A\U0001F600",                      "A\xF0\x9F\x98\x80"},
    {"highest",                  U"\U0010FFFF",                       "\xF4\x8F\xBF\xBF"},
    {"surrogate value",          std::u32string{U'a', 0xD800, U'b'},   "a\xEF\xBF\xBD" "b"},
    {"beyond Unicode",           std::u32string{0x110000, U'z'},       "\xEF\xBF\xBD" "z"},
    {"all astral, local buffer", std::u32string(199, U'\U0001F600'),  Repeat("\xF0\x9F\x98\x80", 199)},
    {"all astral, heap buffer",  std::u32string(200, U'\U0001F600'),  Repeat("\xF0\x9F\x98\x80", 200)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Built built = Adopt(REALBuildUnicodeString(c.input.data(), static_cast<std::int64_t>(c.input.size() * 4), kEncodingUTF32));
    EXPECT_EQ(built.bytes, c.utf8);
    EXPECT_EQ(built.encoding, kEncodingUTF8);
  }
}

// ---- Four-character codes ----

TEST_F(TextTest, CodesBecomeFourByteStrings) {
  struct Case {
    std::uint32_t code;
    std::string bytes;
    std::uint32_t encoding;
  };
  // The highest byte comes first, so 0x67656E70 reads "genp". One byte from 0x80 up is enough to
  // tag the string MacRoman, wherever it stands, and otherwise it is ASCII. Code 0 gives four zero
  // bytes rather than nil or an empty string.
  const Case cases[] = {
    {0x67656E70, "genp",                     kEncodingASCII},
    {0x20202020, "    ",                     kEncodingASCII},
    {0x8E6E7020, "\x8Enp ",                  kEncodingMacRoman},
    {0x61626380, "abc\x80",                  kEncodingMacRoman},
    {0,          std::string(4, '\0'),       kEncodingASCII},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    Built built = Adopt(REALBuildOSTypeString(c.code));
    EXPECT_EQ(built.bytes, c.bytes);
    EXPECT_EQ(built.encoding, c.encoding);
  }
}

TEST_F(TextTest, StringsBecomeCodesPaddedWithSpaces) {
  struct Case {
    std::string text;
    std::uint32_t encoding;
    std::uint32_t code;
  };
  const Case cases[] = {
    {"genp",           kEncodingASCII,    0x67656E70},
    {"ab",             kEncodingUTF8,     0x61622020},
    {"abcdef",         kEncodingUTF8,     0x61626364},
    {"",               kEncodingUTF8,     0x20202020},
    {"caf\xC3\xA9",    kEncodingUTF8,     0x6361668E},   // é is 0x8E in MacRoman
    {"\x8E",           kEncodingUndeclared, 0x8E202020},
    {"acct\xE4\xB8\xAD", kEncodingUTF8,     0x61636374},   // after the fourth, ignored
    {"abc\xE4\xB8\xAD\xFF", kEncodingMacRoman, 0x616263E4},  // MacRoman bytes are characters
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    TestString string(c.text, c.encoding);
    EXPECT_EQ(REALstringToOSType(string.get()), c.code);
  }
  EXPECT_EQ(REALstringToOSType(nullptr), 0x20202020u);
}

// A code whose first four characters are not all MacRoman, or a text that cannot be had,
// names nothing: four spaces, and the call under way refused with -50.
TEST_F(TextTest, CodesWithACharacterMacRomanLacksAreRefused) {
  for (const char *bytes : {"\xE4\xB8\xAD", "ab\xE4\xB8\xAD", "ab\xFF"}) {
    SCOPED_TRACE(bytes);
    const PluginCallState outer = PluginCallBegin();
    TestString string(bytes, kEncodingUTF8);
    EXPECT_EQ(REALstringToOSType(string.get()), 0x20202020u);
    EXPECT_EQ(PluginCallArgumentStatus(), -50);
    PluginCallEnd(outer);
  }
}

// ---- Core Foundation strings ----

TEST_F(TextTest, CFStringsConvertCompletelyThroughBothBuffers) {
  // Each euro sign is one UTF-16 unit but three UTF-8 bytes, so 250 units need 750 bytes. A buffer
  // sized by CFStringGetLength alone would cut the text short or make the conversion fail.
  for (std::size_t units : {1, 99, 100, 250}) {
    SCOPED_TRACE(units);
    std::string text;
    for (std::size_t i = 0; i < units; ++i) text += "\xE2\x82\xAC";   // three UTF-8 bytes each
    CFStringRef string = NewCFString(text);
    ASSERT_EQ(CFStringGetLength(string), static_cast<CFIndex>(units));
    Built built = Adopt(CFString2RBString(string));
    CFRelease(string);
    EXPECT_EQ(built.bytes, text);
    EXPECT_EQ(built.encoding, kEncodingUTF8);
  }
}

// An empty CFString gives the same nil as a null one, so code that uses the result must be ready
// for nil even when the source existed.
TEST_F(TextTest, EmptyOrNullCFStringGivesNil) {
  CFStringRef empty = NewCFString("");
  EXPECT_EQ(CFString2RBString(empty), nullptr);
  CFRelease(empty);
  EXPECT_EQ(CFString2RBString(nullptr), nullptr);
}

TEST_F(TextTest, TextAfterAnEmbeddedZeroCharacterIsLost) {
  // Passing the count 4 puts the zero inside the CFString, which a C string could not do. Only the
  // part before it comes back, without any sign that "c" was there.
  const UniChar units[] = {'a', 'b', 0, 'c'};
  CFStringRef string = CFStringCreateWithCharacters(nullptr, units, 4);
  Built built = Adopt(CFString2RBString(string));
  CFRelease(string);
  EXPECT_EQ(built.bytes, "ab");
}

// Here the host's own CFString conversion is available. TextWithoutHostCFString repeats the check
// with that entry withheld.
TEST_F(TextTest, HostStringsBecomeCFStrings) {
  struct Case {
    std::string bytes;
    std::uint32_t encoding;
    std::string utf8;
  };
  const std::u16string utf16 = u"\u00e9t\u00e9";
  // The UTF-16 bytes are taken with an explicit size, because é is stored with a zero byte that
  // would end a plain C string. Three units give six bytes.
  const Case cases[] = {
    {"caf\xC3\xA9", kEncodingUTF8, "caf\xC3\xA9"},
    {"caf\x8E",     kEncodingMacRoman, "caf\xC3\xA9"},
    {std::string(reinterpret_cast<const char *>(utf16.data()), utf16.size() * 2), kEncodingUTF16, "\xC3\xA9t\xC3\xA9"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.utf8);
    TestString string(c.bytes, c.encoding);
    CFStringRef converted = RBString2CFString(string.get());
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(Utf8Of(converted), c.utf8);
    // The caller owns the converted string and has to release it.
    CFRelease(converted);
  }
  EXPECT_EQ(RBString2CFString(nullptr), nullptr);
}

// Text that is not exactly its bytes has no CFString: the host refuses it, and so does the
// platform's reading, although Core Foundation's decoder alone would read a lone continuation
// byte as U+FFFD and C-string reading would stop at the zero byte. The call is refused (-50).
TEST_F(TextTest, TextThatIsNotItsBytesExactlyHasNoCFString) {
  for (const std::string &bytes : {std::string("ab\xA9"), std::string("svc\0\xFF", 5)}) {
    SCOPED_TRACE(bytes);
    const PluginCallState outer = PluginCallBegin();
    TestString string(bytes, kEncodingUTF8);
    ArgumentFault fault = ArgumentFault::None;
    EXPECT_EQ(RBString2CFString(string.get(), &fault), nullptr);
    EXPECT_EQ(fault, ArgumentFault::Unconvertible);
    EXPECT_EQ(PluginCallArgumentStatus(), -50);
    PluginCallEnd(outer);
  }
}

// Without the host's own conversion the plug-in builds the CFString from the raw bytes.
class TextWithoutHostCFString : public TextOnHost {};

TEST_P(TextWithoutHostCFString, BuildsFromTheBytesInTheirEncoding) {
  struct Case {
    std::string bytes;
    std::uint32_t encoding;
    std::string utf8;
  };
  const std::u16string utf16 = u"\u20ac1";
  const Case cases[] = {
    {"caf\xC3\xA9", kEncodingUTF8,       "caf\xC3\xA9"},
    {"caf\x8E",     kEncodingMacRoman,   "caf\xC3\xA9"},
    {"caf\x8E",     kEncodingUndeclared, "caf\xC3\xA9"},   // undeclared bytes read as MacRoman
    {"caf\xE9",     0x0500,              "caf\xC3\xA9"},   // Windows Latin 1
    {std::string(reinterpret_cast<const char *>(utf16.data()), utf16.size() * 2), kEncodingUTF16, "\xE2\x82\xAC" "1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.utf8);
    TestString string(c.bytes, c.encoding);
    CFStringRef converted = RBString2CFString(string.get());
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(Utf8Of(converted), c.utf8);
    CFRelease(converted);
  }
}

TEST_P(TextWithoutHostCFString, KeepsZeroCharactersAndRefusesWhatIsNotText) {
  TestString zero(std::string("a\0b", 3), kEncodingUTF8);
  CFStringRef converted = RBString2CFString(zero.get());
  ASSERT_NE(converted, nullptr);
  EXPECT_EQ(CFStringGetLength(converted), 3) << "the zero character and what follows it are kept";
  CFRelease(converted);
  for (const std::string &bytes : {std::string("ab\xA9"), std::string("svc\0\xFF", 5)}) {
    SCOPED_TRACE(bytes);
    const PluginCallState outer = PluginCallBegin();
    TestString string(bytes, kEncodingUTF8);
    EXPECT_EQ(RBString2CFString(string.get()), nullptr);
    EXPECT_EQ(PluginCallArgumentStatus(), -50);
    PluginCallEnd(outer);
  }
}

// The same entry is withheld with and without a host version, which shows that the way taken
// depends on the entry being there and not on the version.
INSTANTIATE_TEST_SUITE_P(Hosts, TextWithoutHostCFString,
                         ::testing::Values(HostCase{"NoVersion", std::nullopt, {"REALGetStringCFString"}},
                                           HostCase{"Host2013", 2013.0, {"REALGetStringCFString"}}),
                         CaseName);

// ---- Core Foundation data and URLs ----

TEST_F(TextTest, CFDataBecomesUndeclaredStringsAndMemoryBlocks) {
  const UInt8 bytes[] = {'k', 0, 0xFF, 'z'};
  CFDataRef data = CFDataCreate(nullptr, bytes, 4);
  Built string = Adopt(CFData2RBString(data));
  EXPECT_EQ(string.bytes, std::string(reinterpret_cast<const char *>(bytes), 4));
  EXPECT_EQ(string.encoding, kEncodingUndeclared);
  REALmemoryBlock block = CFData2RBMemory(data);
  ASSERT_NE(block, nullptr);
  host::ObjectRef owner(Host(block), host::Ownership::Adopt);
  EXPECT_EQ(host::memoryBlockBytes(owner.get()), std::string(reinterpret_cast<const char *>(bytes), 4));
  CFRelease(data);

  CFDataRef empty = CFDataCreate(nullptr, bytes, 0);
  ASSERT_EQ(CFDataGetBytePtr(empty), nullptr) << "no bytes pointer, as on a Mac since 10.7 (CF-635)";
  EXPECT_EQ(CFData2RBString(empty), nullptr);
  EXPECT_EQ(CFData2RBMemory(empty), nullptr);
  CFRelease(empty);
  EXPECT_EQ(CFData2RBString(nullptr), nullptr);
  EXPECT_EQ(CFData2RBMemory(nullptr), nullptr);
}

TEST_F(TextTest, URLsBecomeTheirAbsoluteText) {
  CFStringRef baseText = NewCFString("https://example.com/dir/");
  CFStringRef relativeText = NewCFString("page.html");
  CFURLRef base = CFURLCreateWithString(nullptr, baseText, nullptr);
  // The relative URL holds only "page.html" and a link to its base. The conversion must resolve
  // the two first, or the result would be the bare file name.
  CFURLRef relative = CFURLCreateWithString(nullptr, relativeText, base);
  EXPECT_EQ(Adopt(CFURL2RBString(relative)).bytes, "https://example.com/dir/page.html");
  EXPECT_EQ(Adopt(CFURL2RBString(base)).bytes, "https://example.com/dir/");
  EXPECT_EQ(CFURL2RBString(nullptr), nullptr);
  for (CFTypeRef object : {CFTypeRef(relative), CFTypeRef(base), CFTypeRef(relativeText), CFTypeRef(baseText)})
    CFRelease(object);
}

// ---- Reading string bytes ----

class StringDataFallback : public TextOnHost {};

TEST_P(StringDataFallback, CopiesTheBytesWithFourZeroBytesAfterThem) {
  // A true result means the test has been run in a child process and there is nothing left to do
  // here. The plug-in keeps host entries once it has looked them up, so an entry found by an
  // earlier test in the same process would still be used although this host withholds it.
  if (plugin_test::RanAloneInChild()) return;
  struct Case {
    std::string bytes;
    std::uint32_t encoding;
    std::uint32_t wanted;
    std::string expected;
  };
  const Case cases[] = {
    {"caf\xC3\xA9", kEncodingUTF8,     kEncodingUTF8,       "caf\xC3\xA9"},   // same: no conversion
    {"caf\xC3\xA9", kEncodingUTF8,     kEncodingMacRoman,   "caf\x8E"},
    {"caf\x8E",     kEncodingMacRoman, kEncodingUndeclared, "caf\x8E"},       // raw bytes
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected);
    TestString string(c.bytes, c.encoding);
    REALstringData record{};
    // The returned filler tells who filled the record, here the plug-in itself. It must be kept
    // along with the record, because disposal needs it to release the buffer on the right side.
    const StringDataFiller filler = REALGetStringData(string.get(), c.wanted, &record);
    ASSERT_EQ(filler, kStringDataPlugin);
    const char *data = static_cast<const char *>(record.data);
    EXPECT_EQ(std::string(data, record.length), c.expected);
    // These four bytes lie past record.length, and reading them is valid only because the copy
    // reserves room for them. Code that reads the data as a zero-terminated string depends on
    // this.
    EXPECT_EQ(std::memcmp(data + record.length, "\0\0\0\0", 4), 0);
    EXPECT_EQ(record.encoding, c.wanted);
    // The buffer goes back here, so the checks on its bytes have to come first.
    REALDisposeStringData(&record, filler);
  }
}

TEST_P(StringDataFallback, FailsForNilAndForTextTheEncodingCannotHold) {
  if (plugin_test::RanAloneInChild()) return;
  REALstringData record{};
  // A false result means that no record was filled, so nothing is disposed in this test. The
  // second case is text that exists but has no ASCII form: the call fails rather than putting
  // another character in place of the euro sign.
  EXPECT_FALSE(REALGetStringData(nullptr, kEncodingUTF8, &record));
  TestString euro("\xE2\x82\xAC", kEncodingUTF8);
  EXPECT_FALSE(REALGetStringData(euro.get(), kEncodingASCII, &record));
}

// A host with only one of the service's two entries cannot both fill and dispose a record, so
// the plug-in copies and frees on its own: it never frees a host's buffer nor hands the host
// a record of ours. The views read through the copy and give it back (the fixture counts the
// host's records).
TEST_P(StringDataFallback, ViewsReadThroughTheCopyAndGiveItBack) {
  if (plugin_test::RanAloneInChild()) return;
  TestString string("caf\xC3\xA9", kEncodingUTF8);
  rbText text(string.get());
  rbData raw(string.get());
  EXPECT_EQ(std::string(text.GetUTF8(), static_cast<std::size_t>(text.LengthUTF8())), "caf\xC3\xA9");
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(raw.data), static_cast<std::size_t>(raw.length)), "caf\xC3\xA9");
  EXPECT_FALSE(text.HasFault() || raw.HasFault());
}

INSTANTIATE_TEST_SUITE_P(Hosts, StringDataFallback,
                         ::testing::Values(HostCase{"NoService", 2013.0, {"PluginGetStringData", "PluginDisposeStringData"}},
                                           HostCase{"OnlyDispose", 2013.0, {"PluginGetStringData"}},
                                           HostCase{"OnlyGet", 2013.0, {"PluginDisposeStringData"}}),
                         CaseName);

class StringDataWithoutCopySource : public TextOnHost {};

// With the service withheld, the plug-in has to make the copy itself. Withholding either
// StringGetCString or REALLoadGlobalMethod as well is enough to prevent that, and the call must
// then report failure rather than give an empty or partly filled record.
TEST_P(StringDataWithoutCopySource, Fails) {
  if (plugin_test::RanAloneInChild()) return;
  TestString string("abc", kEncodingUTF8);
  REALstringData record{};
  EXPECT_FALSE(REALGetStringData(string.get(), kEncodingUTF8, &record));
}

INSTANTIATE_TEST_SUITE_P(Hosts, StringDataWithoutCopySource,
                         ::testing::Values(HostCase{"NoCString", 2013.0, {"PluginGetStringData", "StringGetCString"}},
                                           HostCase{"NoLenB", 2013.0, {"PluginGetStringData", "REALLoadGlobalMethod"}}),
                         CaseName);

// ---- rbText and rbData on every host version ----

class Views : public TextOnHost {};

TEST_P(Views, TextReadsUTF8AndMacRoman) {
  struct Case {
    std::string bytes;
    std::uint32_t encoding;
    std::string utf8;
    std::string macRoman;
  };
  const Case cases[] = {
    {"caf\xC3\xA9", kEncodingUTF8,       "caf\xC3\xA9", "caf\x8E"},
    {"caf\x8E",     kEncodingMacRoman,   "caf\xC3\xA9", "caf\x8E"},
    {"caf\x8E",     kEncodingUndeclared, "caf\xC3\xA9", "caf\x8E"},   // undeclared read as MacRoman
    {"plain",       kEncodingASCII,      "plain",       "plain"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.utf8);
    TestString string(c.bytes, c.encoding);
    rbText text(string.get());
    // The text is rebuilt from pointer and length, so the length must be the byte count in the
    // requested encoding: for "café" five in UTF-8 and four in MacRoman. The check on GetUTF8Nil
    // below also needs the terminating zero.
    EXPECT_EQ(std::string(text.GetUTF8(), static_cast<std::size_t>(text.LengthUTF8())), c.utf8);
    EXPECT_STREQ(text.GetUTF8Nil(), c.utf8.c_str());
    EXPECT_EQ(std::string(text.GetMacRoman(), static_cast<std::size_t>(text.LengthMacRoman())), c.macRoman);
    // The pointers are compared, not the texts. A caller may keep the first pointer while the view
    // lives, because a second request does not convert again or move the buffer.
    EXPECT_EQ(text.GetUTF8(), text.GetUTF8());   // converted once, kept for the view's life
  }
}

TEST_P(Views, EmptyAndNilTextAreEmptyWithNullFromGetUTF8Nil) {
  TestString empty("", kEncodingUTF8);
  // GetUTF8 never gives null here, so callers can read it without a check, while GetUTF8Nil turns
  // empty text into null for calls that take null as "not given". The cast gives both elements of
  // the list the same type.
  for (REALstring string : {empty.get(), static_cast<REALstring>(nullptr)}) {
    rbText text(string);
    ASSERT_NE(text.GetUTF8(), nullptr);
    EXPECT_STREQ(text.GetUTF8(), "");
    EXPECT_EQ(text.LengthUTF8(), 0);
    EXPECT_EQ(text.GetUTF8Nil(), nullptr);
    EXPECT_STREQ(text.GetMacRoman(), "");
    EXPECT_EQ(text.LengthMacRoman(), 0);
  }
}

TEST_P(Views, TextThatCannotBeConvertedIsEmptyAndSaysSo) {
  const PluginCallState outer = PluginCallBegin();
  TestString han("\xE4\xB8\xAD", kEncodingUTF8);   // no MacRoman character for it
  rbText text(han.get());
  EXPECT_EQ(text.LengthUTF8(), 3);
  EXPECT_FALSE(text.HasFault());
  EXPECT_EQ(PluginCallArgumentStatus(), 0);
  EXPECT_EQ(text.LengthMacRoman(), 0);
  EXPECT_STREQ(text.GetMacRoman(), "");
  EXPECT_TRUE(text.HasFault());
  EXPECT_EQ(text.Fault(), ArgumentFault::Unconvertible);
  EXPECT_EQ(PluginCallArgumentStatus(), -50) << "the call under way is marked, and no memory was lost (-108)";
  PluginCallEnd(outer);
}

// Bytes that are not valid in their encoding give no text in any encoding (-50); the empty
// string and nil read as empty without a mark.
TEST_P(Views, UnreadableTextMarksTheCallAndEmptyTextDoesNot) {
  TestString bad("ab\xFF\xFE", kEncodingUTF8);
  TestString empty("", kEncodingUTF8);
  struct Case {
    REALstring string;
    bool unreadable;
  };
  for (const Case &c : {Case{bad.get(), true}, Case{empty.get(), false}, Case{nullptr, false}}) {
    const PluginCallState outer = PluginCallBegin();
    {
      rbText text(c.string);
      EXPECT_EQ(text.LengthUTF8(), 0);
      EXPECT_STREQ(text.GetUTF8(), "");
      EXPECT_EQ(text.HasFault(), c.unreadable);
    }
    EXPECT_EQ(PluginCallArgumentStatus(), c.unreadable ? -50 : 0);
    PluginCallEnd(outer);
  }
  EXPECT_EQ(PluginCallArgumentStatus(), 0) << "the interrupted call's state is back";
}

TEST_P(Views, DataReadsTheRawBytesOfAString) {
  // The length 4 keeps the embedded zero in the string. The bytes must be the same under both
  // tags, since rbData gives what is stored and converts nothing.
  const std::string bytes("a\0b\xFF", 4);
  for (std::uint32_t encoding : {kEncodingUndeclared, kEncodingMacRoman}) {
    TestString string(bytes, encoding);
    rbData data(string.get());
    ASSERT_EQ(data.length, 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(data.data), 4), bytes);
  }
  // Nil gives a null pointer here, unlike rbText, which gives an empty C string. The cast is
  // needed to choose between the string and the memory block constructor.
  rbData none(static_cast<REALstring>(nullptr));
  EXPECT_EQ(none.data, nullptr);
  EXPECT_EQ(none.length, 0);
}

TEST_P(Views, ViewsKeepTheirSourceAliveAndGiveItBack) {
  TestString string("kept", kEncodingUTF8);
  host::ObjectRef block = host::makeMemoryBlock("0123456789");
  {
    rbText text(string.get());
    rbData bytes(string.get());
    rbData whole(static_cast<REALmemoryBlock>(Real(block.get())), 0, 0);
    EXPECT_STREQ(text.GetUTF8(), "kept");
    EXPECT_GE(host::stringReferenceCount(string.ref.get()), 1);
    // One reference is the test's own and the other is held by the rbData view. The string has
    // only a lower bound while the views live, but after the block both counts must be back at
    // exactly one.
    EXPECT_EQ(host::referenceCount(block.get()), 2);
    EXPECT_EQ(whole.length, 10);
  }
  EXPECT_EQ(host::stringReferenceCount(string.ref.get()), 1);
  EXPECT_EQ(host::referenceCount(block.get()), 1);
}

INSTANTIATE_TEST_SUITE_P(Versions, Views, ::testing::ValuesIn(kVersions), CaseName);

// ---- Text the host cannot give ----

// Text is read through the platform where the host cannot give it: on every host for an
// encoding the host does not know, and on a host without any conversion for all text. The
// platform's reading counts only when it keeps the bytes exactly; anything else is refused
// (-50, the view empty): bytes that are not text in their encoding, an encoding the platform
// does not know, a character the wanted encoding lacks.
class PlatformReading : public TextOnHost {};

constexpr std::uint32_t kEncodingWindowsLatin1 = 0x0500;
constexpr std::uint32_t kEncodingISOLatin1 = 0x0201;
constexpr std::uint32_t kEncodingNoneKnown = 0x7FFF0000;   // no platform knows it

TEST_P(PlatformReading, GivesTheExactTextOrRefusesIt) {
  struct Case {
    const char *what;
    std::string bytes;
    std::uint32_t from;
    bool macRoman;                      // the text wanted in MacRoman, else in UTF-8
    std::optional<std::string> text;    // nullopt: refused
  };
  const std::u16string han = u"\u4e2d";
  const Case cases[] = {
    {"Windows Latin 1",        "caf\xE9 \x80",                  kEncodingWindowsLatin1, false, "caf\xC3\xA9 \xE2\x82\xAC"},
    {"Windows Latin 1 as Mac", "caf\xE9",                       kEncodingWindowsLatin1, true,  "caf\x8E"},
    {"ISO Latin 1",            "caf\xE9",                       kEncodingISOLatin1,     false, "caf\xC3\xA9"},
    {"UTF-8",                  "caf\xC3\xA9",                   kEncodingUTF8,          true,  "caf\x8E"},
    {"a zero byte inside",     std::string("a\0b", 3),          kEncodingUTF8,          false, std::string("a\0b", 3)},
    {"UTF-16",                 std::string(reinterpret_cast<const char *>(han.data()), 2), kEncodingUTF16, false, "\xE4\xB8\xAD"},
    {"an unknown encoding",    "cafe",                          kEncodingNoneKnown,     false, std::nullopt},
    {"not UTF-8",              "ab\xFF\xFE",                    kEncodingUTF8,          false, std::nullopt},
    {"a lone continuation",    "ab\xA9",                        kEncodingUTF8,          false, std::nullopt},
    {"overlong",               "\xC0\x80",                      kEncodingUTF8,          false, std::nullopt},
    {"truncated",              "a\xE4\xB8",                     kEncodingUTF8,          false, std::nullopt},
    {"no MacRoman for it",     "\xE4\xB8\xAD",                  kEncodingUTF8,          true,  std::nullopt},
    {"lone UTF-16 surrogate",  std::string("\x00\xD8", 2),      kEncodingUTF16,         false, std::nullopt},
    {"half a UTF-16 unit",     std::string("a\0b", 3),          kEncodingUTF16,         false, std::nullopt},
    {"not a UTF-32 scalar",    std::string("\x00\x00\x11\x00", 4), kEncodingUTF32,      false, std::nullopt},
    {"not ASCII",              "caf\x8E",                       kEncodingASCII,         false, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const PluginCallState outer = PluginCallBegin();
    {
      TestString string(c.bytes, c.from);
      rbText text(string.get());
      const char *bytes = c.macRoman ? text.GetMacRoman() : text.GetUTF8();
      const std::int32_t length = c.macRoman ? text.LengthMacRoman() : text.LengthUTF8();
      EXPECT_EQ(std::string(bytes, static_cast<std::size_t>(length)), c.text.value_or(""));
      EXPECT_EQ(bytes[length], '\0') << "the text ends with a zero byte";
      EXPECT_EQ(text.Fault(), c.text ? ArgumentFault::None : ArgumentFault::Unconvertible);
    }
    EXPECT_EQ(PluginCallArgumentStatus(), c.text ? 0 : -50);
    PluginCallEnd(outer);
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, PlatformReading,
                         ::testing::Values(HostCase{"NoVersion", std::nullopt, {}},
                                           HostCase{"Host2013", 2013.0, {}},
                                           HostCase{"NoConversion", 2011.0, {"REALConvertString"}}),
                         CaseName);

// When the platform's decoder fails too, the bytes themselves tell memory from bytes, without
// needing memory: well-formed text was lost (-108), malformed bytes are refused (-50).
class PlatformReadingWithoutMemory : public TextTest {
 protected:
  host::HostConfig hostConfig() const override {
    host::HostConfig config;
    config.version = 2011.0;
    config.withheld = {"REALConvertString"};
    return config;
  }
};

TEST_F(PlatformReadingWithoutMemory, ToldFromTheBytes) {
  struct Case {
    const char *what;
    std::string bytes;
    std::uint32_t from;
    ArgumentFault fault;
  };
  const Case cases[] = {
    {"UTF-8",               "caf\xC3\xA9",                      kEncodingUTF8,          ArgumentFault::Lost},
    {"Windows Latin 1",     "caf\xE9",                          kEncodingWindowsLatin1, ArgumentFault::Lost},
    {"UTF-32",              std::string("a\0\0\0", 4),          kEncodingUTF32,         ArgumentFault::Lost},
    {"not UTF-8",           "ab\xFF",                           kEncodingUTF8,          ArgumentFault::Unconvertible},
    {"a lone continuation", "ab\xA9",                           kEncodingUTF8,          ArgumentFault::Unconvertible},
    {"not a UTF-32 scalar", std::string("\x00\x00\x11\x00", 4), kEncodingUTF32,         ArgumentFault::Unconvertible},
    {"not ASCII",           "caf\x8E",                          kEncodingASCII,         ArgumentFault::Unconvertible},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const PluginCallState outer = PluginCallBegin();
    TestString string(c.bytes, c.from);
    CFTestFailAllocations(CFStringGetTypeID(), 0, 1000);
    {
      rbText text(string.get());
      EXPECT_EQ(text.LengthUTF8(), 0);
      EXPECT_EQ(text.Fault(), c.fault);
    }
    CFTestResetFailures();
    EXPECT_EQ(PluginCallArgumentStatus(), c.fault == ArgumentFault::Lost ? -108 : -50);
    PluginCallEnd(outer);
  }
}

TEST_F(TextTest, DataOfAMemoryBlockByOffsetAndSize) {
  host::ObjectRef block = host::makeMemoryBlock("0123456789");
  auto *handle = static_cast<REALmemoryBlock>(Real(block.get()));
  struct Case {
    std::int32_t offset;
    std::int32_t size;
    std::string expected;
  };
  // The offset counts from zero, so offset 2 with size 3 gives bytes 2 to 4, "234", and offset 9
  // with size 1 gives the last byte of the ten.
  const Case cases[] = {{0, 0, "0123456789"}, {2, 3, "234"}, {9, 1, "9"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected);
    rbData data(handle, c.offset, c.size);
    ASSERT_NE(data.data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(data.data), static_cast<std::size_t>(data.length)), c.expected);
  }
  // Size 0 stands for the whole block even with an offset: the view does not check the two.
  rbData whole(handle, 0, 0);
  rbData shifted(handle, 4, 0);
  EXPECT_EQ(shifted.data, whole.data + 4);
  EXPECT_EQ(shifted.length, 10);
  rbData none(static_cast<REALmemoryBlock>(nullptr), 0, 0);
  EXPECT_EQ(none.data, nullptr);
  EXPECT_EQ(none.length, 0);
}

// Which path each view takes: older hosts read string records and convert with
// "REALConvertString"; from 2012.0 rbText uses the string-data service, rbData only from
// 2013.0. Withholding the entries of one path shows which one was taken (with Core
// Foundation's strings failing, so that rbText cannot read the text through the platform).
struct PathCase {
  // The host is a HostCase, so its name, version and withheld entries keep their meaning, and the
  // two flags add what each view must find on it.
  HostCase host;
  bool textFound;   // rbText finds the text
  bool dataFound;   // rbData finds the bytes
};

void PrintTo(const PathCase &c, std::ostream *out) { *out << c.host.name; }

class ViewPaths : public kc_test::StaticPluginTest, public ::testing::WithParamInterface<PathCase> {
 protected:
  host::HostConfig hostConfig() const override {
    host::HostConfig config;
    config.version = GetParam().host.version;
    config.withheld = GetParam().host.withheld;
    return config;
  }
};

TEST_P(ViewPaths, FollowTheHostVersion) {
  if (plugin_test::RanAloneInChild()) return;
  TestString string("caf\xC3\xA9", kEncodingUTF8);
  rbText text(string.get());
  rbData data(string.get());
  CFTestFailAllocations(CFStringGetTypeID(), 0, 1000);
  EXPECT_EQ(text.LengthUTF8(), GetParam().textFound ? 5 : 0);
  CFTestResetFailures();
  EXPECT_EQ(data.length, GetParam().dataFound ? 5 : 0);
}

// Withholding PluginGetStringData alone would not close this path, because the plug-in would copy
// the bytes by itself. StringGetCString is withheld too, so that the copy fails as well.
const std::set<std::string> kNoService = {"PluginGetStringData", "StringGetCString"};
const std::set<std::string> kNoConversion = {"REALConvertString"};

// At 2012.0 the views part: without the service rbText finds nothing while rbData still reads the
// string record. Without the conversion only rbText on the old host fails, since rbData never
// converts. The lambda makes the names because CaseName accepts only HostCase parameters.
INSTANTIATE_TEST_SUITE_P(
    Paths, ViewPaths,
    ::testing::Values(PathCase{{"OldHostWithoutService", std::nullopt, kNoService}, true, true},
                      PathCase{{"OldHostWithoutConversion", std::nullopt, kNoConversion}, false, true},
                      PathCase{{"Host2012WithoutService", 2012.0, kNoService}, false, true},
                      PathCase{{"Host2012WithoutConversion", 2012.0, kNoConversion}, true, true},
                      PathCase{{"Host2013WithoutService", 2013.0, kNoService}, false, false},
                      PathCase{{"Host2013WithoutConversion", 2013.0, kNoConversion}, true, true}),
    [](const ::testing::TestParamInfo<PathCase> &info) { return std::string(info.param.host.name); });

}  // namespace
