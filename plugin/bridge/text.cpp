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

#include "bridge/platform_text.h"
#include "frame/host_objects.h"

namespace {

const char kEmptyText[] = "";

/* Marks the plug-in call under way so that it makes no Keychain Services call, by reason. */
void MarkCall(ArgumentFault reason) {
  if (reason == ArgumentFault::Unconvertible) {
    PluginCallMarkUnconvertible();
  } else {
    PluginCallMarkUnreadable();
  }
}

/* A view that could not have its argument: it reads as empty, keeps the first reason, and
** the call under way is marked by reason. */
void NoteFault(ArgumentFault &fault, ArgumentFault reason) {
  if (fault == ArgumentFault::None) fault = reason;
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

/* Only the first four characters are encoded, into four bytes, so a character MacRoman lacks
** further on is never looked at. */
std::uint32_t REALstringToOSType(REALstring string) {
  std::uint32_t code = 0x20202020;
  CFStringRef text = RBString2CFString(string);
  if (text == nullptr) return code;
  const CFIndex units = CFStringGetLength(text);
  UInt8 chars[4];
  CFIndex count = 0;
  const CFIndex taken = CFStringGetBytes(text, CFRangeMake(0, units), kCFStringEncodingMacRoman, 0, false, chars, 4, &count);
  CFRelease(text);
  if (taken < units && count < 4) {   /* stopped at a character MacRoman lacks */
    MarkCall(ArgumentFault::Unconvertible);
    return code;
  }
  for (CFIndex i = 0; i < count; ++i) {
    const int shift = 24 - 8 * static_cast<int>(i);
    code = (code & ~(0xFFu << shift)) | (std::uint32_t{chars[i]} << shift);
  }
  return code;
}

/* ---- Core Foundation ---- */

CFStringRef RBString2CFString(REALstring string, ArgumentFault *fault) {
  if (string == nullptr) return nullptr;
  if (CFStringRef fromHost = REALCopyStringCFString(string)) return fromHost;
  ArgumentFault why = ArgumentFault::None;
  CFStringRef text = PlatformText(string, &why);
  if (text == nullptr) {
    MarkCall(why);
    if (fault != nullptr) *fault = why;
  }
  return text;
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
      fault_(ArgumentFault::None), data(nullptr), length(0) {
  if (string == nullptr) return;
  if (rbversion_rbversion >= 2013.0) {
    recordFiller_ = REALGetStringData(string, kEncodingUndeclared, &record_);
    if (recordFiller_ == kStringDataNone) {   /* raw bytes need no conversion: memory ran out */
      NoteFault(fault_, ArgumentFault::Lost);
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
      fault_(ArgumentFault::None), data(nullptr), length(0) {
  if (block == nullptr) return;
  if (!REALMemoryBlockReadable()) {   /* an empty read would pass for an empty block */
    NoteFault(fault_, ArgumentFault::Lost);
    return;
  }
  if (size == 0) size = REALMemoryBlockGetSize(block);
  if (size < 0) {                     /* a block of unknown size has no bytes to pass on */
    NoteFault(fault_, ArgumentFault::Unconvertible);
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

rbText::rbText(REALstring string) : source_(nullptr), fault_(ArgumentFault::None) {
  clear(utf8_);
  clear(macRoman_);
  if (string == nullptr) return;
  if (REALGetStringEncoding(string) == kEncodingUndeclared) {
    rbData raw(string);           /* undeclared bytes are read as MacRoman */
    source_ = REALBuildUnicodeString(raw.data, raw.length, kEncodingMacRoman);
    if (raw.HasFault() || (source_ == nullptr && raw.length > 0)) NoteFault(fault_, ArgumentFault::Lost);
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
    if (family->owned != nullptr) FreeMemoryNow(family->owned);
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
  family.owned = nullptr;
}

/* Fills the family's cache on first use, from the host, else through the platform; a text
** that neither gives marks the view with the platform's reason. */
void rbText::load(Family &family, std::uint32_t encoding) {
  if (family.length != -1) return;
  family.length = 0;
  family.pointer = kEmptyText;
  if (source_ == nullptr || read(family, encoding)) return;
  const ArgumentFault why = readThroughPlatform(family, encoding);
  if (why != ArgumentFault::None) NoteFault(fault_, why);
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

/* Reads the source's text in encoding through Core Foundation (PlatformText), encoded whole
** into a buffer of the view's own followed by a zero byte; None when family holds it, else
** why not. */
ArgumentFault rbText::readThroughPlatform(Family &family, std::uint32_t encoding) {
  ArgumentFault why = ArgumentFault::None;
  CFStringRef text = PlatformText(source_, &why);
  if (text == nullptr) return why;
  const CFRange all = CFRangeMake(0, CFStringGetLength(text));
  CFIndex length = 0;
  if (CFStringGetBytes(text, all, encoding, 0, false, nullptr, 0, &length) != all.length) {
    why = ArgumentFault::Unconvertible;   /* a character the encoding lacks */
  } else if ((family.owned = static_cast<char *>(AllocateClearMemory(std::int64_t{length} + 1))) == nullptr) {
    why = ArgumentFault::Lost;
  } else {
    CFStringGetBytes(text, all, encoding, 0, false, reinterpret_cast<UInt8 *>(family.owned), length, nullptr);
    family.pointer = family.owned;
    family.length = static_cast<std::int32_t>(length);
  }
  CFRelease(text);
  return why;
}

const char *rbText::GetUTF8() { load(utf8_, kEncodingUTF8); return utf8_.pointer; }
std::int32_t rbText::LengthUTF8() { load(utf8_, kEncodingUTF8); return utf8_.length; }
const char *rbText::GetUTF8Nil() {
  load(utf8_, kEncodingUTF8);
  return utf8_.length > 0 ? utf8_.pointer : nullptr;
}
const char *rbText::GetMacRoman() { load(macRoman_, kEncodingMacRoman); return macRoman_.pointer; }
std::int32_t rbText::LengthMacRoman() { load(macRoman_, kEncodingMacRoman); return macRoman_.length; }
