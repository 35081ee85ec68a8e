/*
** SecItemValues.cpp: dictionary values to stored attribute bytes and back: texts, data,
** dates as the keychain's time-date text, numbers and four-character codes.
*/
#include "SecItemValues.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace kcstore {
namespace secitem {

/* ------------------------------------------------------------ dates as text ---- */

static const double kSecondsPerDay = 86400.0;
static const long   kDaysFrom1970To2001 = 11323;

/* Days since 1970-01-01 of a Gregorian date (proleptic; month 1..12). */
static long DaysFromCivil(long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long>(doe) - 719468;
}

/* The Gregorian date of a day count since 1970-01-01. */
static void CivilFromDays(long z, long *y, unsigned *m, unsigned *d) {
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = static_cast<long>(yoe) + era * 400 + (*m <= 2);
}

/* The 16 stored bytes ("YYYYMMDDhhmmSSZ" and a zero) of an absolute time, whole seconds, GMT. */
static std::string DateText(CFAbsoluteTime at) {
    const long long secs = static_cast<long long>(std::floor(at));
    long long days = secs / 86400, rest = secs % 86400;
    if (rest < 0) { rest += 86400; --days; }
    long y; unsigned m, d;
    CivilFromDays(static_cast<long>(days) + kDaysFrom1970To2001, &y, &m, &d);
    char text[32];
    std::snprintf(text, sizeof text, "%04ld%02u%02u%02d%02d%02dZ", y, m, d,
                  static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                  static_cast<int>(rest % 60));
    return std::string(text, 15) + '\0';
}

/* Reads n decimal digits at text; false when one is not a digit. */
static bool ReadDigits(const char *text, int n, unsigned *value) {
    *value = 0;
    for (int i = 0; i < n; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        *value = *value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return true;
}

/* The absolute time of stored date bytes; false when they are not a date. */
static bool ParseDateText(const char *bytes, UInt32 length, CFAbsoluteTime *at) {
    if (length < 15 || bytes[14] != 'Z') return false;
    unsigned y, mo, d, h, mi, s;
    if (!ReadDigits(bytes, 4, &y) || !ReadDigits(bytes + 4, 2, &mo) || !ReadDigits(bytes + 6, 2, &d) ||
        !ReadDigits(bytes + 8, 2, &h) || !ReadDigits(bytes + 10, 2, &mi) || !ReadDigits(bytes + 12, 2, &s))
        return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return false;
    const long days = DaysFromCivil(static_cast<long>(y), mo, d) - kDaysFrom1970To2001;
    *at = days * kSecondsPerDay + h * 3600.0 + mi * 60.0 + s;
    return true;
}

/* --------------------------------------------------- CF values to stored bytes ---- */

/* The UTF-8 bytes of a CFString, every character of it (a U+0000 too). */
static bool StringBytes(CFStringRef text, std::string *bytes) {
    const CFRange all = CFRangeMake(0, CFStringGetLength(text));
    CFIndex used = 0;
    if (CFStringGetBytes(text, all, kCFStringEncodingUTF8, 0, false, nullptr, 0, &used) != all.length) return false;
    bytes->assign(static_cast<size_t>(used), '\0');
    if (used == 0) return true;
    return CFStringGetBytes(text, all, kCFStringEncodingUTF8, 0, false, reinterpret_cast<UInt8 *>(&(*bytes)[0]),
                            used, &used) == all.length;
}

bool DataBytes(CFDataRef data, std::string *bytes) {
    const UInt8 *start = CFDataGetBytePtr(data);
    bytes->assign(reinterpret_cast<const char *>(start), static_cast<size_t>(CFDataGetLength(data)));
    return true;
}

bool TextOrDataBytes(CFTypeRef value, std::string *bytes) {
    if (HasType(value, CFStringGetTypeID())) return StringBytes(static_cast<CFStringRef>(value), bytes);
    if (HasType(value, CFDataGetTypeID())) return DataBytes(static_cast<CFDataRef>(value), bytes);
    return false;
}

/* A text attribute's bytes: a CFString's UTF-8; false for any other type, data included. */
static bool TextBytes(CFTypeRef value, std::string *bytes) {
    return HasType(value, CFStringGetTypeID()) && StringBytes(static_cast<CFStringRef>(value), bytes);
}

/* ------------------------------------------------ protocols, authentication types ---- */

/* The protocol and authentication-type constants: the only texts the dictionaries know. */
static const CFStringRef *const kProtocolTexts[] = {
    &kSecAttrProtocolFTP,   &kSecAttrProtocolFTPAccount, &kSecAttrProtocolHTTP,      &kSecAttrProtocolIRC,
    &kSecAttrProtocolNNTP,  &kSecAttrProtocolPOP3,       &kSecAttrProtocolSMTP,      &kSecAttrProtocolSOCKS,
    &kSecAttrProtocolIMAP,  &kSecAttrProtocolLDAP,       &kSecAttrProtocolAppleTalk, &kSecAttrProtocolAFP,
    &kSecAttrProtocolTelnet, &kSecAttrProtocolSSH,       &kSecAttrProtocolFTPS,      &kSecAttrProtocolHTTPS,
    &kSecAttrProtocolHTTPProxy, &kSecAttrProtocolHTTPSProxy, &kSecAttrProtocolFTPProxy, &kSecAttrProtocolSMB,
    &kSecAttrProtocolRTSP,  &kSecAttrProtocolRTSPProxy,  &kSecAttrProtocolDAAP,      &kSecAttrProtocolEPPC,
    &kSecAttrProtocolIPP,   &kSecAttrProtocolNNTPS,      &kSecAttrProtocolLDAPS,     &kSecAttrProtocolTelnetS,
    &kSecAttrProtocolIMAPS, &kSecAttrProtocolIRCS,       &kSecAttrProtocolPOP3S,
};

static const CFStringRef *const kAuthTypeTexts[] = {
    &kSecAttrAuthenticationTypeNTLM,      &kSecAttrAuthenticationTypeMSN,
    &kSecAttrAuthenticationTypeDPA,       &kSecAttrAuthenticationTypeRPA,
    &kSecAttrAuthenticationTypeHTTPBasic, &kSecAttrAuthenticationTypeHTTPDigest,
    &kSecAttrAuthenticationTypeHTMLForm,  &kSecAttrAuthenticationTypeDefault,
};

/* The constant of the table whose text is value's, or null. */
template <size_t N>
static CFStringRef KnownText(const CFStringRef *const (&table)[N], CFTypeRef value) {
    if (!HasType(value, CFStringGetTypeID())) return nullptr;
    for (const CFStringRef *text : table)
        if (CFEqual(*text, value)) return *text;
    return nullptr;
}

static std::string WordBytes(UInt32 word) { return std::string(reinterpret_cast<const char *>(&word), 4); }

/*
** A CFNumber as a 32-bit word: any value from 0 to 2^32-1, and with signedOk also the
** negative 32-bit values (a four-character code read as a signed number).
*/
static bool NumberWord(CFTypeRef value, UInt32 *word, bool signedOk = false) {
    SInt64 wide = 0;
    if (!HasType(value, CFNumberGetTypeID()) ||
        !CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &wide) ||
        wide < (signedOk ? INT32_MIN : 0) || wide > static_cast<SInt64>(UINT32_MAX))
        return false;
    *word = static_cast<UInt32>(wide);
    return true;
}

/*
** A four-character CFString as a word: with firstMostSignificant its code, first character
** in the most significant byte (a protocol), else the word whose bytes in memory order are
** the characters (an authentication type).
*/
static bool FourCharWord(CFTypeRef value, UInt32 *word, bool firstMostSignificant = true) {
    std::string text;
    if (!HasType(value, CFStringGetTypeID()) || !StringBytes(static_cast<CFStringRef>(value), &text) ||
        text.size() != 4)
        return false;
    if (!firstMostSignificant) {
        std::memcpy(word, text.data(), 4);
        return true;
    }
    *word = SEC_FOUR_CHAR_CODE(static_cast<UInt8>(text[0]), static_cast<UInt8>(text[1]),
                               static_cast<UInt8>(text[2]), static_cast<UInt8>(text[3]));
    return true;
}

/* A CFString of 1 to 10 decimal digits as a 32-bit word; false for anything else. */
static bool DigitsWord(CFTypeRef value, UInt32 *word) {
    std::string text;
    if (!HasType(value, CFStringGetTypeID()) || !StringBytes(static_cast<CFStringRef>(value), &text) ||
        text.empty() || text.size() > 10)
        return false;
    uint64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + static_cast<uint64_t>(c - '0');
    }
    if (number > UINT32_MAX) return false;
    *word = static_cast<UInt32>(number);
    return true;
}

