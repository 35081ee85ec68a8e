// Host strings through the entries the plug-in resolves: the record layout, building,
// tagging, converting, reference counts, Core Foundation strings, the string-data service,
// the C string address and the global method LenB. Every test ends with the fixture's leak
// check (host strings, filled string-data records, Core Foundation objects).

#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/Entries.h"
#include "host/String.h"
#include "host_entry.h"
#include "support/PluginFixture.h"

namespace {

using host_test::entry;

using BuildString = HostString *(*)(const char *, std::int32_t);
using StringOp = void (*)(HostString *);
using SetEncoding = void (*)(HostString *, std::uint32_t);
using GetEncoding = std::uint32_t (*)(HostString *);
using Convert = HostString *(*)(HostString *, std::uint32_t);
using GetCFString = CFStringRef (*)(HostString *, bool);
using GetData = bool (*)(HostString *, std::uint32_t, HostStringData *);
using DisposeData = void (*)(HostStringData *);
using GetCString = const char *(*)(HostString *);
using LoadGlobal = void *(*)(const void *, const char *);
using LenB = std::int32_t (*)(HostString *);

// Builds a byte string from integers, so that values above 0x7F and zero bytes can be listed one
// by one. The length comes from the list and not from a terminator: bytes({0x8E, 0}) is two bytes
// long.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// The words a plug-in of an older host reads directly.
std::uint32_t wordAt(const HostString *s, int offset) {
  // Copied with memcpy because a direct read through a cast pointer would break the aliasing
  // rules. The offset counts bytes from the start of the record. The result is 32 bits wide, so a
  // word used as an address is whole only if that address fits in 32 bits.
  std::uint32_t word;
  std::memcpy(&word, reinterpret_cast<const char *>(s) + offset, sizeof word);
  return word;
}

// Gives the plain tests a suite of their own; the parameterized suites below derive from HostTest
// directly, each with its own row type.
class StringsTest : public kc_test::HostTest {};

TEST_F(StringsTest, BuiltStringHasTheOlderHostLayout) {
  // Live strings are compared with this starting count, so strings that exist before the test do
  // not matter.
  long before = host::liveStringCount();
  HostString *s = entry<BuildString>("REALBuildString")("hello", 5);
  ASSERT_NE(s, nullptr);
  // The word at offset 4 is the address of the buffer, and the text starts one byte into it. For
  // "hello" the characters are at 1 to 5 and the closing zero is at 6.
  const char *buffer = reinterpret_cast<const char *>(wordAt(s, 4));
  EXPECT_EQ(std::string(buffer + 1, 5), "hello");
  EXPECT_EQ(buffer[6], '\0');
  // The word at offset 12 is the length in bytes, without the closing zero.
  EXPECT_EQ(wordAt(s, 12), 5u);
  EXPECT_EQ(entry<GetEncoding>("REALGetStringEncoding")(s), host::kEncodingUndeclared);
  // A built string starts with one reference, which belongs to the caller, so the single unlock
  // below is enough to free it.
  EXPECT_EQ(host::stringReferenceCount(s), 1);
  EXPECT_EQ(host::liveStringCount(), before + 1);
  entry<StringOp>("REALUnlockString")(s);
  EXPECT_EQ(host::liveStringCount(), before);
}

TEST_F(StringsTest, BuildStringRefusesBadInputAndKeepsZeroBytes) {
  auto build = entry<BuildString>("REALBuildString");
  long before = host::liveStringCount();
  // A negative length, or no bytes for a length above zero, gives nil, and no half-made string may
  // stay in the live count.
  EXPECT_EQ(build("abc", -1), nullptr);
  EXPECT_EQ(build(nullptr, 3), nullptr);
  EXPECT_EQ(host::liveStringCount(), before);

  // A null pointer is accepted when the length is 0 and gives a real empty string, not nil. Adopt
  // takes over the reference that the entry returned without adding another, so the StringRef
  // gives it back at the end.
  host::StringRef empty(build(nullptr, 0), host::Ownership::Adopt);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty.text(), "");
  // The length decides where the text ends, so the zero in the middle is kept. The expected
  // std::string needs its explicit 3 too, or it would stop after "a".
  host::StringRef zeros(build("a\0b", 3), host::Ownership::Adopt);
  EXPECT_EQ(zeros.text(), std::string("a\0b", 3));
}

