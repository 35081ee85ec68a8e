// Host strings: the records, their reference counts and live count, the owner StringRef, and
// the string entries the plug-in resolves.
//
// Ownership: every string an entry hands out ("REALBuildString", "REALConvertString") carries
// one reference for the caller. "PluginGetStringData" fills a caller's record with a copy of
// the text that "PluginDisposeStringData" frees; filled records are counted ("host string
// data") so a record never given back shows up as a leak.

#include <CoreFoundation/CoreFoundation.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/Entries.h"
#include "host/String.h"
#include "host/Value.h"

namespace host {
namespace {

long liveStrings = 0;
long liveStringData = 0;

long countStrings() { return liveStrings; }
long countStringData() { return liveStringData; }
HOST_LIVE_COUNTER("host strings", countStrings);
HOST_LIVE_COUNTER("host string data", countStringData);

void requireLive(const HostString *string, const char *operation) {
  if (string->magic != kStringMagic || string->references <= 0) {
    std::fprintf(stderr, "host: %s of %p, which is not a live host string\n", operation,
                 static_cast<const void *>(string));
    std::abort();
  }
}

void freeString(HostString *string) {
  string->magic = 0;
  std::free(string);   // its buffer with it
  --liveStrings;
}

// A copy of the bytes with a zero byte after them, in memory the caller frees.
char *copyWithZero(std::string_view bytes) {
  auto *copy = static_cast<char *>(std::malloc(bytes.size() + 1));
  if (copy == nullptr) return nullptr;
  if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
  copy[bytes.size()] = '\0';
  return copy;
}

}  // namespace

HostString *newString(std::string_view bytes, std::uint32_t encoding) {
  void *block = std::calloc(1, stringBlockSize(bytes.size()));
  if (block == nullptr) return nullptr;
  auto *string = static_cast<HostString *>(block);
  // The spare byte before the text, the text, and a zero byte after it.
  char *buffer = static_cast<char *>(block) + sizeof(HostString);
  buffer[0] = static_cast<char>(bytes.size() < 255 ? bytes.size() : 255);
  if (!bytes.empty()) std::memcpy(buffer + 1, bytes.data(), bytes.size());
  buffer[bytes.size() + 1] = '\0';
  string->references = 1;
  string->buffer = buffer;
  string->encoding = encoding;
  string->length = static_cast<std::uint32_t>(bytes.size());
  string->magic = kStringMagic;
  ++liveStrings;
  return string;
}

void lockString(HostString *string) {
  if (string == nullptr) return;
  requireLive(string, "lock");
  ++string->references;
}

void unlockString(HostString *string) {
  if (string == nullptr) return;
  requireLive(string, "unlock");
  if (--string->references == 0) freeString(string);
}

std::int32_t stringReferenceCount(const HostString *string) { return string ? string->references : 0; }

std::string_view stringBytes(const HostString *string) {
  if (string == nullptr) return {};
  requireLive(string, "read");
  return {string->buffer + 1, string->length};
}

std::uint32_t stringEncoding(const HostString *string) {
  if (string == nullptr) return kEncodingUndeclared;
  requireLive(string, "encoding read");
  return string->encoding;
}

HostString *convertString(const HostString *string, std::uint32_t encoding) {
  if (string == nullptr) return nullptr;
  std::optional<std::string> converted = convertText(stringBytes(string), stringEncoding(string), encoding);
  return converted ? newString(*converted, encoding) : nullptr;
}

long liveStringCount() { return liveStrings; }

StringRef::StringRef(HostString *string, Ownership ownership) : string_(string) {
  if (ownership == Ownership::Retain) lockString(string_);
}

StringRef StringRef::make(std::string_view bytes, std::uint32_t encoding) {
  HostString *string = newString(bytes, encoding);
  if (string == nullptr) throw std::bad_alloc();
  return StringRef(string, Ownership::Adopt);
}

StringRef::StringRef(const StringRef &other) : string_(other.string_) { lockString(string_); }
StringRef::StringRef(StringRef &&other) noexcept : string_(other.release()) {}
StringRef &StringRef::operator=(StringRef other) noexcept {
  std::swap(string_, other.string_);
  return *this;
}
StringRef::~StringRef() { reset(); }

std::optional<std::string> StringRef::utf8() const {
  if (string_ == nullptr) return std::nullopt;
  return convertText(stringBytes(string_), stringEncoding(string_), kEncodingUTF8);
}

HostString *StringRef::release() {
  HostString *string = string_;
  string_ = nullptr;
  return string;
}

void StringRef::reset() { unlockString(release()); }

Value stringValue(std::string_view bytes, std::uint32_t encoding) {
  return Value::string(StringRef::make(bytes, encoding).release(), Ownership::Adopt);
}

std::optional<std::string> utf8Text(const Value &value) {
  if (value.kind() != Kind::String) return std::nullopt;
  return StringRef(value.stringHandle(), Ownership::Retain).utf8();
}

namespace {

// Entries. Strings passed in are borrowed; strings handed out carry one reference.

// Null bytes with a positive length, or a negative length, give nil. A new string's bytes are
// undeclared until the caller tags them.
HostString *entryBuildString(const char *bytes, std::int32_t length) {
  if (length < 0 || (bytes == nullptr && length > 0)) return nullptr;
  return newString({bytes, static_cast<std::size_t>(length)}, kEncodingUndeclared);
}

void entrySetStringEncoding(HostString *string, std::uint32_t encoding) {
  if (string == nullptr) return;
  requireLive(string, "encoding change");
  string->encoding = encoding;
}

std::uint32_t entryGetStringEncoding(HostString *string) { return stringEncoding(string); }

HostString *entryConvertString(HostString *string, std::uint32_t encoding) {
  return convertString(string, encoding);
}

void entryLockString(HostString *string) { lockString(string); }
void entryUnlockString(HostString *string) { unlockString(string); }

// Short ASCII text in an encoding that reads ASCII as itself, as UTF-16 units in `units`;
// false for any other text, which is decoded in full.
constexpr std::size_t kShortText = 256;
bool shortASCIIUnits(std::string_view bytes, std::uint32_t encoding, UniChar (&units)[kShortText]) {
  if (bytes.size() > kShortText || (encoding != kEncodingUTF8 && encoding != kEncodingASCII && encoding != kEncodingMacRoman))
    return false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x80) return false;
    units[i] = c;
  }
  return true;
}