/*
** A port: a CFNumber or a CFString of decimal digits, kept as its low 16 bits, as the
** Mac writes it: 70000 is stored as 4464, and the signed 16-bit number -15536, which
** callers that build the port as a 16-bit value pass for 50000, as 50000.
*/
static bool PortWord(CFTypeRef value, UInt32 *word) {
    SInt64 wide = 0;
    if (DigitsWord(value, word)) {
        *word &= 0xFFFF;
        return true;
    }
    if (!HasType(value, CFNumberGetTypeID()) ||
        !CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &wide))
        return false;
    *word = static_cast<UInt32>(static_cast<uint64_t>(wide) & 0xFFFF);
    return true;
}

/*
** A protocol: one of the protocol constants' texts as its code, any other CFString as 0
** (any), as the Mac stores an unknown protocol rather than refusing it; or a CFNumber.
*/
static bool ProtocolWord(CFTypeRef value, UInt32 *word) {
    if (!HasType(value, CFStringGetTypeID())) return NumberWord(value, word, true);
    *word = 0;
    return !KnownText(kProtocolTexts, value) || FourCharWord(value, word);
}

bool FlagWord(CFTypeRef value, UInt32 *word) {
    if (HasType(value, CFBooleanGetTypeID())) {
        *word = CFBooleanGetValue(static_cast<CFBooleanRef>(value)) ? 1 : 0;
        return true;
    }
    UInt32 number = 0;
    if (!NumberWord(value, &number, true)) return false;
    *word = number != 0;
    return true;
}

