/*
** platform_text.cpp: the text of host strings as the platform reads it, for the text views
** where the host cannot give it, and why a text cannot be had at all.
**
** Core Foundation knows every encoding the platform knows, so it is the one decoder used.
** A decoding counts only when it is exact: encoded again, the text gives back the string's
** very bytes. A decoder that refuses the bytes is told from one that ran out of memory by a
** check that needs no memory itself.
*/
#include "bridge/platform_text.h"

#include <cstdint>
#include <cstring>

#include "frame/host_objects.h"

namespace {

const UInt8 kNoBytes[1] = {0};

bool IsScalar(std::uint32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

/* Strict UTF-8: shortest forms of scalar values only, no sequence cut short. */
bool WellFormedUTF8(const std::uint8_t *bytes, std::int32_t length) {
  static const std::uint32_t kShortest[] = {0, 0x80, 0x800, 0x10000};
  for (std::int32_t at = 0; at < length;) {
    const std::uint32_t lead = bytes[at++];
    const int extra = lead < 0x80 ? 0 : lead >= 0xF8 ? -1 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (extra < 0 || length - at < extra) return false;
    std::uint32_t c = extra == 0 ? lead : lead & (0x7Fu >> (extra + 1));
    for (int k = 0; k < extra; ++k) {
      const std::uint8_t next = bytes[at++];
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3Fu);
    }
    if (c < kShortest[extra] || !IsScalar(c)) return false;
  }
  return true;
}

/*
** Whether length bytes are text in encoding, told without allocating, so that a decoder's
** refusal for the bytes can be told from one for lack of memory: strict UTF-8, whole UTF-32
** scalar values, 7-bit ASCII. Bytes in any other encoding count as text here.
*/
bool WellFormed(const std::uint8_t *bytes, std::int32_t length, std::uint32_t encoding) {
  if (encoding == kEncodingUTF8) return WellFormedUTF8(bytes, length);
  if (encoding == kEncodingUTF32) {
    if (length % 4 != 0) return false;
    for (std::int32_t at = 0; at < length; at += 4) {
      std::uint32_t unit;
      std::memcpy(&unit, bytes + at, sizeof unit);
      if (!IsScalar(unit)) return false;
    }
    return true;
  }
  if (encoding == kEncodingASCII) {
    for (std::int32_t at = 0; at < length; ++at)
      if (bytes[at] >= 0x80) return false;
  }
  return true;
}

/*
** True when text encodes in encoding to exactly the length bytes it was decoded from: the
** decoder kept every character and added none (a lone UTF-8 continuation byte read as U+FFFD,
** or a byte-order mark skipped, makes them differ). Encodes a piece at a time into a local
** buffer, so it allocates nothing.
*/
bool KeepsItsBytes(CFStringRef text, const std::uint8_t *bytes, std::int32_t length, std::uint32_t encoding) {
  UInt8 piece[256];
  const CFIndex units = CFStringGetLength(text);
  CFIndex at = 0;
  std::int32_t compared = 0;
  while (at < units) {
    CFIndex used = 0;
    const CFIndex taken = CFStringGetBytes(text, CFRangeMake(at, units - at), encoding, 0, false, piece,
                                           static_cast<CFIndex>(sizeof piece), &used);
    if (taken == 0 || used > length - compared || std::memcmp(piece, bytes + compared, static_cast<std::size_t>(used)) != 0)
      return false;
    at += taken;
    compared += static_cast<std::int32_t>(used);
  }
  return compared == length;
}

/* True when every character of text has a form in encoding (none without it, such as a lone
** surrogate in UTF-8); counts only, so it allocates nothing. */
bool Holds(CFStringRef text, std::uint32_t encoding) {
  const CFIndex units = CFStringGetLength(text);
  return CFStringGetBytes(text, CFRangeMake(0, units), encoding, 0, false, nullptr, 0, nullptr) == units;
}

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

CFStringRef PlatformText(REALstring string, ArgumentFault *fault) {
  std::uint32_t encoding = REALGetStringEncoding(string);
  if (encoding == kEncodingUndeclared) encoding = kEncodingMacRoman;
  rbData raw(string);
  if (raw.HasFault()) {
    *fault = raw.Fault();
    return nullptr;
  }
  const UInt8 *bytes = raw.data != nullptr ? raw.data : kNoBytes;
  const bool known = CFStringIsEncodingAvailable(encoding);
  const bool wide = encoding == kEncodingUTF16;
  CFStringRef text = nullptr;
  if (known && !(wide && raw.length % 2 != 0)) {
    text = wide ? CreateWithUnits(raw.data, raw.length) : CFStringCreateWithBytes(nullptr, bytes, raw.length, encoding, false);
    if (text == nullptr) {   /* the decoder refused the bytes, or memory ran out */
      *fault = wide || WellFormed(bytes, raw.length, encoding) ? ArgumentFault::Lost : ArgumentFault::Unconvertible;
      return nullptr;
    }
    if (wide ? Holds(text, kEncodingUTF8) : KeepsItsBytes(text, bytes, raw.length, encoding)) return text;
    CFRelease(text);
  }
  *fault = ArgumentFault::Unconvertible;
  return nullptr;
}