TEST_F(StringsTest, LockAndUnlockCountReferencesAndIgnoreNil) {
  auto lock = entry<StringOp>("REALLockString");
  auto unlock = entry<StringOp>("REALUnlockString");
  // release() hands the reference to the test, which must now balance it by hand: 1, plus two
  // locks is 3, minus two unlocks is 1, and the last unlock frees the string. A missing unlock
  // would fail the leak check.
  HostString *s = host::StringRef::make("x").release();
  lock(s);
  lock(s);
  EXPECT_EQ(host::stringReferenceCount(s), 3);
  unlock(s);
  unlock(s);
  EXPECT_EQ(host::stringReferenceCount(s), 1);
  lock(nullptr);
  unlock(nullptr);
  unlock(s);
}

TEST_F(StringsTest, EncodingTagIsSetAndRead) {
  // The string starts as undeclared, so an ASCII tag read back can only come from the set call.
  host::StringRef s = host::StringRef::make("abc", host::kEncodingUndeclared);
  entry<SetEncoding>("REALSetStringEncoding")(s.get(), host::kEncodingASCII);
  EXPECT_EQ(entry<GetEncoding>("REALGetStringEncoding")(s.get()), host::kEncodingASCII);
  entry<SetEncoding>("REALSetStringEncoding")(nullptr, host::kEncodingASCII);  // ignored
  // Nil has no tag to read and answers as an undeclared string does.
  EXPECT_EQ(entry<GetEncoding>("REALGetStringEncoding")(nullptr), host::kEncodingUndeclared);
}

// One conversion: the bytes of input, tagged as from, are converted to the encoding to. The text
// in what becomes part of the test name, so it must be unique and hold only letters, digits and
// underscores.
struct Conversion {
  const char *what;
  std::string input;
  std::uint32_t from;
  std::uint32_t to;
  std::optional<std::string> expected;  // nullopt: nil
};

class StringsConvert : public kc_test::HostTest, public ::testing::WithParamInterface<Conversion> {};

TEST_P(StringsConvert, GivesANewStringOrNil) {
  const Conversion &c = GetParam();
  host::StringRef source = host::StringRef::make(c.input, c.from);
  host::StringRef converted(entry<Convert>("REALConvertString")(source.get(), c.to), host::Ownership::Adopt);
  // A row without an expected text ends here, because the checks below dereference both the result
  // and c.expected.
  if (!c.expected) {
    EXPECT_FALSE(converted);
    return;
  }
  ASSERT_TRUE(converted);
  // Even when both encodings are the same, the result is a separate string, so the caller can give
  // it up without touching the source.
  EXPECT_NE(converted.get(), source.get());
  EXPECT_EQ(converted.text(), *c.expected);
  // The result carries the requested tag even where the bytes were only copied, as in the rows
  // with an undeclared side.
  EXPECT_EQ(converted.encoding(), c.to);
  EXPECT_EQ(host::stringReferenceCount(converted.get()), 1);
  EXPECT_EQ(source.text(), c.input);  // the source is untouched
}

