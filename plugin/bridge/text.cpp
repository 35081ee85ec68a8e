/*
** text.cpp: host strings and text.
**
** How string bytes are read depends on the host's version: from 2012.0 text in a wanted
** encoding comes from the host's string-data service, from 2013.0 raw bytes do too; older
** hosts are read through their string records (a buffer pointer at offset 4 whose text starts
** one byte after it, the length at offset 12) and converted with "REALConvertString".
*/
#include "bridge/text.h"

#include <cstring>
#include <initializer_list>

#include "frame/host_objects.h"

namespace {

const char kEmptyText[] = "";

/* Marks the plug-in call under way so that it makes no Keychain Services call, by reason. */
void MarkCall(TextFault reason) {
  if (reason == TextFault::Unconvertible) {
    PluginCallMarkUnconvertible();
  } else {
    PluginCallMarkUnreadable();
  }
}

/* A view that could not read its argument: it reads as empty, keeps the first reason, and
** the call under way is marked. */
void MarkUnreadable(TextFault &fault, TextFault reason) {
  if (fault == TextFault::None) fault = reason;
  MarkCall(reason);
}
const char kLenBDeclaration[] = "LenB( s as string ) as integer";

/* The text of a host string as its record holds it (older hosts). */
struct RecordText {
  const char *bytes;
  std::int32_t length;
};

RecordText ReadStringRecord(REALstring string) {
  const std::uint32_t *words = reinterpret_cast<const std::uint32_t *>(string);
  const char *buffer = reinterpret_cast<const char *>(static_cast<std::uintptr_t>(words[1]));
  if (buffer == nullptr) return {nullptr, 0};
  return {buffer + 1, static_cast<std::int32_t>(words[3])};
}

/* The string-data service's reader and its fallback's helpers, cached while found. */
bool (*gGetStringData)(REALstring, std::uint32_t, REALstringData *);
void (*gDisposeStringData)(REALstringData *);
const char *(*gStringGetCString)(REALstring);
std::int32_t (*gLenB)(REALstring);

/*
** The fallback of REALGetStringData: copies the string's bytes in encoding into a buffer of
** our own followed by four zero bytes.
*/
bool CopyStringData(REALstring string, std::uint32_t encoding, REALstringData *record) {
  auto cString = REALCachedEntry(gStringGetCString, "StringGetCString");
  if (gLenB == nullptr) gLenB = reinterpret_cast<std::int32_t (*)(REALstring)>(REALLoadFrameworkMethod(kLenBDeclaration));
  if (cString == nullptr || gLenB == nullptr || string == nullptr) return false;

  REALstring converted = nullptr;
  if (encoding != kEncodingUndeclared && REALGetStringEncoding(string) != encoding) {
    converted = REALConvertString(string, encoding);
    if (converted == nullptr) return false;
  }
  REALstring taken = converted != nullptr ? converted : string;
  std::int32_t length = gLenB(taken);
  const char *bytes = cString(taken);
  char *copy = length >= 0 ? static_cast<char *>(AllocateClearMemory(std::int64_t{length} + 4)) : nullptr;
  if (copy != nullptr && bytes == nullptr && length > 0) {
    FreeMemoryNow(copy);
    copy = nullptr;
  }
  if (copy != nullptr && length > 0) std::memcpy(copy, bytes, static_cast<std::size_t>(length));
  if (converted != nullptr) REALUnlockString(converted);
  if (copy == nullptr) return false;

  record->data = copy;
  record->length = static_cast<std::uint32_t>(length);
  record->encoding = encoding;
  return true;
}

}  // namespace

/* The host's service fills a record only where the host can also dispose it; a host with
** just one of the two entries gets our own copies, which we free ourselves. */
StringDataFiller REALGetStringData(REALstring string, std::uint32_t encoding, REALstringData *record) {
  auto service = REALCachedEntry(gGetStringData, "PluginGetStringData");
  if (service != nullptr && REALCachedEntry(gDisposeStringData, "PluginDisposeStringData") != nullptr)
    return service(string, encoding, record) ? kStringDataHost : kStringDataNone;
  return CopyStringData(string, encoding, record) ? kStringDataPlugin : kStringDataNone;
}