static bool DateBytes(CFTypeRef value, std::string *bytes) {
    if (!HasType(value, CFDateGetTypeID())) return false;
    *bytes = DateText(CFDateGetAbsoluteTime(static_cast<CFDateRef>(value)));
    return true;
}

bool EncodeValue(AttrFormat format, CFTypeRef value, std::string *bytes) {
    UInt32 word = 0;
    switch (format) {
    case kFormatText:     return TextBytes(value, bytes);
    case kFormatBytes:    return TextOrDataBytes(value, bytes);
    case kFormatDate:     return DateBytes(value, bytes);
    case kFormatCode:     if (!FourCharWord(value, &word) && !NumberWord(value, &word, true)) return false; break;
    case kFormatFourChar: if (!ProtocolWord(value, &word)) return false; break;
    case kFormatAuthType: if (!FourCharWord(value, &word, false) && !NumberWord(value, &word, true)) return false; break;
    case kFormatNumber:   if (!PortWord(value, &word)) return false; break;
    case kFormatFlag:     if (!FlagWord(value, &word)) return false; break;
    }
    *bytes = WordBytes(word);
    return true;
}

/* --------------------------------------------------- stored bytes to CF values ---- */

static UInt32 ReadWord(const void *data) {
    UInt32 word;
    std::memcpy(&word, data, 4);
    return word;
}

/* A CFNumber of an unsigned 32-bit value (creator, type, port): 32 bits when it fits. */
static CFTypeRef NewWordNumber(UInt32 word) {
    if (word <= static_cast<UInt32>(INT32_MAX)) {
        const SInt32 narrow = static_cast<SInt32>(word);
        return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &narrow);
    }
    const SInt64 wide = word;
    return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &wide);
}