// An undeclared encoding on either side keeps the bytes as they are, so FF FE passes although it
// is not valid UTF-8. The UTF-16 and UTF-32 rows are little-endian without a byte order mark. The
// last four rows give nil: two characters that the target lacks, a cut-off UTF-8 sequence and a
// target encoding that is not supported.
INSTANTIATE_TEST_SUITE_P(Host, StringsConvert, ::testing::Values(
    Conversion{"utf8_to_macroman",     "caf\xC3\xA9",  host::kEncodingUTF8,      host::kEncodingMacRoman,  bytes({'c', 'a', 'f', 0x8E})},
    Conversion{"macroman_to_utf8",     bytes({0xA5}),  host::kEncodingMacRoman,  host::kEncodingUTF8,      "\xE2\x80\xA2"},
    Conversion{"utf16_to_utf8",        bytes({'h', 0, 'i', 0}), host::kEncodingUTF16, host::kEncodingUTF8, "hi"},
    Conversion{"utf8_to_utf32",        "\xC3\xA9",     host::kEncodingUTF8,      host::kEncodingUTF32,     bytes({0xE9, 0, 0, 0})},
    Conversion{"ascii_to_utf8",        "plain",        host::kEncodingASCII,     host::kEncodingUTF8,      "plain"},
    Conversion{"same_encoding",        "same",         host::kEncodingUTF8,      host::kEncodingUTF8,      "same"},
    Conversion{"undeclared_kept",      bytes({0xFF, 0xFE}), host::kEncodingUndeclared, host::kEncodingUTF8, bytes({0xFF, 0xFE})},
    Conversion{"to_undeclared",        "\xC3\xA9",     host::kEncodingUTF8,      host::kEncodingUndeclared, "\xC3\xA9"},
    Conversion{"euro_to_ascii",        "\xE2\x82\xAC", host::kEncodingUTF8,      host::kEncodingASCII,     std::nullopt},
    Conversion{"han_to_macroman",      "\xE6\xBC\xA2", host::kEncodingUTF8,      host::kEncodingMacRoman,  std::nullopt},
    Conversion{"bad_utf8",             bytes({0xC3}),  host::kEncodingUTF8,      host::kEncodingUTF16,     std::nullopt},
    Conversion{"unknown_target",       "abc",          host::kEncodingUTF8,      0x201,                    std::nullopt}),
    [](const auto &info) { return std::string(info.param.what); });

TEST_F(StringsTest, ConvertingNilGivesNil) {
  EXPECT_EQ(entry<Convert>("REALConvertString")(nullptr, host::kEncodingUTF8), nullptr);
}

// The expected text is given in UTF-16 units, the form in which Core Foundation hands out
// characters.
struct CFCase {
  const char *what;
  std::string input;
  std::uint32_t encoding;
  std::u16string expected;
};

class StringsCFString : public kc_test::HostTest, public ::testing::WithParamInterface<CFCase> {};

TEST_P(StringsCFString, IsANewStringOfTheCharacters) {
  const CFCase &c = GetParam();
  host::StringRef s = host::StringRef::make(c.input, c.encoding);
  CFStringRef cf = entry<GetCFString>("REALGetStringCFString")(s.get(), false);
  ASSERT_NE(cf, nullptr);
  // CFStringGetLength counts UTF-16 units, not bytes or characters. The "utf8" row has 7 bytes and
  // 3 characters but 4 units, since U+1F600 takes a surrogate pair.
  std::u16string units(static_cast<std::size_t>(CFStringGetLength(cf)), u'\0');
  CFStringGetCharacters(cf, CFRangeMake(0, CFStringGetLength(cf)), reinterpret_cast<UniChar *>(units.data()));
  EXPECT_EQ(units, c.expected);
  // The entry returns a reference that the caller owns, despite the "Get" in its name. Without
  // this release the leak check would count the object.
  CFRelease(cf);
}

// Undeclared bytes are read as Mac Roman here, so 0x8E gives é, whereas REALConvertString copies
// such bytes unchanged. An empty string gives an empty CFString, not null.
INSTANTIATE_TEST_SUITE_P(Host, StringsCFString, ::testing::Values(
    CFCase{"utf8",              "a\xC3\xA9\xF0\x9F\x98\x80", host::kEncodingUTF8, u"a\u00E9\U0001F600"},
    CFCase{"macroman",          bytes({0x8E, 0xDB}),         host::kEncodingMacRoman, u"\u00E9\u20AC"},
    CFCase{"undeclared_as_macroman", bytes({0x8E}),          host::kEncodingUndeclared, u"\u00E9"},
    CFCase{"utf16",             bytes({'o', 0, 'k', 0}),     host::kEncodingUTF16, u"ok"},
    CFCase{"empty",             "",                          host::kEncodingUTF8, u""}),
    [](const auto &info) { return std::string(info.param.what); });

