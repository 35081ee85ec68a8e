/*
** encoding.cpp: conversions between UTF-16 units and bytes in the string encodings this
** stand-in knows: UTF-8, UTF-16 and UTF-32 (native, big- and little-endian), ASCII,
** MacRoman, ISO Latin 1 and Windows Latin 1.
**
** Decoding is strict: a byte sequence that is not valid in its encoding fails as a whole.
** Encoding goes one character (one unit, or a surrogate pair) at a time so that a caller can
** stop at the first character that does not encode or does not fit. MacRoman holds only
** precomposed letters, so a letter followed by a combining mark that composes with it into
** a MacRoman character becomes that one byte ("e" + U+0301 is 0x8E).
*/
#include "encoding.h"

#include <unicode/unorm2.h>

#include <cstring>

namespace cf {

namespace {

/* MacRoman bytes 0x80 to 0xFF; bytes below 0x80 are ASCII. */
const UniChar kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,   /* 0x80 */
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,   /* 0x90 */
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,   /* 0xA0 */
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,   /* 0xB0 */
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,   /* 0xC0 */
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,   /* 0xD0 */
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,   /* 0xE0 */
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,   /* 0xF0 */
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

/* Windows Latin 1 bytes 0x80 to 0x9F (the five unassigned bytes keep their C1 values);
** the other bytes are ISO Latin 1. */
const UniChar kWindowsLatin1Low[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,   /* 0x80 */
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,   /* 0x90 */
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

enum Family { kUnknown, kUTF8, kUTF16, kUTF32, kSingleByte };
enum Order { kNative, kBig, kLittle };

struct EncodingRow {
    CFStringEncoding encoding;
    Family           family;
    Order            order;
    const char      *name;
};

const EncodingRow kEncodings[] = {
    {kCFStringEncodingMacRoman,      kSingleByte, kNative, "Western (Mac OS Roman)"},
    {kCFStringEncodingISOLatin1,     kSingleByte, kNative, "Western (ISO Latin 1)"},
    {kCFStringEncodingWindowsLatin1, kSingleByte, kNative, "Western (Windows Latin 1)"},
    {kCFStringEncodingASCII,         kSingleByte, kNative, "Western (ASCII)"},
    {kCFStringEncodingUTF8,          kUTF8,       kNative, "Unicode (UTF-8)"},
    {kCFStringEncodingUnicode,       kUTF16,      kNative, "Unicode (UTF-16)"},
    {kCFStringEncodingUTF16BE,       kUTF16,      kBig,    "Unicode (UTF-16BE)"},
    {kCFStringEncodingUTF16LE,       kUTF16,      kLittle, "Unicode (UTF-16LE)"},
    {kCFStringEncodingUTF32,         kUTF32,      kNative, "Unicode (UTF-32)"},
    {kCFStringEncodingUTF32BE,       kUTF32,      kBig,    "Unicode (UTF-32BE)"},
    {kCFStringEncodingUTF32LE,       kUTF32,      kLittle, "Unicode (UTF-32LE)"},
};

const EncodingRow *findEncoding(CFStringEncoding encoding) {
    for (const EncodingRow &row : kEncodings)
        if (row.encoding == encoding) return &row;
    return nullptr;
}

bool isBigEndianMachine() {
    const uint16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 0;
}

bool bigEndian(Order order) { return order == kBig || (order == kNative && isBigEndianMachine()); }

/* The character of one byte, or -1 when the byte has none in encoding. */
int32_t singleByteToChar(CFStringEncoding encoding, UInt8 b) {
    if (b < 0x80) return b;
    switch (encoding) {
        case kCFStringEncodingMacRoman:      return kMacRomanHigh[b - 0x80];
        case kCFStringEncodingISOLatin1:     return b;
        case kCFStringEncodingWindowsLatin1: return b < 0xA0 ? kWindowsLatin1Low[b - 0x80] : b;
        default:                             return -1;
    }
}

/* The byte of one character, or -1 when encoding has none for it. */
int charToSingleByte(CFStringEncoding encoding, uint32_t c) {
    if (c < 0x80) return static_cast<int>(c);
    switch (encoding) {
        case kCFStringEncodingMacRoman:
            for (int i = 0; i < 128; i++)
                if (kMacRomanHigh[i] == c) return 0x80 + i;
            return -1;
        case kCFStringEncodingISOLatin1:
            return c < 0x100 ? static_cast<int>(c) : -1;
        case kCFStringEncodingWindowsLatin1:
            for (int i = 0; i < 32; i++)
                if (kWindowsLatin1Low[i] == c) return 0x80 + i;
            return (c >= 0xA0 && c < 0x100) ? static_cast<int>(c) : -1;
        default:
            return -1;
    }
}

void appendCodePoint(Units &out, uint32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<UniChar>(c));
    } else {
        c -= 0x10000;
        out.push_back(static_cast<UniChar>(0xD800 + (c >> 10)));
        out.push_back(static_cast<UniChar>(0xDC00 + (c & 0x3FF)));
    }
}

/*
** UTF-8: no overlong forms, no encoded surrogates, nothing above U+10FFFF, no truncated
** sequence. As text (the way CFStringCreateWithBytes reads it) a leading byte order mark
** is skipped and a continuation byte that follows no lead byte stands for U+FFFD.
*/
bool decodeUTF8(const UInt8 *p, size_t n, bool asText, Units &out) {
    static const uint32_t kMinimum[4]  = {0, 0x80, 0x800, 0x10000};
    static const uint32_t kLeadMask[4] = {0x7F, 0x1F, 0x0F, 0x07};
    size_t i = asText && n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF ? 3 : 0;
    while (i < n) {
        uint32_t c = p[i];
        if (asText && (c & 0xC0) == 0x80) {
            out.push_back(0xFFFD);
            i++;
            continue;
        }
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || n - i <= static_cast<size_t>(extra)) return false;
        c &= kLeadMask[extra];
        for (int k = 1; k <= extra; k++) {
            UInt8 b = p[i + static_cast<size_t>(k)];
            if ((b & 0xC0) != 0x80) return false;
            c = (c << 6) | (b & 0x3F);
        }
        if (c < kMinimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        appendCodePoint(out, c);
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

uint32_t readWord(const UInt8 *p, int size, bool big) {
    uint32_t v = 0;
    for (int k = 0; k < size; k++) v |= static_cast<uint32_t>(p[big ? k : size - 1 - k]) << (8 * (size - 1 - k));
    return v;
}

void writeWord(UInt8 *p, int size, bool big, uint32_t v) {
    for (int k = 0; k < size; k++) {
        UInt8 b = static_cast<UInt8>(v >> (8 * (size - 1 - k)));
        p[big ? k : size - 1 - k] = b;
    }
}

/* UTF-16 and UTF-32; the native-order encodings honour a leading byte order mark. */
bool decodeWide(const UInt8 *p, size_t n, int size, Order order, Units &out) {
    if (n % static_cast<size_t>(size) != 0) return false;
    bool big = bigEndian(order);
    size_t i = 0;
    if (order == kNative && n >= static_cast<size_t>(size)) {
        uint32_t first = readWord(p, size, big);
        uint32_t swapped = readWord(p, size, !big);
        if (first == 0xFEFF) i = static_cast<size_t>(size);
        else if (swapped == 0xFEFF) { big = !big; i = static_cast<size_t>(size); }
    }
    for (; i < n; i += static_cast<size_t>(size)) {
        uint32_t c = readWord(p + i, size, big);
        if (size == 2) { out.push_back(static_cast<UniChar>(c)); continue; }
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        appendCodePoint(out, c);
    }
    return true;
}

}  // namespace

bool encodingKnown(CFStringEncoding encoding) { return findEncoding(encoding) != nullptr; }

const char *encodingName(CFStringEncoding encoding) {
    const EncodingRow *row = findEncoding(encoding);
    return row != nullptr ? row->name : nullptr;
}

bool decodeBytes(const UInt8 *bytes, CFIndex length, CFStringEncoding encoding, Units &out, bool asText) {
    const EncodingRow *row = findEncoding(encoding);
    if (row == nullptr || length < 0 || (bytes == nullptr && length > 0)) return false;
    size_t n = static_cast<size_t>(length);
    out.reserve(out.size() + n);
    switch (row->family) {
        case kUTF8:  return decodeUTF8(bytes, n, asText, out);
        case kUTF16: return decodeWide(bytes, n, 2, row->order, out);
        case kUTF32: return decodeWide(bytes, n, 4, row->order, out);
        case kSingleByte:
            for (size_t i = 0; i < n; i++) {
                int32_t c = singleByteToChar(encoding, bytes[i]);
                if (c < 0) return false;
                out.push_back(static_cast<UniChar>(c));
            }
            return true;
        default: return false;
    }
}

/* The bytes of one character (up to 4) and how many units it took. */
namespace {

/* The MacRoman byte of u[0] composed with the combining mark u[1], or -1 when there is none. */
int composedMacRomanByte(const UniChar *u, CFIndex left) {
    if (left < 2 || u[1] < 0x0300) return -1;
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2 *nfc = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status)) return -1;
    UChar32 composed = unorm2_composePair(nfc, u[0], u[1]);
    return composed < 0 ? -1 : charToSingleByte(kCFStringEncodingMacRoman, static_cast<uint32_t>(composed));
}

int encodeChar(const EncodingRow &row, const UniChar *u, CFIndex left, UInt8 lossByte, UInt8 out[4], int *taken) {
    uint32_t c = u[0];
    *taken = 1;
    if (row.family == kUTF16) {
        writeWord(out, 2, bigEndian(row.order), c);
        return 2;
    }
    bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
    if (high && left > 1 && u[1] >= 0xDC00 && u[1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (u[1] - 0xDC00);
        *taken = 2;
    } else if (high || low) {
        if (lossByte == 0) return -1;
        out[0] = lossByte;
        return 1;
    }
    if (row.family == kUTF32) {
        writeWord(out, 4, bigEndian(row.order), c);
        return 4;
    }
    if (row.family == kUTF8) {
        if (c < 0x80) { out[0] = static_cast<UInt8>(c); return 1; }
        if (c < 0x800) { out[0] = static_cast<UInt8>(0xC0 | (c >> 6)); out[1] = static_cast<UInt8>(0x80 | (c & 0x3F)); return 2; }
        if (c < 0x10000) {
            out[0] = static_cast<UInt8>(0xE0 | (c >> 12));
            out[1] = static_cast<UInt8>(0x80 | ((c >> 6) & 0x3F));
            out[2] = static_cast<UInt8>(0x80 | (c & 0x3F));
            return 3;
        }
        out[0] = static_cast<UInt8>(0xF0 | (c >> 18));
        out[1] = static_cast<UInt8>(0x80 | ((c >> 12) & 0x3F));
        out[2] = static_cast<UInt8>(0x80 | ((c >> 6) & 0x3F));
        out[3] = static_cast<UInt8>(0x80 | (c & 0x3F));
        return 4;
    }
    int b = row.encoding == kCFStringEncodingMacRoman ? composedMacRomanByte(u, left) : -1;
    if (b >= 0) {
        out[0] = static_cast<UInt8>(b);
        *taken = 2;
        return 1;
    }
    b = charToSingleByte(row.encoding, c);
    if (b < 0) {
        if (lossByte == 0) return -1;
        b = lossByte;
    }
    out[0] = static_cast<UInt8>(b);
    return 1;
}
}  // namespace

CFIndex encodeUnits(const UniChar *units, CFIndex count, CFStringEncoding encoding, UInt8 lossByte,
                    bool external, UInt8 *buffer, CFIndex maxBufLen, CFIndex *usedBufLen) {
    const EncodingRow *row = findEncoding(encoding);
    CFIndex used = 0, converted = 0;
    if (row != nullptr) {
        UInt8 piece[4];
        if (external && row->order == kNative && (row->family == kUTF16 || row->family == kUTF32)) {
            int size = row->family == kUTF16 ? 2 : 4;
            writeWord(piece, size, bigEndian(row->order), 0xFEFF);
            if (buffer == nullptr || size <= maxBufLen) {
                if (buffer != nullptr) std::memcpy(buffer, piece, static_cast<size_t>(size));
                used = size;
            } else {
                count = 0;
            }
        }
        while (converted < count) {
            int taken = 0;
            int n = encodeChar(*row, units + converted, count - converted, lossByte, piece, &taken);
            if (n < 0) break;
            if (buffer != nullptr) {
                if (used + n > maxBufLen) break;
                std::memcpy(buffer + used, piece, static_cast<size_t>(n));
            }
            used += n;
            converted += taken;
        }
    }
    if (usedBufLen != nullptr) *usedBufLen = used;
    return converted;
}

}  // namespace cf