void REALDisposeStringData(REALstringData *record, StringDataFiller filler) {
  if (filler == kStringDataHost) {
    gDisposeStringData(record);   /* found before the host filled the record */
  } else if (filler == kStringDataPlugin) {
    FreeMemoryNow(const_cast<void *>(record->data));
  }
  record->data = nullptr;
}

/* ---- Why a text could not be had ---- */

namespace {

/* The characters of the MacRoman bytes 0x80 to 0xFF (0x00 to 0x7F are ASCII). */
const std::uint16_t kMacRomanHigh[128] = {
  0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
  0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
  0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
  0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
  0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
  0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
  0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
  0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

/* What a decoder gives for bytes that are not valid in its encoding. */
constexpr std::int32_t kInvalid = -1;

bool IsScalar(std::uint32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

template <typename Unit>
Unit UnitAt(const std::uint8_t *bytes, std::int32_t at) {
  Unit unit;
  std::memcpy(&unit, bytes + at, sizeof unit);
  return unit;
}

/*
** Decoders: the character of bytes[*at ...] (length bytes in all), advancing *at past it;
** kInvalid (with *at advanced) for bytes that are not valid there.
*/
std::int32_t NextUTF8(const std::uint8_t *bytes, std::int32_t length, std::int32_t *at) {
  static const std::uint32_t kShortest[] = {0, 0x80, 0x800, 0x10000};
  const std::uint32_t lead = bytes[(*at)++];
  if (lead < 0x80) return static_cast<std::int32_t>(lead);
  const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  if (extra == 0 || lead > 0xF4 || length - *at < extra) return kInvalid;
  std::uint32_t c = lead & (0x3Fu >> extra);
  for (int k = 0; k < extra; ++k) {
    const std::uint32_t next = bytes[(*at)++];
    if ((next & 0xC0) != 0x80) return kInvalid;
    c = (c << 6) | (next & 0x3F);
  }
  return c >= kShortest[extra] && IsScalar(c) ? static_cast<std::int32_t>(c) : kInvalid;
}

std::int32_t NextUTF16(const std::uint8_t *bytes, std::int32_t length, std::int32_t *at) {
  if (length - *at < 2) {
    *at = length;
    return kInvalid;
  }
  const std::uint32_t unit = UnitAt<std::uint16_t>(bytes, *at);
  *at += 2;
  if (unit < 0xD800 || unit > 0xDFFF) return static_cast<std::int32_t>(unit);
  if (unit > 0xDBFF || length - *at < 2) return kInvalid;
  const std::uint32_t low = UnitAt<std::uint16_t>(bytes, *at);
  if (low < 0xDC00 || low > 0xDFFF) return kInvalid;
  *at += 2;
  return static_cast<std::int32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
}

std::int32_t NextUTF32(const std::uint8_t *bytes, std::int32_t length, std::int32_t *at) {
  if (length - *at < 4) {
    *at = length;
    return kInvalid;
  }
  const std::uint32_t c = UnitAt<std::uint32_t>(bytes, *at);
  *at += 4;
  return IsScalar(c) ? static_cast<std::int32_t>(c) : kInvalid;
}

std::int32_t NextASCII(const std::uint8_t *bytes, std::int32_t, std::int32_t *at) {
  const std::uint8_t byte = bytes[(*at)++];
  return byte < 0x80 ? byte : kInvalid;
}

std::int32_t NextMacRoman(const std::uint8_t *bytes, std::int32_t, std::int32_t *at) {
  const std::uint8_t byte = bytes[(*at)++];
  return byte < 0x80 ? byte : kMacRomanHigh[byte - 0x80];
}

/* True when the encoding has the character. */
bool HoldsAll(std::uint32_t) { return true; }
bool HoldsASCII(std::uint32_t c) { return c < 0x80; }
bool HoldsMacRoman(std::uint32_t c) {
  if (c < 0x80) return true;
  for (std::uint16_t high : kMacRomanHigh)
    if (high == c) return true;
  return false;
}

struct Encoding {
  std::uint32_t encoding;
  std::int32_t (*next)(const std::uint8_t *bytes, std::int32_t length, std::int32_t *at);
  bool (*holds)(std::uint32_t c);
};

const Encoding kEncodings[] = {
  {kEncodingUTF8,     NextUTF8,     HoldsAll},
  {kEncodingUTF16,    NextUTF16,    HoldsAll},
  {kEncodingUTF32,    NextUTF32,    HoldsAll},
  {kEncodingASCII,    NextASCII,    HoldsASCII},
  {kEncodingMacRoman, NextMacRoman, HoldsMacRoman},
};

const Encoding *EncodingOf(std::uint32_t encoding) {
  for (const Encoding &known : kEncodings)
    if (known.encoding == encoding) return &known;
  return nullptr;
}

/* Why length bytes in encoding `from` have no text in `to` (see TextFaultOf). */
TextFault FaultOfBytes(const std::uint8_t *bytes, std::int32_t length, std::uint32_t from, std::uint32_t to) {
  const Encoding *source = EncodingOf(from == kEncodingUndeclared ? kEncodingMacRoman : from);
  const Encoding *target = EncodingOf(to);
  if (source == nullptr || target == nullptr || bytes == nullptr) return TextFault::Lost;
  for (std::int32_t at = 0; at < length;) {
    const std::int32_t c = source->next(bytes, length, &at);
    if (c == kInvalid || !target->holds(static_cast<std::uint32_t>(c))) return TextFault::Unconvertible;
  }
  return TextFault::Lost;
}

}  // namespace

TextFault TextFaultOf(REALstring string, std::uint32_t encoding) {
  if (string == nullptr) return TextFault::Lost;
  rbData raw(string);
  return FaultOfBytes(raw.data, raw.length, REALGetStringEncoding(string), encoding);
}

/* ---- Building strings ---- */

namespace {

/* Builds a string of the bytes tagged UTF-16 and gives its UTF-8 conversion; the intermediate
** string is given up. A failed build gives the host's conversion of nil when asked to. */
REALstring BuildFromUTF16(const void *bytes, std::int32_t length, bool convertNilOnFailure) {
  REALstring utf16 = originalREALBuildString(bytes, length);
  if (utf16 == nullptr) return convertNilOnFailure ? REALConvertString(nullptr, kEncodingUTF8) : nullptr;
  REALSetStringEncoding(utf16, kEncodingUTF16);
  REALstring utf8 = REALConvertString(utf16, kEncodingUTF8);
  REALUnlockString(utf16);
  return utf8;
}

/* Inputs below this many bytes of UTF-32 are re-encoded on the stack. */
constexpr std::int64_t kLocalUTF32Bytes = 800;

/*
** Writes the UTF-16 form of one code point at out (room for two units) and gives the number
** of units written. Code points above the Basic Multilingual Plane become a surrogate pair;
** values that name no character (surrogates themselves, above 0x10FFFF) become U+FFFD.
*/
std::int32_t EncodeUTF16(std::uint32_t codePoint, UniChar *out) {
  if (codePoint >= 0xD800 && (codePoint <= 0xDFFF || codePoint > 0x10FFFF)) codePoint = 0xFFFD;
  if (codePoint <= 0xFFFF) {
    out[0] = static_cast<UniChar>(codePoint);
    return 1;
  }
  codePoint -= 0x10000;
  out[0] = static_cast<UniChar>(0xD800 + (codePoint >> 10));
  out[1] = static_cast<UniChar>(0xDC00 + (codePoint & 0x3FF));
  return 2;
}

/*
** UTF-32 units (length / 4 of them; trailing bytes that make no unit are ignored) re-encoded
** as UTF-16, then built as UTF-16. Every unit takes at most two UTF-16 units, so the buffer
** holds twice the unit count: on the stack for inputs below kLocalUTF32Bytes, else on the heap.
*/
REALstring BuildFromUTF32(const void *bytes, std::int64_t length) {
  const std::int32_t units = static_cast<std::int32_t>(length / 4);
  UniChar local[2 * (kLocalUTF32Bytes / 4)];
  UniChar *buffer = local;
  if (length >= kLocalUTF32Bytes) {
    buffer = static_cast<UniChar *>(AllocateClearMemory(4 * std::int64_t{units} + 4));
    if (buffer == nullptr) return nullptr;
  }
  const unsigned char *in = static_cast<const unsigned char *>(bytes);
  std::int32_t written = 0;
  for (std::int32_t i = 0; i < units; ++i) {
    std::uint32_t unit;
    std::memcpy(&unit, in + 4 * std::int64_t{i}, sizeof unit);
    written += EncodeUTF16(unit, buffer + written);
  }
  REALstring result = BuildFromUTF16(buffer, 2 * written, true);
  if (buffer != local) FreeMemoryNow(buffer);
  return result;
}

}  // namespace

REALstring REALBuildUnicodeString(const void *bytes, std::int64_t length, std::uint32_t encoding) {
  if (bytes == nullptr || length < 1 || length > 0x7FFFFFFE) return nullptr;
  if (encoding == kEncodingUTF32) return BuildFromUTF32(bytes, length);
  if (encoding == kEncodingUTF16) return BuildFromUTF16(bytes, static_cast<std::int32_t>(length), false);
  REALstring string = originalREALBuildString(bytes, static_cast<std::int32_t>(length));
  if (string != nullptr) REALSetStringEncoding(string, encoding);
  return string;
}

/* ---- Four-character codes ---- */

REALstring REALBuildOSTypeString(std::uint32_t code) {
  const unsigned char bytes[4] = {
    static_cast<unsigned char>(code >> 24), static_cast<unsigned char>(code >> 16),
    static_cast<unsigned char>(code >> 8),  static_cast<unsigned char>(code)};
  REALstring string = originalREALBuildString(bytes, 4);
  if (string != nullptr)
    REALSetStringEncoding(string, (code & 0x80808080u) != 0 ? kEncodingMacRoman : kEncodingASCII);
  return string;
}

std::uint32_t REALstringToOSType(REALstring string) {
  rbText text(string);
  const unsigned char *chars = reinterpret_cast<const unsigned char *>(text.GetMacRoman());
  const std::int32_t count = text.LengthMacRoman() < 4 ? text.LengthMacRoman() : 4;
  std::uint32_t code = 0x20202020;
  for (std::int32_t i = 0; i < count; ++i) {
    const int shift = 24 - 8 * i;
    code = (code & ~(0xFFu << shift)) | (std::uint32_t{chars[i]} << shift);
  }
  return code;
}

/* ---- Core Foundation ---- */

namespace {

/* A CFString of length / 2 UTF-16 units; copied first when the bytes are not aligned for
** 16-bit reads. */
CFStringRef CreateWithUnits(const std::uint8_t *bytes, std::int32_t length) {
  static const UniChar none = 0;
  const CFIndex units = length / 2;
  if (bytes == nullptr || units == 0) return CFStringCreateWithCharacters(nullptr, &none, 0);
  if (reinterpret_cast<std::uintptr_t>(bytes) % alignof(UniChar) == 0)
    return CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar *>(bytes), units);
  UniChar *aligned = static_cast<UniChar *>(AllocateClearMemory(2 * std::int64_t{units}));
  if (aligned == nullptr) return nullptr;
  std::memcpy(aligned, bytes, static_cast<std::size_t>(2 * units));
  CFStringRef result = CFStringCreateWithCharacters(nullptr, aligned, units);
  FreeMemoryNow(aligned);
  return result;
}

}  // namespace

CFStringRef RBString2CFString(REALstring string, TextFault *fault) {
  if (string == nullptr) return nullptr;
  if (CFStringRef fromHost = REALCopyStringCFString(string)) return fromHost;
  std::uint32_t encoding = REALGetStringEncoding(string);
  if (encoding == kEncodingUndeclared) encoding = kEncodingMacRoman;
  rbData raw(string);
  CFStringRef result = nullptr;
  if (encoding == kEncodingUTF16) {
    result = CreateWithUnits(raw.data, raw.length);
  } else {
    const char *text = raw.data != nullptr ? reinterpret_cast<const char *>(raw.data) : kEmptyText;
    result = CFStringCreateWithCString(nullptr, text, encoding);
  }
  if (result == nullptr) {   /* any UTF-16 units make a CFString: only memory can fail them */
    const TextFault why = encoding == kEncodingUTF16 ? TextFault::Lost
                                                     : FaultOfBytes(raw.data, raw.length, encoding, kEncodingUTF16);
    MarkCall(why);
    if (fault != nullptr) *fault = why;
  }
  return result;
}

REALstring CFString2RBString(CFStringRef string) {
  if (string == nullptr) return nullptr;
  const CFIndex length = CFStringGetLength(string);
  if (length <= 0) return nullptr;
  char local[601];   /* CFStringGetCString ends the text with a zero byte */
  char *buffer = local;
  CFIndex capacity = 600;
  if (length >= 100) {
    const std::int64_t size = 6 * std::int64_t{length};   /* refused above 2^31 - 1 bytes */
    buffer = static_cast<char *>(AllocateClearMemory(size));
    if (buffer == nullptr) return nullptr;
    capacity = static_cast<CFIndex>(size);
  }
  REALstring result = nullptr;
  if (CFStringGetCString(string, buffer, capacity, kEncodingUTF8))
    result = REALBuildUnicodeString(buffer, static_cast<std::int64_t>(std::strlen(buffer)), kEncodingUTF8);
  if (buffer != local) FreeMemoryNow(buffer);
  return result;
}

REALstring CFData2RBString(CFDataRef data) {
  if (data == nullptr) return nullptr;
  return REALBuildUnicodeString(CFDataGetBytePtr(data), CFDataGetLength(data), kEncodingUndeclared);
}

REALmemoryBlock CFData2RBMemory(CFDataRef data) {
  if (data == nullptr) return nullptr;
  return REALBuildMemoryblock(CFDataGetBytePtr(data), static_cast<std::int32_t>(CFDataGetLength(data)));
}

REALstring CFURL2RBString(CFURLRef url) {
  if (url == nullptr) return nullptr;
  CFURLRef absolute = CFURLCopyAbsoluteURL(url);
  if (absolute == nullptr) return nullptr;
  REALstring result = CFString2RBString(CFURLGetString(absolute));
  CFRelease(absolute);
  return result;
}

/* ---- rbData ---- */

rbData::rbData(REALstring string)
    : string_(nullptr), block_(nullptr), record_(), recordFiller_(kStringDataNone),
      fault_(TextFault::None), data(nullptr), length(0) {
  if (string == nullptr) return;
  if (rbversion_rbversion >= 2013.0) {
    recordFiller_ = REALGetStringData(string, kEncodingUndeclared, &record_);
    if (recordFiller_ == kStringDataNone) {   /* raw bytes need no conversion: memory ran out */
      MarkUnreadable(fault_, TextFault::Lost);
      return;
    }
    data = static_cast<const std::uint8_t *>(record_.data);
    length = static_cast<std::int32_t>(record_.length);
    return;
  }
  REALLockString(string);
  string_ = string;
  RecordText text = ReadStringRecord(string);
  data = reinterpret_cast<const std::uint8_t *>(text.bytes);
  length = text.bytes != nullptr ? text.length : 0;
}

rbData::rbData(REALmemoryBlock block, std::int32_t offset, std::int32_t size)
    : string_(nullptr), block_(nullptr), record_(), recordFiller_(kStringDataNone),
      fault_(TextFault::None), data(nullptr), length(0) {
  if (block == nullptr) return;
  if (!REALMemoryBlockReadable()) {   /* an empty read would pass for an empty block */
    MarkUnreadable(fault_, TextFault::Lost);
    return;
  }
  if (size == 0) size = REALMemoryBlockGetSize(block);
  if (size < 0) {                     /* a block of unknown size has no bytes to pass on */
    MarkUnreadable(fault_, TextFault::Unconvertible);
    return;
  }
  REALLockObject(block);
  block_ = block;
  if (const void *bytes = REALMemoryBlockGetPtr(block)) {
    data = static_cast<const std::uint8_t *>(bytes) + offset;
    length = size;
  }
}

rbData::~rbData() { reset(); }

void rbData::reset() {
  if (string_ != nullptr) REALUnlockString(string_);
  if (block_ != nullptr) REALUnlockObject(block_);
  if (recordFiller_ != kStringDataNone) REALDisposeStringData(&record_, recordFiller_);
  string_ = nullptr;
  block_ = nullptr;
  record_ = REALstringData();
  recordFiller_ = kStringDataNone;
  data = nullptr;
  length = 0;
}

/* ---- rbText ---- */

rbText::rbText(REALstring string) : source_(nullptr), fault_(TextFault::None) {
  clear(utf8_);
  clear(macRoman_);
  if (string == nullptr) return;
  if (REALGetStringEncoding(string) == kEncodingUndeclared) {
    rbData raw(string);           /* undeclared bytes are read as MacRoman */
    source_ = REALBuildUnicodeString(raw.data, raw.length, kEncodingMacRoman);
    if (raw.Unreadable() || (source_ == nullptr && raw.length > 0)) MarkUnreadable(fault_, TextFault::Lost);
  } else {
    REALLockString(string);
    source_ = string;
  }
  utf8_.length = -1;
  macRoman_.length = -1;
}

rbText::~rbText() {
  if (source_ != nullptr) REALUnlockString(source_);
  for (Family *family : {&utf8_, &macRoman_}) {
    if (family->converted != nullptr) REALUnlockString(family->converted);
    if (family->filler != kStringDataNone) REALDisposeStringData(&family->record, family->filler);
    clear(*family);
  }
  source_ = nullptr;
}

void rbText::clear(Family &family) {
  family.length = 0;
  family.pointer = kEmptyText;
  family.converted = nullptr;
  family.record = REALstringData();
  family.filler = kStringDataNone;
}

/* Fills the family's cache on first use; a text that cannot be had marks the view, with the
** reason told from the source's own bytes. */
void rbText::load(Family &family, std::uint32_t encoding) {
  if (family.length != -1) return;
  family.length = 0;
  family.pointer = kEmptyText;
  if (source_ == nullptr) return;
  if (!read(family, encoding)) MarkUnreadable(fault_, TextFaultOf(source_, encoding));
}

/* Reads the source's text in encoding into family; false when the host could not give it. */
bool rbText::read(Family &family, std::uint32_t encoding) {
  if (rbversion_rbversion >= 2012.0) {
    family.filler = REALGetStringData(source_, encoding, &family.record);
    if (family.filler == kStringDataNone) return false;
    if (family.record.data == nullptr) return family.record.length == 0;
    family.pointer = static_cast<const char *>(family.record.data);
    family.length = static_cast<std::int32_t>(family.record.length);
    return true;
  }
  family.converted = REALConvertString(source_, encoding);
  if (family.converted == nullptr) return ReadStringRecord(source_).length == 0;
  RecordText text = ReadStringRecord(family.converted);
  if (text.bytes == nullptr) return true;
  family.pointer = text.bytes;
  family.length = text.length;
  return true;
}

const char *rbText::GetUTF8() { load(utf8_, kEncodingUTF8); return utf8_.pointer; }
std::int32_t rbText::LengthUTF8() { load(utf8_, kEncodingUTF8); return utf8_.length; }
const char *rbText::GetUTF8Nil() {
  load(utf8_, kEncodingUTF8);
  return utf8_.length > 0 ? utf8_.pointer : nullptr;
}
const char *rbText::GetMacRoman() { load(macRoman_, kEncodingMacRoman); return macRoman_.pointer; }
std::int32_t rbText::LengthMacRoman() { load(macRoman_, kEncodingMacRoman); return macRoman_.length; }