/*
** Whether CFStringCreateWithBytes takes the bytes as UTF-8 text: well-formed sequences, a
** continuation byte that follows no lead byte standing for U+FFFD. So a string it does not
** make of bytes that pass was not made for want of memory.
*/
static bool IsUTF8Text(const UInt8 *bytes, CFIndex length) {
    static const UInt32 kMinimum[4] = { 0, 0x80, 0x800, 0x10000 };
    static const UInt32 kLeadMask[4] = { 0x7F, 0x1F, 0x0F, 0x07 };
    const size_t n = static_cast<size_t>(length);
    for (size_t i = 0; i < n;) {
        UInt32 c = bytes[i];
        if ((c & 0xC0) == 0x80) {
            i++;
            continue;
        }
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || n - i <= static_cast<size_t>(extra)) return false;
        c &= kLeadMask[extra];
        for (int k = 1; k <= extra; k++) {
            if ((bytes[i + static_cast<size_t>(k)] & 0xC0) != 0x80) return false;
            c = (c << 6) | (bytes[i + static_cast<size_t>(k)] & 0x3F);
        }
        if (c < kMinimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

/* A CFString of UTF-8 bytes; kCFNull for bytes that are not UTF-8 (see NewAttributeValue);
** null, with *lost set, when memory ran out. */
static CFTypeRef NewTextValue(const UInt8 *bytes, CFIndex length, bool *lost) {
    CFStringRef text = CFStringCreateWithBytes(kCFAllocatorDefault, bytes, length,
                                               kCFStringEncodingUTF8, false);
    if (text) return text;
    if (!IsUTF8Text(bytes, length)) return CFRetain(kCFNull);
    *lost = true;
    return nullptr;
}

/*
** The constant of table whose four characters are the word's, read as FourCharWord wrote
** it; none for 0 ("any") and for a code no constant has.
*/
template <size_t N>
static CFTypeRef NewFourCharValue(const CFStringRef *const (&table)[N], UInt32 code, bool firstMostSignificant,
                                  bool *lost) {
    if (code == 0) return nullptr;
    UInt8 chars[4] = { static_cast<UInt8>(code >> 24), static_cast<UInt8>(code >> 16),
                       static_cast<UInt8>(code >> 8), static_cast<UInt8>(code) };
    if (!firstMostSignificant) std::memcpy(chars, &code, 4);
    CFStringRef text = CFStringCreateWithBytes(kCFAllocatorDefault, chars, 4, kCFStringEncodingMacRoman, false);
    if (!text) {   /* any four bytes are MacRoman text */
        *lost = true;
        return nullptr;
    }
    CFStringRef known = KnownText(table, text);
    CFRelease(text);
    return known ? CFRetain(known) : nullptr;
}

static CFTypeRef NewDateValue(const void *data, UInt32 length) {
    CFAbsoluteTime at = 0;
    if (!ParseDateText(static_cast<const char *>(data), length, &at)) return nullptr;
    return CFDateCreate(kCFAllocatorDefault, at);
}

/* The value, or null with *lost set when it was to be made (made is true) and was not. */
static CFTypeRef Made(CFTypeRef value, bool made, bool *lost) {
    if (!value && made) *lost = true;
    return value;
}

CFTypeRef NewAttributeValue(AttrFormat format, const SecKeychainAttribute &attr, bool *lost) {
    *lost = false;
    if (!attr.data) return nullptr;  // never set
    const UInt8 *bytes = static_cast<const UInt8 *>(attr.data);
    const CFIndex length = static_cast<CFIndex>(attr.length);
    CFAbsoluteTime at = 0;
    if (format == kFormatText) return NewTextValue(bytes, length, lost);
    if (format == kFormatBytes) return Made(CFDataCreate(kCFAllocatorDefault, bytes, length), true, lost);
    if (format == kFormatDate)
        return Made(NewDateValue(attr.data, attr.length), ParseDateText(static_cast<const char *>(attr.data), attr.length, &at), lost);
    if (attr.length != 4) return nullptr;
    const UInt32 word = ReadWord(attr.data);
    if (format == kFormatFourChar) return NewFourCharValue(kProtocolTexts, word, true, lost);
    if (format == kFormatAuthType) return NewFourCharValue(kAuthTypeTexts, word, false, lost);
    if (format == kFormatFlag) return CFRetain(word ? kCFBooleanTrue : kCFBooleanFalse);
    return Made(NewWordNumber(word), true, lost);
}

OSStatus ReadAttributes(CFDictionaryRef dict, unsigned classMask, AttributeSet *attrs) {
    /* kSecAttrAccess takes a SecAccess, and none can be made here: any value is of the wrong type. */
    if (CFDictionaryContainsKey(dict, kSecAttrAccess)) return errSecParam;
    for (const AttrRow &row : kAttrRows) {
        if (!(row.classes & classMask)) continue;
        CFTypeRef value = CFDictionaryGetValue(dict, *row.key);
        if (!value) continue;
        std::string bytes;
        if (!EncodeValue(row.format, value, &bytes)) return errSecParam;
        attrs->add(row.tag, std::move(bytes));
    }
    return errSecSuccess;
}
}  // namespace secitem
}  // namespace kcstore