TEST_F(StringsTest, CFStringOfNilOrMalformedTextIsNull) {
  auto get = entry<GetCFString>("REALGetStringCFString");
  EXPECT_EQ(get(nullptr, false), nullptr);
  // 0xC3 opens a two-byte UTF-8 sequence whose second byte is absent, so the text cannot be
  // decoded.
  host::StringRef bad = host::StringRef::make(bytes({0xC3}), host::kEncodingUTF8);
  EXPECT_EQ(get(bad.get(), false), nullptr);
}

// The string is tagged with tag, and the service is asked for its text in wanted.
struct DataCase {
  const char *what;
  std::string input;
  std::uint32_t tag;
  std::uint32_t wanted;
  std::optional<std::string> expected;  // nullopt: the service answers false
};

class StringsData : public kc_test::HostTest, public ::testing::WithParamInterface<DataCase> {};

TEST_P(StringsData, FillsTheRecordWithAZeroAfterTheText) {
  const DataCase &c = GetParam();
  host::StringRef s = host::StringRef::make(c.input, c.tag);
  HostStringData record{};
  bool filled = entry<GetData>("PluginGetStringData")(s.get(), c.wanted, &record);
  // An assertion, because the answer decides which checks follow: after a mismatch, *c.expected
  // could be read while empty.
  ASSERT_EQ(filled, c.expected.has_value());
  if (!filled) {
    // A refused request leaves no buffer in the record, so there is nothing to dispose of.
    EXPECT_EQ(record.data, nullptr);
    return;
  }
  ASSERT_NE(record.data, nullptr);
  EXPECT_NE(record.data, static_cast<const void *>(host::stringBytes(s.get()).data()));  // a copy
  // The length leaves out the added zero. In "raw_bytes" the text itself ends in a zero, so the
  // length is 2 and the added zero is at index 2.
  EXPECT_EQ(std::string(static_cast<const char *>(record.data), record.length), *c.expected);
  EXPECT_EQ(static_cast<const char *>(record.data)[record.length], '\0');
  EXPECT_EQ(record.encoding, c.wanted);
  // The buffer belongs to the caller until this call, which also clears the pointer in the record.
  entry<DisposeData>("PluginDisposeStringData")(&record);
  EXPECT_EQ(record.data, nullptr);
}

// Asking for the undeclared encoding gives the stored bytes without conversion, whatever the tag
// of the string.
INSTANTIATE_TEST_SUITE_P(Host, StringsData, ::testing::Values(
    DataCase{"same_encoding",    "text",            host::kEncodingUTF8,     host::kEncodingUTF8,       "text"},
    DataCase{"utf8_to_macroman", "\xC3\xA9t\xC3\xA9", host::kEncodingUTF8,   host::kEncodingMacRoman,   bytes({0x8E, 't', 0x8E})},
    DataCase{"macroman_to_utf8", bytes({0x8E}),     host::kEncodingMacRoman, host::kEncodingUTF8,       "\xC3\xA9"},
    DataCase{"raw_bytes",        bytes({0x8E, 0}),  host::kEncodingMacRoman, host::kEncodingUndeclared, bytes({0x8E, 0})},
    DataCase{"empty",            "",                host::kEncodingUTF8,     host::kEncodingUTF8,       ""},
    DataCase{"unrepresentable",  "\xE2\x82\xAC",    host::kEncodingUTF8,     host::kEncodingASCII,      std::nullopt}),
    [](const auto &info) { return std::string(info.param.what); });

