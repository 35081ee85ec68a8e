// Text conversions between the encodings host strings are tagged with: UTF-8, UTF-16 and
// UTF-32 in native byte order, ASCII and MacRoman. Text is decoded into Unicode scalar values
// and encoded again; malformed input and characters an encoding lacks give nullopt, never a
// guess. Undeclared bytes (0xFFFF) are never interpreted.

#include <cstring>

#include "host/String.h"

namespace host {
namespace {

// The characters of the MacRoman bytes 0x80 to 0xFF (0x00 to 0x7F are ASCII).
constexpr char16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,  // 80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,  // 88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,  // 90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,  // 98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,  // A0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,  // A8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,  // B0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,  // B8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,  // C0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,  // C8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,  // D0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,  // D8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,  // E0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,  // E8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,  // F0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,  // F8
};

using Text = std::u32string;
using Decoder = std::optional<Text> (*)(std::string_view bytes);
using Encoder = bool (*)(char32_t c, std::string &out);

// Surrogates, 0xD800 to 0xDFFF, are halves of UTF-16 pairs and not characters, so they are
// excluded along with values above 0x10FFFF.
bool isScalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// The index counts units, not bytes, and the caller must keep it in range. Copying with memcpy
// avoids a misaligned read, since a string_view may start at any address.
template <class Unit>
Unit unitAt(std::string_view bytes, std::size_t index) {
  Unit unit;
  std::memcpy(&unit, bytes.data() + index * sizeof(Unit), sizeof unit);
  return unit;
}

template <class Unit>
void appendUnit(std::string &out, Unit unit) {
  out.append(reinterpret_cast<const char *>(&unit), sizeof unit);
}

// How many continuation bytes follow a UTF-8 lead byte; -1 for a byte that cannot lead
// (a continuation byte, a lead of an overlong two-byte form, or one beyond U+10FFFF).
int continuationBytes(unsigned char lead) {
  if (lead < 0x80) return 0;
  if (lead >= 0xC2 && lead < 0xE0) return 1;
  if (lead >= 0xE0 && lead < 0xF0) return 2;
  if (lead >= 0xF0 && lead < 0xF5) return 3;
  return -1;
}

// UTF-8: the shortest form only, no surrogates, nothing above U+10FFFF.
std::optional<Text> decodeUTF8(std::string_view bytes) {
  Text text;
  for (std::size_t i = 0; i < bytes.size();) {
    auto lead = static_cast<unsigned char>(bytes[i]);
    int extra = continuationBytes(lead);
    // The last continuation byte sits at i + extra and must exist: a lead wanting two more bytes
    // in a text of two fails, as 0 + 2 >= 2. The negative test comes first so that -1 never enters
    // the sum.
    if (extra < 0 || i + extra >= bytes.size()) return std::nullopt;
    // The mask keeps the payload bits of the lead: 0x1F, 0x0F or 0x07 for one, two or three
    // continuation bytes. E2 82 AC runs 0x2, 0x82, 0x20AC.
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (next & 0x3F);
    }
    constexpr char32_t kShortest[] = {0, 0x80, 0x800, 0x10000};
    // Catches what the lead byte alone cannot show: E0 80 80 gives 0, below 0x800; ED A0 80 gives
    // the surrogate 0xD800; F4 90 80 80 gives 0x110000.
    if (c < kShortest[extra] || !isScalar(c)) return std::nullopt;
    text.push_back(c);
    i += 1 + extra;
  }
  return text;
}

// Expects a scalar value, which encodeText checks first, and so cannot fail; the bool is there to
// fit the Encoder type. 0x20AC becomes E2 82 AC.
bool encodeUTF8(char32_t c, std::string &out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return true;
}

// UTF-16: whole units only; a surrogate must be half of a pair.
std::optional<Text> decodeUTF16(std::string_view bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::size_t units = bytes.size() / 2;
  Text text;
  for (std::size_t i = 0; i < units; ++i) {
    char32_t unit = unitAt<char16_t>(bytes, i);
    // A low half met here has no high half before it, because the low half of a proper pair is
    // skipped below.
    if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // A high half at the very end gets 0 as its partner, which fails the range test without
      // reading past the text.
      char32_t low = i + 1 < units ? unitAt<char16_t>(bytes, i + 1) : 0;
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // Each half carries ten bits of the value less 0x10000: D83D DE00 gives 0x10000 + 0xF400 +
      // 0x200 = 0x1F600.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    }
    text.push_back(unit);
  }
  return text;
}

