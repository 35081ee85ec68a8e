// Core Foundation values as host values, with the static build against the stand-in host:
// the type table in its order, numbers, dates in any time zone, URLs to FolderItems, nested
// containers, and the wrapper classes of the sibling plug-in (and, for the family tag, an
// untagged look-alike of one that this file registers itself).
#include <gtest/gtest.h>

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "bridge/cf_to_variant.h"
#include "handles.h"
#include "host/Array.h"
#include "host/Class.h"
#include "host/Date.h"
#include "host/Dictionary.h"
#include "host/Host.h"
#include "host/Object.h"
#include "host/Records.h"
#include "host/String.h"
#include "support/StaticPluginFixture.h"
#include "support/ValueText.h"

namespace {

using plugin_test::Host;

// An untagged look-alike of a family class: word 0 the wrapped reference, released by the
// destructor; word 2 left zero.
std::uint32_t *Words(HostObject *object) { return host::instanceData<std::uint32_t>(object); }

// Runs as the look-alike class's destructor. CFRelease must not be given null, so an instance that
// holds no reference is passed over, and the word is cleared so that the released reference is not
// left behind. Keeping a reference in a 32-bit word needs 32-bit pointers.
void ReleaseWrapped(HostObject *object) {
  CFTypeRef wrapped = reinterpret_cast<CFTypeRef>(Words(object)[0]);
  if (wrapped != nullptr) CFRelease(wrapped);
  Words(object)[0] = 0;
}

// The result of a conversion, owned by the test, described as "Kind value".
struct Converted {
  host::Value value;
  // Adopts the reference the conversion returns, so the object is released when this goes. A null
  // object becomes a nil value, which className() reports as "nil" without asking for a class.
  explicit Converted(REALobject object) : value(host::Value::object(Host(object), host::Ownership::Adopt)) {}
  HostObject *object() const { return value.objectHandle(); }
  std::string className() const { return value.isNil() ? "nil" : host::classOf(object()).name(); }
};

std::string Describe(const host::Value &value) { return kc_test::describeValue(value); }

// The temporary lives to the end of the expression, so the text is made before the converted
// object is released. The Core Foundation value is only lent: the caller still has to release it.
std::string DescribeConversion(CFTypeRef value) { return Describe(Converted(GetCFTypeAsVariant(value)).value); }

// Core Foundation values the test owns.
CFStringRef String(const char *utf8) { return CFStringCreateWithCString(nullptr, utf8, kCFStringEncodingUTF8); }
// CFNumberCreate reads as many bytes from the value as the type says, so T must have the width of
// that type, as std::int64_t has for kCFNumberSInt64Type.
template <typename T>
CFNumberRef Number(CFNumberType type, T value) { return CFNumberCreate(nullptr, type, &value); }
// The length comes from the string's size, not from a terminator, so zero bytes inside the data
// are kept.
CFDataRef Data(const std::string &bytes) {
  return CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()), static_cast<CFIndex>(bytes.size()));
}
// The URL keeps what it needs of the text, so the string can be released at once. The text must
// already be percent-escaped, or the result is null.
CFURLRef URL(const std::string &text) {
  CFStringRef string = String(text.c_str());
  CFURLRef url = CFURLCreateWithString(nullptr, string, nullptr);
  CFRelease(string);
  return url;
}
// The standard callbacks retain the members, so the caller keeps its own references and must still
// release them. Constants such as kCFNull can be passed as they are.
CFArrayRef Array(std::vector<CFTypeRef> values) {
  return CFArrayCreate(nullptr, values.data(), static_cast<CFIndex>(values.size()), &kCFTypeArrayCallBacks);
}
// Keys and values pair up by position and the count is taken from the keys, so the two lists must
// be equally long. As with arrays, the dictionary retains what it is given.
CFDictionaryRef Dictionary(std::vector<CFTypeRef> keys, std::vector<CFTypeRef> values) {
  return CFDictionaryCreate(nullptr, keys.data(), values.data(), static_cast<CFIndex>(keys.size()),
                            &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
}

// Releases the values it is given when it goes.
struct Owned {
  std::vector<CFTypeRef> values;
  // Hands the value straight back with its type kept, so a create call can be wrapped in place,
  // even inside the arguments of another.
  template <typename T>
  T operator()(T value) {
    values.push_back(value);
    return value;
  }
  // Null is skipped because CFRelease does not take it, and one of the plain cases is null. The
  // order of release does not matter: a container holds its own retains on its members.
  ~Owned() {
    for (CFTypeRef value : values)
      if (value != nullptr) CFRelease(value);
  }
};

class CFToVariant : public kc_test::StaticPluginTest {};
// With the sibling plug-in present its wrapper classes can be found by name. The plain fixture
// above lacks them, so there the same values convert to nil.
class CFToVariantWithSibling : public kc_test::StaticSiblingPluginTest {};

// ---- Plain values

struct PlainCase {
  const char *name;
  // A function rather than a value, so that the value is made inside the test that uses it. It
  // returns a reference the test must release, which is why the constants in the table are
  // retained first.
  CFTypeRef (*make)();
  // A std::string and not a C string, because the expected text for data can hold a zero byte.
  std::string expected;
};
void PrintTo(const PlainCase &c, std::ostream *out) { *out << c.name; }

// Empty strings and empty data become nil, while empty containers stay empty containers. Numbers
// follow the type Core Foundation reports: 5 made as 64-bit is kept as 32-bit and gives an
// Integer, 13 stays 64-bit and gives an Int64. Both float widths give a Double. The length 10 in
// the data case is "String " with 7 characters and the 3 bytes.
const PlainCase kPlainCases[] = {
  {"null",            [] { return CFTypeRef(nullptr); },                                           "nil"},
  {"kCFNull",         [] { return CFTypeRef(CFRetain(kCFNull)); },                                 "nil"},
  {"empty string",    [] { return CFTypeRef(String("")); },                                        "nil"},
  {"string",          [] { return CFTypeRef(String("caf\xC3\xA9")); },                             "String caf\xC3\xA9"},
  {"data",            [] { return CFTypeRef(Data(std::string("a\0b", 3))); },                      std::string("String a\0b", 10)},
  {"empty data",      [] { return CFTypeRef(Data("")); },                                          "nil"},
  {"true",            [] { return CFTypeRef(CFRetain(kCFBooleanTrue)); },                          "Boolean true"},
  {"false",           [] { return CFTypeRef(CFRetain(kCFBooleanFalse)); },                         "Boolean false"},
  {"16-bit 5",        [] { return CFTypeRef(Number(kCFNumberSInt16Type, std::int16_t{5})); },      "Integer 5"},
  {"32-bit -7",       [] { return CFTypeRef(Number(kCFNumberSInt32Type, std::int32_t{-7})); },     "Integer -7"},
  {"64-bit 2^40",     [] { return CFTypeRef(Number(kCFNumberSInt64Type, std::int64_t{1} << 40)); }, "Int64 1099511627776"},
  {"64-bit 5 is SInt32", [] { return CFTypeRef(Number(kCFNumberSInt64Type, std::int64_t{5})); },      "Integer 5"},
  {"64-bit 13",       [] { return CFTypeRef(Number(kCFNumberSInt64Type, std::int64_t{13})); },     "Int64 13"},
  {"double 2.5",      [] { return CFTypeRef(Number(kCFNumberFloat64Type, 2.5)); },                 "Double 2.5"},
  {"float 2.5",       [] { return CFTypeRef(Number(kCFNumberFloat32Type, 2.5f)); },                "Double 2.5"},
  {"http URL",        [] { return CFTypeRef(URL("http://example.com/a%20b?q=1")); },               "String http://example.com/a%20b?q=1"},
  {"empty array",     [] { return CFTypeRef(Array({})); },                                         "[]"},
  {"empty dictionary", [] { return CFTypeRef(Dictionary({}, {})); },                               "{}"},
};

class CFToVariantPlain : public CFToVariant, public ::testing::WithParamInterface<PlainCase> {};

TEST_P(CFToVariantPlain, BecomesTheHostValue) {
  Owned owned;
  // Taken into ownership before the conversion, so it is released even when the comparison fails.
  CFTypeRef value = owned(GetParam().make());
  EXPECT_EQ(DescribeConversion(value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, CFToVariantPlain, ::testing::ValuesIn(kPlainCases));

// ---- Containers

TEST_F(CFToVariant, ArrayKeepsEveryIndexWithNilForNull) {
  Owned owned;
  // kCFNull and kCFBooleanTrue are not passed through owned, since the test holds no reference to
  // them that it could give up. The empty string turns into nil but still takes up index 2, so the
  // Boolean stays at 3.
  CFArrayRef array = owned(Array({kCFNull, owned(String("a")), owned(String("")), kCFBooleanTrue}));
  EXPECT_EQ(DescribeConversion(array), "[nil, String a, nil, Boolean true]");
}

TEST_F(CFToVariant, NestingIsKept) {
  Owned owned;
  CFDictionaryRef inner = owned(Dictionary({owned(String("k"))}, {owned(Number(kCFNumberSInt32Type, 1))}));
  // inner goes in bare because owned already has it; passing it twice would release it twice.
  CFArrayRef list = owned(Array({inner, owned(Array({kCFNull}))}));
  CFDictionaryRef outer = owned(Dictionary({owned(String("list"))}, {list}));
  EXPECT_EQ(DescribeConversion(outer), "{String list: [{String k: Integer 1}, [nil]]}");
}

TEST_F(CFToVariant, DictionaryStoresPairsWithANilValue) {
  Owned owned;
  CFDictionaryRef dictionary =
      owned(Dictionary({owned(String("none")), owned(String("empty"))}, {kCFNull, owned(String(""))}));
  Converted converted(CFDictionaryRB(dictionary));
  EXPECT_EQ(host::dictionaryCount(converted.object()), 2);
  EXPECT_EQ(Describe(*host::dictionaryLookup(converted.object(), host::stringValue("none"))), "nil");
  // The count of 2 and the lookups that find an entry tell a key stored with nil from a key left
  // out, which a nil value alone could not.
  EXPECT_EQ(Describe(*host::dictionaryLookup(converted.object(), host::stringValue("empty"))), "nil");
}

TEST_F(CFToVariant, NullContainersGiveNil) {
  EXPECT_EQ(CFDictionaryRB(nullptr), nullptr);
  EXPECT_EQ(ConvertCFArray(nullptr), nullptr);
  EXPECT_EQ(ConvertCFNumber(nullptr), nullptr);
  EXPECT_EQ(CFDate2RBDate(nullptr), nullptr);
}

// Within one array the same string, number or Boolean reference becomes one Variant, shared
// by every place it appears, wherever the values lie in memory; each place gets a Date and a
// Dictionary of its own. Values met after the scope is full are still each converted right,
// and do not push out the ones it keeps.
TEST_F(CFToVariant, AnArrayMakesOneVariantOfEachPlainValueItHoldsAgain) {
  Owned owned;
  // One string serves both as the key "acct" and as the value stored under it, so the same
  // reference is met in both places.
  CFStringRef key = owned(String("acct"));
  CFTypeRef values[] = {key, owned(Number(kCFNumberSInt32Type, 7)), kCFBooleanTrue, owned(CFDateCreate(nullptr, 0))};
  CFDictionaryRef item = owned(Dictionary({key, owned(String("n")), owned(String("b")), owned(String("d"))},
                                          {values[0], values[1], values[2], values[3]}));
  // The item stands at indexes 0, 1 and 602, with 600 different strings between. The first two
  // show the sharing, and the last shows what is still kept after the strings have gone through.
  std::vector<CFTypeRef> members = {item, item};
  for (int i = 0; i < 600; i++) members.push_back(owned(String(("text-" + std::to_string(i)).c_str())));
  members.push_back(item);
  Converted converted(ConvertCFArray(owned(Array(members))));
  std::vector<host::Value> elements = host::arrayElements(converted.object());
  ASSERT_EQ(elements.size(), members.size());
  // Gives the Variant's handle and not its content, so the comparisons below ask whether it is the
  // same object and not merely an equal one.
  const auto value = [&](std::size_t i, const char *name) {
    return host::dictionaryLookup(elements[i].objectHandle(), host::stringValue(name))->objectHandle();
  };
  // Finds a key by its place in the pairs. Elements 0 and 1 come from the same item, so the same
  // place holds the same key in both.
  const auto keyObject = [&](std::size_t i, std::size_t place) {
    return host::dictionaryPairs(elements[i].objectHandle())[place].first.objectHandle();
  };
  for (const char *name : {"acct", "n", "b"}) EXPECT_EQ(value(0, name), value(1, name)) << name;
  // A Date can be changed by its holder, so the two places must not share one.
  EXPECT_NE(value(0, "d"), value(1, "d"));
  for (std::size_t place = 0; place < 4; place++) EXPECT_EQ(keyObject(0, place), keyObject(1, place)) << place;
  EXPECT_NE(elements[0].objectHandle(), elements[1].objectHandle());
  // The strings start at index 2, after the two items.
  for (int i = 0; i < 600; i++) EXPECT_EQ(Describe(elements[2 + i]), "String text-" + std::to_string(i));
  EXPECT_EQ(Describe(elements.back()), Describe(elements[0]));
  // Equal handles after 600 other strings mean that the first Variants were still kept and not
  // made afresh.
  for (const char *name : {"acct", "n", "b"}) EXPECT_EQ(value(0, name), value(elements.size() - 1, name)) << name;
}

// ---- Dates

struct DateCase {
  // Seconds from the start of 1 January 2001 GMT; negative values lie before it.
  CFAbsoluteTime time;
  const char *expected;
};

TEST_F(CFToVariant, DatesGiveTheirGMTFieldsInAnyTimeZone) {
  // Fractions go down to the second before: 59.9 gives 59, and -0.5 gives the last second of 2000,
  // where cutting towards zero would give midnight. January and February 2001 have 31 + 28 = 59
  // days, so day 59 is 1 March.
  const DateCase cases[] = {
    {0.0,          "Date 2001-01-01 00:00:00"},
    {59.9,         "Date 2001-01-01 00:00:59"},
    {-0.5,         "Date 2000-12-31 23:59:59"},
    {86400.0 * 59, "Date 2001-03-01 00:00:00"},
  };
  const char *oldZone = std::getenv("TZ");
  // The text is copied now because setenv may overwrite or free what getenv pointed to. Afterwards
  // the old pointer is only compared with null.
  const std::string saved = oldZone != nullptr ? oldZone : "";
  for (const char *zone : {"UTC", "America/New_York", "Asia/Tokyo"}) {
    setenv("TZ", zone, 1);
    // The C library takes up the changed TZ here; without it the zones could go untried.
    tzset();
    for (const DateCase &c : cases) {
      SCOPED_TRACE(std::string(zone) + " " + std::to_string(c.time));
      Owned owned;
      EXPECT_EQ(DescribeConversion(owned(CFDateCreate(nullptr, c.time))), c.expected);
    }
  }
  // A variable that was not set is removed again, since an empty TZ is not the same as none.
  if (oldZone != nullptr) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

// The host's Date carries each field over as it is set, and a new one holds today: whatever
// today is (a 31st, 29 February), the fields come out as the date's own.
TEST_F(CFToVariant, DatesComeOutWhole) {
  // Days on which field-by-field setting goes wrong easily. From 31 January, setting the month to
  // February first would make 31 February, which carries over to 3 March, and 29 February moved to
  // 2001 becomes 1 March.
  const host::DateFields todays[] = {{2001, 1, 31, 23, 59, 59}, {2000, 2, 29, 0, 0, 0}, {2001, 12, 31, 12, 0, 0}};
  // Counted from 1 January 2001: day 40 is 31 + 9, so 10 February; day 119 is 90 + 29, so 30
  // April. Going back 307 of the 366 days of 2000 leaves 59, which is 29 February.
  const DateCase cases[] = {
    {86400.0 * 40,        "Date 2001-02-10 00:00:00"},
    {86400.0 * 58,        "Date 2001-02-28 00:00:00"},
    {86400.0 * 119 + 1.0, "Date 2001-04-30 00:00:01"},
    {-86400.0 * 307,      "Date 2000-02-29 00:00:00"},
  };
  for (const host::DateFields &today : todays) {
    host::setDateNow(today);
    for (const DateCase &c : cases) {
      SCOPED_TRACE("today " + host::dateText(today) + ": " + c.expected);
      Owned owned;
      EXPECT_EQ(DescribeConversion(owned(CFDateCreate(nullptr, c.time))), c.expected);
    }
  }
  host::setDateNow(std::nullopt);
}

// ---- URLs

TEST_F(CFToVariant, FileURLsBecomeFolderItemsWhenTheirFolderExists) {
  const std::filesystem::path folder = std::filesystem::path(home()) / "files";
  std::filesystem::create_directories(folder);
  // The temporary stream is closed at the end of this statement, so the file is on disk before its
  // URL is converted.
  std::ofstream(folder / "present.txt") << "x";
  struct Case {
    std::string path;
    std::string expected;
  };
  // The parent folder decides, not the file: absent.txt in an existing folder is still a
  // FolderItem. The folder "no" is not created, so the last URL comes back as its text.
  const Case cases[] = {
    {(folder / "present.txt").string(),     "FolderItem " + (folder / "present.txt").string()},
    {(folder / "absent.txt").string(),      "FolderItem " + (folder / "absent.txt").string()},
    {(folder / "no" / "absent.txt").string(), "String file://" + (folder / "no" / "absent.txt").string()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    Owned owned;
    EXPECT_EQ(DescribeConversion(owned(URL("file://" + c.path))), c.expected);
  }
}

// ---- Wrappers

TEST_F(CFToVariantWithSibling, FamilyClassFollowsTheType) {
  Owned owned;
  struct Case {
    CFTypeRef value;
    const char *className;
  };
  CFTypeRef member = owned(String("m"));
  // The data provider has no wrapper class of its own here and shows the fallback, the general
  // CFObjectZEK.
  const Case cases[] = {
    {owned(CFUUIDCreate(nullptr)),                                              "CFUUIDZEK"},
    {owned(CFSetCreate(nullptr, &member, 1, &kCFTypeSetCallBacks)),             "CFSetZEK"},
    {owned(CFBagCreate(nullptr, &member, 1, &kCFTypeBagCallBacks)),             "CFBagZEK"},
    {owned(CFTimeZoneCreateWithTimeIntervalFromGMT(nullptr, 3600)),             "CFTimeZoneZEK"},
    {owned(CFCharacterSetCreateWithCharactersInString(nullptr, static_cast<CFStringRef>(member))), "CFCharacterSetZEK"},
    {owned(CFAttributedStringCreate(nullptr, static_cast<CFStringRef>(member), nullptr)), "CFAttributedStringZEK"},
    {owned(CFErrorCreate(nullptr, static_cast<CFStringRef>(member), 1, nullptr)), "CFErrorZEK"},
    {owned(CGDataProviderCreateWithCFData(owned(Data("p")))),                   "CFObjectZEK"},
  };
  for (const Case &c : cases) {
    // Stops before CFGetRetainCount, which cannot take null.
    ASSERT_NE(c.value, nullptr) << c.className;
    const CFIndex before = CFGetRetainCount(c.value);
    Converted converted(GetCFTypeAsVariant(c.value));
    EXPECT_EQ(converted.className(), c.className);
    // The mismatch is already reported above; a nil has no instance words to read, so the loop
    // goes on to the next type.
    if (converted.value.isNil()) continue;
    // The wrapper holds the very reference it was given, not a copy of the value.
    EXPECT_EQ(reinterpret_cast<CFTypeRef>(Words(converted.object())[0]), c.value);
    EXPECT_EQ(CFGetRetainCount(c.value), before + 1) << "the wrapper holds a retain of its own";
  }
}

TEST_F(CFToVariant, FamilyWrapperOfAnUnknownClassIsNil) {
  Owned owned;
  EXPECT_EQ(DescribeConversion(owned(CFUUIDCreate(nullptr))), "nil");
}

TEST_F(CFToVariant, InstanceWithoutTheFamilyTagIsGivenUp) {
  static host::ClassRecord untagged{};  // the host keeps a pointer to it
  untagged.version = 9;
  untagged.name = "CFUUIDZEK";
  // Twelve bytes are the three 32-bit words 0 to 2. Nothing in this class writes word 2, where the
  // family tag is looked for.
  untagged.dataSize = 12;
  untagged.destructor = reinterpret_cast<void *>(&ReleaseWrapped);
  untagged.flags = 4;
  // Registered before the conversion, so that looking the class up by name finds this one.
  hostInstance().registerClass(&untagged);
  Owned owned;
  CFUUIDRef uuid = owned(CFUUIDCreate(nullptr));
  const CFIndex before = CFGetRetainCount(uuid);
  EXPECT_EQ(NewCFObjectZEK(uuid), nullptr);
  // An unchanged count means that giving up the instance left no retain behind and took none of
  // the test's.
  EXPECT_EQ(CFGetRetainCount(uuid), before);
  EXPECT_EQ(host::liveObjectsByClass().count("CFUUIDZEK"), 0u) << "the untagged instance was released";
}

TEST_F(CFToVariantWithSibling, CoreGraphicsValuesBecomeTheirWrappers) {
  Owned owned;
  CGColorSpaceRef space = owned(CGColorSpaceCreateDeviceRGB());
  CGColorRef color = owned(CGColorCreateGenericRGB(1, 0.5f, 0, 1));
  // One white pixel: four bytes to match the image below, which is 1 by 1 with 8 bits a component,
  // 32 bits a pixel and 4 bytes a row.
  CFDataRef pixels = owned(Data(std::string(4, '\xFF')));
  CGDataProviderRef provider = owned(CGDataProviderCreateWithCFData(pixels));
  CGImageRef image = owned(CGImageCreate(1, 1, 8, 32, 4, space, 0, provider, nullptr, false, 0));
  CGLayerRef layer = owned(CGLayerCreateWithContext(nullptr, CGSizeMake(2, 2), nullptr));
  struct Case {
    CFTypeRef value;
    const char *className;
  };
  const Case cases[] = {
    {space, "CGColorSpaceZEK"}, {color, "CGColorZEK"}, {image, "CGImageZEK"}, {layer, "CGLayerZEK"},
  };
  for (const Case &c : cases) {
    ASSERT_NE(c.value, nullptr) << c.className;
    const CFIndex before = CFGetRetainCount(c.value);
    Converted converted(GetCFTypeAsVariant(c.value));
    // Ends the test on a mismatch, because the next line reads the instance's words and a nil has
    // none.
    ASSERT_EQ(converted.className(), c.className);
    EXPECT_EQ(reinterpret_cast<CFTypeRef>(Words(converted.object())[0]), c.value);
    EXPECT_EQ(CFGetRetainCount(c.value), before + 1);
  }
}

TEST_F(CFToVariant, CoreGraphicsWrapperOfAnUnknownClassIsNil) {
  Owned owned;
  // The colour itself is valid; it gives nil because this fixture has no CGColorZEK class to make.
  EXPECT_EQ(DescribeConversion(owned(CGColorCreateGenericRGB(0, 0, 0, 1))), "nil");
  EXPECT_EQ(NewCGColorZEK(nullptr), nullptr);
}

}  // namespace
