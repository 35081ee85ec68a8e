// Host strings: reference-counted byte records, each tagged with a text encoding, laid out as
// older hosts lay them out so that a plug-in may read them directly:
//
//   offset  0  reference count
//   offset  4  buffer: the text begins one byte after it and is followed by a zero byte
//   offset  8  encoding tag (a Core Foundation encoding value, or kEncodingUndeclared)
//   offset 12  length of the text in bytes (the zero byte not counted)
//
// A new string carries one reference for its creator; the last unlock frees it. Live strings
// are counted ("host strings") for the leak checks. The entries the plug-in resolves
// ("REALBuildString", "REALConvertString", "PluginGetStringData", …) live in strings.cpp; the
// conversions between encodings in encodings.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/Handles.h"

namespace host {

// The encodings the host converts between.
constexpr std::uint32_t kEncodingMacRoman = 0;
constexpr std::uint32_t kEncodingUTF16 = 0x100;  // native byte order, no byte order mark
constexpr std::uint32_t kEncodingASCII = 0x600;
constexpr std::uint32_t kEncodingUTF8 = 0x08000100;
constexpr std::uint32_t kEncodingUTF32 = 0x0C000100;  // native byte order
// Bytes without a stated encoding: taken as they are by every conversion.
constexpr std::uint32_t kEncodingUndeclared = 0xFFFF;

constexpr std::uint32_t kStringMagic = 0x53545231;  // "STR1"

}  // namespace host

extern "C" {
struct HostString {
  std::int32_t references;  // offset 0
  char *buffer;             // offset 4: buffer[0] is a spare byte, the text starts at buffer + 1
  std::uint32_t encoding;   // offset 8
  std::uint32_t length;     // offset 12: bytes of text
  std::uint32_t magic;      // offset 16: kStringMagic while alive
};

// The record the string-data service fills ("PluginGetStringData") and takes back
// ("PluginDisposeStringData"): 20 bytes, the last two words the host's own.
struct HostStringData {
  const void *data;         // offset 0: the text, followed by a zero byte not counted in length
  std::uint32_t length;     // offset 4
  std::uint32_t encoding;   // offset 8
  std::uint32_t hostWords[2];  // offsets 12, 16: kStringDataMagic and the buffer size while filled
};
}

static_assert(sizeof(void *) == 4, "the string record is a 32-bit layout");
static_assert(offsetof(HostString, buffer) == 4 && offsetof(HostString, length) == 12);
static_assert(sizeof(HostStringData) == 20 && offsetof(HostStringData, encoding) == 8);

namespace host {

// A string's record and its buffer are one allocation (calloc), the buffer right after the
// record: this many bytes for a text of textBytes bytes (the spare byte and the zero byte
// included).
constexpr std::size_t stringBlockSize(std::size_t textBytes) { return sizeof(HostString) + textBytes + 2; }

constexpr std::uint32_t kStringDataMagic = 0x53444154;  // "SDAT"

// Text conversions (encodings.cpp). Text is decoded into Unicode scalar values and encoded
// again; anything a decoder finds malformed (bad UTF-8, odd UTF-16 length, a lone surrogate,
// a byte above 0x7F in ASCII) or an encoder cannot represent gives nullopt.
// kEncodingUndeclared converts in neither direction: its bytes stay as they are.
bool knownEncoding(std::uint32_t encoding);
std::optional<std::u32string> decodeText(std::string_view bytes, std::uint32_t encoding);
std::optional<std::string> encodeText(std::u32string_view text, std::uint32_t encoding);
// The bytes re-encoded; `from` or `to` undeclared keeps the bytes unchanged.
std::optional<std::string> convertText(std::string_view bytes, std::uint32_t from, std::uint32_t to);
// The Unicode character of a MacRoman byte.
char32_t macRomanCharacter(unsigned char byte);

// A new string of a copy of the bytes with that tag, one reference for the caller; null when
// memory runs out.
HostString *newString(std::string_view bytes, std::uint32_t encoding);
// One reference more or less; nil is ignored. The last unlock frees the record. A pointer that
// is not a live string aborts with a message (a host bug, not a user error).
void lockString(HostString *string);
void unlockString(HostString *string);
std::int32_t stringReferenceCount(const HostString *string);
// The text's bytes (valid while the string lives); empty for nil.
std::string_view stringBytes(const HostString *string);
std::uint32_t stringEncoding(const HostString *string);  // kEncodingUndeclared for nil
// A new string of the text in another encoding (one reference for the caller), or null when
// the text cannot be represented there.
HostString *convertString(const HostString *string, std::uint32_t encoding);
long liveStringCount();

// Owns one reference to a host string (or nil): retains on copy, releases when destroyed.
class StringRef {
 public:
  StringRef() = default;
  StringRef(HostString *string, Ownership ownership);
  // A new string of the bytes, tagged (UTF-8 unless told otherwise).
  static StringRef make(std::string_view bytes, std::uint32_t encoding = kEncodingUTF8);
  StringRef(const StringRef &other);
  StringRef(StringRef &&other) noexcept;
  StringRef &operator=(StringRef other) noexcept;
  ~StringRef();

  HostString *get() const { return string_; }
  explicit operator bool() const { return string_ != nullptr; }
  std::string text() const { return std::string(stringBytes(string_)); }  // the bytes as stored
  std::uint32_t encoding() const { return stringEncoding(string_); }
  // The text converted to UTF-8 (undeclared bytes as they are); nullopt when it cannot be.
  std::optional<std::string> utf8() const;
  HostString *release();  // hands the reference to the caller
  void reset();

 private:
  HostString *string_ = nullptr;
};

// A string Value of the bytes (UTF-8 unless told otherwise), for arguments in tests and tools.
Value stringValue(std::string_view bytes, std::uint32_t encoding = kEncodingUTF8);
// The UTF-8 text of a string Value: nullopt for nil, for a value that is no string and for
// text that cannot be converted.
std::optional<std::string> utf8Text(const Value &value);

}  // namespace host