TEST_F(StringsTest, StringDataRecordNotGivenBackIsCounted) {
  // Finds the counter by its category name. The -1 keeps a missing category apart from a count of
  // zero: before would be -1, and the check for before + 1 would then fail.
  auto live = [] {
    for (const host::LiveCount &count : host::liveCounts()) {
      if (count.category == "host string data") return count.count;
    }
    return -1L;
  };
  long before = live();
  host::StringRef s = host::StringRef::make("abc");
  HostStringData record{};
  ASSERT_TRUE(entry<GetData>("PluginGetStringData")(s.get(), host::kEncodingUTF8, &record));
  EXPECT_EQ(live(), before + 1);
  entry<DisposeData>("PluginDisposeStringData")(&record);
  entry<DisposeData>("PluginDisposeStringData")(&record);  // a second disposal does nothing
  entry<DisposeData>("PluginDisposeStringData")(nullptr);
  // Had the second disposal or the null one been counted, the number would now be below before.
  EXPECT_EQ(live(), before);
  // A nil string and a missing record are both answered with false.
  EXPECT_FALSE(entry<GetData>("PluginGetStringData")(nullptr, host::kEncodingUTF8, &record));
  EXPECT_FALSE(entry<GetData>("PluginGetStringData")(s.get(), host::kEncodingUTF8, nullptr));
}

TEST_F(StringsTest, CStringIsTheTextInsideTheRecord) {
  host::StringRef s = host::StringRef::make("abc");
  const char *text = entry<GetCString>("StringGetCString")(s.get());
  // The result is the address of the string's own text, one byte into its buffer, and not a copy.
  // It is therefore borrowed: it must not be freed or used after s is gone.
  EXPECT_EQ(text, reinterpret_cast<const char *>(wordAt(s.get(), 4)) + 1);
  EXPECT_STREQ(text, "abc");
  // Nil gives an empty C string and not a null pointer, so a caller may read the result without a
  // check.
  EXPECT_STREQ(entry<GetCString>("StringGetCString")(nullptr), "");
}

TEST_F(StringsTest, LenBIsFoundByDeclarationAndCountsBytes) {
  auto load = entry<LoadGlobal>("REALLoadGlobalMethod");
  auto lenB = reinterpret_cast<LenB>(load(nullptr, "LenB( s as string ) as integer"));
  ASSERT_NE(lenB, nullptr);
  // Case, spacing and parameter names do not count in the match, so this spelling finds the same
  // function.
  EXPECT_EQ(reinterpret_cast<LenB>(load(nullptr, "lenb(text As String) As Integer")), lenB);
  // The result type does count: the right name and parameter with int64 as the result finds
  // nothing.
  EXPECT_EQ(load(nullptr, "LenB(s as string) as int64"), nullptr);
  EXPECT_EQ(load(nullptr, "Nothing(s as string) as integer"), nullptr);
  EXPECT_EQ(load(nullptr, nullptr), nullptr);

  host::StringRef s = host::StringRef::make("caf\xC3\xA9");
  // Three letters plus the two bytes of é make 5, although the text has four characters.
  EXPECT_EQ(lenB(s.get()), 5);
  EXPECT_EQ(lenB(nullptr), 0);
}

TEST_F(StringsTest, StringRefOwnsOneReference) {
  host::StringRef a = host::StringRef::make("owned");
  {
    host::StringRef copy = a;
    EXPECT_EQ(host::stringReferenceCount(a.get()), 2);
    // A copy adds a reference, while a move only passes one on. The count therefore stays at 2 and
    // copy is left empty; the end of the block drops moved's reference.
    host::StringRef moved = std::move(copy);
    EXPECT_FALSE(copy);
    EXPECT_EQ(host::stringReferenceCount(a.get()), 2);
  }
  EXPECT_EQ(host::stringReferenceCount(a.get()), 1);
  EXPECT_EQ(a.utf8(), "owned");
  // utf8() converts according to the tag, unlike text(), which gives the stored bytes.
  EXPECT_EQ(host::StringRef::make(bytes({0x8E}), host::kEncodingMacRoman).utf8(), "\xC3\xA9");

  host::Value value = host::stringValue("val");
  EXPECT_EQ(host::utf8Text(value), "val");
  // Only string values have a text here: an integer is not formatted, and nil does not become an
  // empty text.
  EXPECT_EQ(host::utf8Text(host::Value::integer(3)), std::nullopt);
  EXPECT_EQ(host::utf8Text(host::Value()), std::nullopt);
}

}  // namespace
