// Text conversions between the host's encodings: the same text in every encoding, malformed
// input and characters an encoding lacks, the whole MacRoman table, and undeclared bytes.

#include <gtest/gtest.h>

#include <string>

#include "host/String.h"

namespace {

using host::convertText;
using host::decodeText;
using host::encodeText;

// Taking int lets the tables list values above 0x7F without narrowing errors; the cast keeps the
// low eight bits. Zeros are kept as ordinary bytes, which the UTF-16 and UTF-32 rows depend on.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// The field what becomes part of the test's name, so it has to be unique in its table and made of
// letters, digits and underscores.
struct SameText {
  const char *what;
  std::uint32_t encoding;
  std::string encoded;
};

// "Aé€😀" in each encoding that can hold it (UTF-16 and UTF-32 in the native, little-endian order).
const std::string kText = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";

class EncodingsSameText : public ::testing::TestWithParam<SameText> {};

// Each row is checked in both directions, so a fault in encoding cannot be hidden by a matching
// one in decoding.
TEST_P(EncodingsSameText, ConvertsBothWays) {
  const SameText &c = GetParam();
  EXPECT_EQ(convertText(kText, host::kEncodingUTF8, c.encoding), c.encoded);
  EXPECT_EQ(convertText(c.encoded, c.encoding, host::kEncodingUTF8), kText);
}

// The last character is U+1F600, beyond the 16-bit range. Taking off 0x10000 leaves 0xF600, whose
// upper ten bits are 0x3D and lower ten 0x200, so UTF-16 holds D83D and DE00, stored as 3D D8 00
// DE. UTF-32 stores the number whole, as 00 F6 01 00.
INSTANTIATE_TEST_SUITE_P(Host, EncodingsSameText, ::testing::Values(
    SameText{"utf8",  host::kEncodingUTF8,  kText},
    SameText{"utf16", host::kEncodingUTF16, bytes({'A', 0, 0xE9, 0, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE})},
    SameText{"utf32", host::kEncodingUTF32, bytes({'A', 0, 0, 0, 0xE9, 0, 0, 0, 0xAC, 0x20, 0, 0, 0x00, 0xF6, 0x01, 0})}),
    [](const auto &info) { return std::string(info.param.what); });

struct Malformed {
  const char *what;
  std::uint32_t encoding;
  std::string input;
};

class EncodingsMalformed : public ::testing::TestWithParam<Malformed> {};

// One bad sequence rejects the whole input: rows that begin with a valid 'a' must also give
// nothing, not a shortened text.
TEST_P(EncodingsMalformed, DecodesToNothing) {
  const Malformed &c = GetParam();
  EXPECT_EQ(decodeText(c.input, c.encoding), std::nullopt);
  EXPECT_EQ(convertText(c.input, c.encoding, host::kEncodingUTF32), std::nullopt);
}

// Overlong rows spend more bytes than the character needs: C0 80 would be zero in two bytes, and
// E0 82 AC would be U+00AC in three. ED A0 80 spells the surrogate D800. F4 90 80 80 and the
// UTF-32 bytes 00 00 11 00 both come to 0x110000, one past the last Unicode character.
INSTANTIATE_TEST_SUITE_P(Host, EncodingsMalformed, ::testing::Values(
    Malformed{"utf8_overlong",          host::kEncodingUTF8,  bytes({0xC0, 0x80})},
    Malformed{"utf8_overlong_three",    host::kEncodingUTF8,  bytes({0xE0, 0x82, 0xAC})},
    Malformed{"utf8_surrogate",         host::kEncodingUTF8,  bytes({0xED, 0xA0, 0x80})},
    Malformed{"utf8_truncated",         host::kEncodingUTF8,  bytes({'a', 0xE2, 0x82})},
    Malformed{"utf8_above_unicode",     host::kEncodingUTF8,  bytes({0xF4, 0x90, 0x80, 0x80})},
    Malformed{"utf8_stray_continuation", host::kEncodingUTF8, bytes({'a', 0x80})},
    Malformed{"utf8_bad_continuation",  host::kEncodingUTF8,  bytes({0xC3, 'a'})},
    Malformed{"utf16_odd_length",       host::kEncodingUTF16, bytes({'a', 0, 'b'})},
    Malformed{"utf16_lone_high",        host::kEncodingUTF16, bytes({0x3D, 0xD8, 'a', 0})},
    Malformed{"utf16_lone_low",         host::kEncodingUTF16, bytes({0x00, 0xDE})},
    Malformed{"utf32_partial_unit",     host::kEncodingUTF32, bytes({'a', 0, 0})},
    Malformed{"utf32_above_unicode",    host::kEncodingUTF32, bytes({0, 0, 0x11, 0})},
    Malformed{"utf32_surrogate",        host::kEncodingUTF32, bytes({0x00, 0xD8, 0, 0})},
    Malformed{"ascii_high_byte",        host::kEncodingASCII, bytes({'a', 0x80})},
    Malformed{"unknown_encoding",       0x201,                "abc"}),
    [](const auto &info) { return std::string(info.param.what); });

struct Unrepresentable {
  const char *what;
  std::uint32_t encoding;
  std::string utf8;
};

class EncodingsUnrepresentable : public ::testing::TestWithParam<Unrepresentable> {};

// The input is valid UTF-8, so it is the target encoding that fails. No replacement character is
// put in, and "caf" is not returned without its last letter.
TEST_P(EncodingsUnrepresentable, GivesNothing) {
  EXPECT_EQ(convertText(GetParam().utf8, host::kEncodingUTF8, GetParam().encoding), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Host, EncodingsUnrepresentable, ::testing::Values(
    Unrepresentable{"euro_in_ascii",     host::kEncodingASCII,    "\xE2\x82\xAC"},
    Unrepresentable{"eacute_in_ascii",   host::kEncodingASCII,    "caf\xC3\xA9"},
    Unrepresentable{"han_in_macroman",   host::kEncodingMacRoman, "\xE6\xBC\xA2"},
    Unrepresentable{"emoji_in_macroman", host::kEncodingMacRoman, "\xF0\x9F\x98\x80"}),
    [](const auto &info) { return std::string(info.param.what); });

// The way back is what proves the characters distinct: if two bytes shared one, encoding it could
// return only one of them, and the other byte would fail.
TEST(Encodings, MacRomanMapsEveryByteToADistinctCharacterAndBack) {
  for (int byte = 0; byte < 256; ++byte) {
    std::string one(1, static_cast<char>(byte));
    std::optional<std::u32string> text = decodeText(one, host::kEncodingMacRoman);
    ASSERT_TRUE(text.has_value()) << byte;
    ASSERT_EQ(text->size(), 1u);
    EXPECT_EQ((*text)[0], host::macRomanCharacter(static_cast<unsigned char>(byte)));
    EXPECT_EQ(encodeText(*text, host::kEncodingMacRoman), one) << "byte " << byte;
  }
}

// The round trip above would still pass with two characters swapped in the table, so this test
// pins single bytes to known characters, with 0x41 and 0x00 standing for the ASCII half.
TEST(Encodings, MacRomanHighBytesAreTheApplePunctuationAndLetters) {
  struct Row {
    unsigned char byte;
    char32_t character;
  };
  const Row rows[] = {
      {0x80, U'\u00C4'}, {0x8E, U'\u00E9'}, {0xA5, U'\u2022'}, {0xAA, U'\u2122'}, {0xB9, U'\u03C0'},
      {0xCA, U'\u00A0'}, {0xD2, U'\u201C'}, {0xDB, U'\u20AC'}, {0xDE, U'\uFB01'}, {0xF0, U'\uF8FF'},
      {0xF5, U'\u0131'}, {0xFF, U'\u02C7'}, {0x41, U'A'}, {0x00, U'\0'},
  };
  for (const Row &row : rows) EXPECT_EQ(host::macRomanCharacter(row.byte), row.character) << int(row.byte);
  // An ellipsis, a space and a sharp s take six bytes in UTF-8 and come out as three in MacRoman.
  EXPECT_EQ(convertText("\xE2\x80\xA6 \xC3\x9F", host::kEncodingUTF8, host::kEncodingMacRoman), bytes({0xC9, ' ', 0xA7}));
}

// With undeclared on either side the bytes pass through unchanged. FF and C0 never occur in valid
// UTF-8, so any attempt to read them as such would give nothing. Decoding gives nothing because
// there is no encoding to read by, though undeclared still counts as a known encoding.
TEST(Encodings, UndeclaredBytesAreNeverInterpreted) {
  const std::string raw = bytes({0xFF, 0x00, 0xC0, 'a'});
  EXPECT_EQ(convertText(raw, host::kEncodingUndeclared, host::kEncodingUTF8), raw);
  EXPECT_EQ(convertText(raw, host::kEncodingMacRoman, host::kEncodingUndeclared), raw);
  EXPECT_EQ(decodeText(raw, host::kEncodingUndeclared), std::nullopt);
  EXPECT_TRUE(host::knownEncoding(host::kEncodingUndeclared));
  EXPECT_FALSE(host::knownEncoding(0x201));
}

// The result must be a present but empty string: std::nullopt would mean that the conversion had
// failed.
TEST(Encodings, EmptyTextConvertsToEmptyText) {
  for (std::uint32_t encoding : {host::kEncodingUTF8, host::kEncodingUTF16, host::kEncodingUTF32,
                                 host::kEncodingASCII, host::kEncodingMacRoman}) {
    EXPECT_EQ(convertText("", host::kEncodingUTF8, encoding), std::string()) << encoding;
  }
}

}  // namespace