// A new CFString of the text, released by the caller; null for nil and for bytes that are
// not valid in their encoding. Undeclared bytes are read as MacRoman. The flag is ignored.
CFStringRef entryGetStringCFString(HostString *string, bool /*flag*/) {
  if (string == nullptr) return nullptr;
  std::uint32_t encoding = stringEncoding(string);
  if (encoding == kEncodingUndeclared) encoding = kEncodingMacRoman;
  UniChar shortUnits[kShortText];
  if (shortASCIIUnits(stringBytes(string), encoding, shortUnits))
    return CFStringCreateWithCharacters(kCFAllocatorDefault, shortUnits, static_cast<CFIndex>(stringBytes(string).size()));
  std::optional<std::u32string> text = decodeText(stringBytes(string), encoding);
  std::optional<std::string> units = text ? encodeText(*text, kEncodingUTF16) : std::nullopt;
  if (!units) return nullptr;
  return CFStringCreateWithCharacters(kCFAllocatorDefault, reinterpret_cast<const UniChar *>(units->data()),
                                      static_cast<CFIndex>(units->size() / 2));
}

// Fills the record with a copy of the text in the wanted encoding (undeclared: the bytes as
// they are) followed by a zero byte. False, with the record untouched, for nil, for text the
// encoding cannot represent, and when memory runs out.
bool entryGetStringData(HostString *string, std::uint32_t encoding, HostStringData *record) {
  if (string == nullptr || record == nullptr) return false;
  std::uint32_t from = encoding == kEncodingUndeclared ? kEncodingUndeclared : stringEncoding(string);
  std::optional<std::string> bytes = convertText(stringBytes(string), from, encoding);
  char *copy = bytes ? copyWithZero(*bytes) : nullptr;
  if (copy == nullptr) return false;
  record->data = copy;
  record->length = static_cast<std::uint32_t>(bytes->size());
  record->encoding = encoding;
  record->hostWords[0] = kStringDataMagic;
  record->hostWords[1] = record->length + 1;
  ++liveStringData;
  return true;
}

// Frees what entryGetStringData put into the record and clears it; a record it did not fill
// (or one already disposed) is left alone.
void entryDisposeStringData(HostStringData *record) {
  if (record == nullptr || record->hostWords[0] != kStringDataMagic) return;
  std::free(const_cast<void *>(record->data));
  std::memset(record, 0, sizeof *record);
  --liveStringData;
}

// The address of the text (zero-terminated, valid while the string lives); "" for nil.
const char *entryStringGetCString(HostString *string) {
  return string == nullptr ? "" : stringBytes(string).data();
}

// The global method "LenB( s as string ) as integer": the length in bytes; 0 for nil.
std::int32_t lenB(HostString *string) { return static_cast<std::int32_t>(stringBytes(string).size()); }

HOST_ENTRY("REALBuildString",         entryBuildString);
HOST_ENTRY("REALSetStringEncoding",   entrySetStringEncoding);
HOST_ENTRY("REALGetStringEncoding",   entryGetStringEncoding);
HOST_ENTRY("REALConvertString",       entryConvertString);
HOST_ENTRY("REALLockString",          entryLockString);
HOST_ENTRY("REALUnlockString",        entryUnlockString);
HOST_ENTRY("REALGetStringCFString",   entryGetStringCFString);
HOST_ENTRY("PluginGetStringData",     entryGetStringData);
HOST_ENTRY("PluginDisposeStringData", entryDisposeStringData);
HOST_ENTRY("StringGetCString",        entryStringGetCString);
HOST_GLOBAL_METHOD("LenB( s as string ) as integer", lenB);

}  // namespace
}  // namespace host