bool encodeUTF16(char32_t c, std::string &out) {
  if (c < 0x10000) {
    appendUnit(out, static_cast<char16_t>(c));
  } else {
    // The reverse of the sum in decodeUTF16: 0x1F600 less 0x10000 is 0xF600, whose upper bits give
    // D83D and lower ten bits DE00.
    appendUnit(out, static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
    appendUnit(out, static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
  }
  return true;
}

std::optional<Text> decodeUTF32(std::string_view bytes) {
  // A partial unit at the end makes the whole text malformed; an empty text decodes to an empty
  // one.
  if (bytes.size() % 4 != 0) return std::nullopt;
  Text text;
  for (std::size_t i = 0; i < bytes.size() / 4; ++i) {
    char32_t c = unitAt<char32_t>(bytes, i);
    if (!isScalar(c)) return std::nullopt;
    text.push_back(c);
  }
  return text;
}

bool encodeUTF32(char32_t c, std::string &out) {
  appendUnit(out, c);
  return true;
}

std::optional<Text> decodeASCII(std::string_view bytes) {
  Text text;
  for (char byte : bytes) {
    // Plain char may be signed, so without the cast a byte from 0x80 up could be negative and pass
    // this test.
    if (static_cast<unsigned char>(byte) >= 0x80) return std::nullopt;
    text.push_back(static_cast<char32_t>(byte));
  }
  return text;
}

// A false result writes nothing and makes encodeText give up on the whole text.
bool encodeASCII(char32_t c, std::string &out) {
  if (c >= 0x80) return false;
  out.push_back(static_cast<char>(c));
  return true;
}

// Cannot fail for malformed input, as each of the 256 byte values maps to a character.
std::optional<Text> decodeMacRoman(std::string_view bytes) {
  Text text;
  for (char byte : bytes) text.push_back(macRomanCharacter(static_cast<unsigned char>(byte)));
  return text;
}

bool encodeMacRoman(char32_t c, std::string &out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
    return true;
  }
  // Searches the decoding table backwards, so both directions share one table: a match at index 3
  // is written as byte 0x83.
  for (unsigned byte = 0; byte < 128; ++byte) {
    if (kMacRomanHigh[byte] == c) {
      out.push_back(static_cast<char>(0x80 + byte));
      return true;
    }
  }
  return false;
}

struct Codec {
  std::uint32_t encoding;
  Decoder decode;
  Encoder encode;
};

// Supporting another encoding takes a row here. The undeclared encoding has none, so decodeText
// and encodeText return nullopt for it.
constexpr Codec kCodecs[] = {
    {kEncodingUTF8,     decodeUTF8,     encodeUTF8},
    {kEncodingUTF16,    decodeUTF16,    encodeUTF16},
    {kEncodingUTF32,    decodeUTF32,    encodeUTF32},
    {kEncodingASCII,    decodeASCII,    encodeASCII},
    {kEncodingMacRoman, decodeMacRoman, encodeMacRoman},
};

const Codec *codecFor(std::uint32_t encoding) {
  for (const Codec &codec : kCodecs) {
    if (codec.encoding == encoding) return &codec;
  }
  return nullptr;
}

}  // namespace

char32_t macRomanCharacter(unsigned char byte) { return byte < 0x80 ? byte : kMacRomanHigh[byte - 0x80]; }

// Undeclared counts as known although it has no codec: it is a valid tag, just not one whose bytes
// can be decoded.
bool knownEncoding(std::uint32_t encoding) {
  return encoding == kEncodingUndeclared || codecFor(encoding) != nullptr;
}

std::optional<std::u32string> decodeText(std::string_view bytes, std::uint32_t encoding) {
  const Codec *codec = codecFor(encoding);
  if (codec == nullptr) return std::nullopt;
  return codec->decode(bytes);
}

std::optional<std::string> encodeText(std::u32string_view text, std::uint32_t encoding) {
  const Codec *codec = codecFor(encoding);
  if (codec == nullptr) return std::nullopt;
  std::string out;
  for (char32_t c : text) {
    // The scalar test runs before the encoder, because the UTF encoders would write a surrogate
    // without complaint. On failure the part already encoded is discarded.
    if (!isScalar(c) || !codec->encode(c, out)) return std::nullopt;
  }
  return out;
}

std::optional<std::string> convertText(std::string_view bytes, std::uint32_t from, std::uint32_t to) {
  if (!knownEncoding(from) || !knownEncoding(to)) return std::nullopt;
  // With either side undeclared the bytes are copied unchanged and unchecked. The test above comes
  // first, so an unknown encoding on the other side still gives nullopt.
  if (from == kEncodingUndeclared || to == kEncodingUndeclared) return std::string(bytes);
  auto ascii = [](std::string_view text) {
    for (char c : text) {
      if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
  };
  // Pure ASCII is already valid UTF-8 and needs no round trip. Other text takes the long way even
  // between equal encodings, which is what rejects malformed input.
  if (from == kEncodingUTF8 && to == kEncodingUTF8 && ascii(bytes)) return std::string(bytes);  // the usual case
  std::optional<std::u32string> text = decodeText(bytes, from);
  if (!text) return std::nullopt;
  // Text that decoded well can still fail here, for example 0x20AC going to ASCII.
  return encodeText(*text, to);
}

}  // namespace host
