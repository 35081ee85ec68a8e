/*
** text.h: host strings and text. Builds host strings from bytes in a stated encoding, reads
** the bytes of host strings, converts to and from Core Foundation strings and four-character
** codes, and offers the scoped views rbText (UTF-8 or MacRoman text of a host string) and
** rbData (raw bytes of a host string or a MemoryBlock).
**
** Encodings are Core Foundation encoding values. A nil host string is the empty string
** throughout. Nothing here raises a host exception or sets Lasterror.
**
** Arguments that cannot be had. When the text of a string that is not nil (or the bytes of a
** MemoryBlock) cannot be had, a view reads as empty and says so (HasFault, and why: Fault), and
** it marks the plug-in call under way (frame/plugin_types.h). From then on no Keychain
** Services call of that plug-in call is made (frame/keychain_services.h): each gives -108 when
** the text was lost for lack of memory, -50 when it cannot be had at all (bytes that are not
** text in their encoding, an encoding the platform does not know, or a character the wanted
** encoding lacks). So an add never stores an empty service, account or password in place of
** one that could not be read, and the caller's usual step of storing the status puts the
** reason into its Lasterror. A function adopts this by converting its arguments through these
** views (or RBString2CFString, REALstringToOSType) before its Keychain Services call and
** storing that call's status, as every function does anyway; it needs no check of its own. A
** function that must stop earlier tests HasFault().
**
** Text the host cannot give is read through the platform: Core Foundation decodes the
** string's own bytes in its own encoding, and the text counts only when that decoding keeps
** the bytes exactly (a decoder that would replace a byte it cannot read, or skip a byte-order
** mark, changes the text: refused). Its answer also tells why a text cannot be had
** (bridge/platform_text.h).
*/
#ifndef BRIDGE_TEXT_H
#define BRIDGE_TEXT_H

#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>

#include "frame/host_calls.h"
#include "frame/plugin_types.h"

enum : std::uint32_t {
  kEncodingUTF8       = 0x08000100,
  kEncodingUTF16      = 0x00000100,   /* native byte order */
  kEncodingUTF32      = 0x0C000100,   /* native byte order */
  kEncodingASCII      = 0x00000600,
  kEncodingMacRoman   = 0x00000000,
  kEncodingUndeclared = 0x0000FFFF    /* bytes without a stated encoding */
};

/* Why the text of a string or the bytes of a MemoryBlock could not be had. */
enum class ArgumentFault : std::uint8_t {
  None,
  Lost,           /* memory ran out, or the host failed without a reason seen here: -108 */
  Unconvertible   /* not text, or none the needed encoding can hold; a MemoryBlock of unknown size: -50 */
};

/*
** The string-data record of the host's string-data service: the text's bytes, their length
** (without the zero bytes that follow them) and their encoding; the last 8 bytes are the
** host's.
*/
struct REALstringData {
  const void *data;
  std::uint32_t length;
  std::uint32_t encoding;
  std::uint32_t reserved[2];
};
static_assert(sizeof(REALstringData) == 20, "string-data record: 20 bytes");

/* Who filled a string-data record, and so who disposes it; kStringDataNone (false) when no
** record was filled. */
enum StringDataFiller : std::uint8_t { kStringDataNone = 0, kStringDataHost, kStringDataPlugin };

/*
** Fills record with a copy of string's text in encoding (kEncodingUndeclared: the bytes as
** they are) through the host's string-data service, or our own copy where the host lacks
** either of its two entries, and tells which; the caller keeps that and hands it to REALDisposeStringData with the
** record. kStringDataNone for a nil string or when the text cannot be had; record is then not
** to be disposed. The copy is followed by at least one zero byte.
*/
StringDataFiller REALGetStringData(REALstring string, std::uint32_t encoding, REALstringData *record);
/* Disposes a record by who filled it, whichever entries the host offers now: the host's
** dispose entry for its records (the host's buffer is never freed here), our own free for
** ours. Clears the record's data pointer. */
void REALDisposeStringData(REALstringData *record, StringDataFiller filler);

/*
** A new host string (one reference for the caller) of length bytes in encoding, or nil.
** UTF-16 and UTF-32 input becomes a UTF-8 string (every character kept; a UTF-32 value that
** names no character becomes U+FFFD); any other encoding is the tag of the unchanged bytes.
** Length must be 1 to 2,147,483,646.
*/
REALstring REALBuildUnicodeString(const void *bytes, std::int64_t length, std::uint32_t encoding);

/* A new host string of the code's four bytes, first character from the most significant byte;
** tagged MacRoman when a byte has its high bit set, else ASCII. Nil when it cannot be built. */
REALstring REALBuildOSTypeString(std::uint32_t code);
/* The code of the string's first four characters in MacRoman, padded with spaces (0x20);
** characters after the fourth are ignored. A string whose text cannot be had, or one of whose
** first four characters MacRoman lacks, marks the call as an unreadable view does and gives
** four spaces. */
std::uint32_t REALstringToOSType(REALstring string);

/* A new CFString of the host string's whole text (zero characters included), which the
** caller releases: the host's own CFString form, else the platform's exact reading of the
** string's bytes. Null for nil, and for a string whose text cannot be had, which marks the
** call as an unreadable view does and says why in *fault when fault is given. */
CFStringRef RBString2CFString(REALstring string, ArgumentFault *fault = nullptr);
/* A new UTF-8 host string of the CFString's text; nil for null or the empty string. */
REALstring CFString2RBString(CFStringRef string);
/* A new host string of the data's bytes, tagged kEncodingUndeclared; nil for null or empty. */
REALstring CFData2RBString(CFDataRef data);
/* A new MemoryBlock of the data's bytes (REALBuildMemoryblock); nil for null or empty. */
REALmemoryBlock CFData2RBMemory(CFDataRef data);
/* A new host string of the absolute URL's text; nil for null. */
REALstring CFURL2RBString(CFURLRef url);

/*
** rbData: the raw bytes of a host string or of a MemoryBlock for one scope. `data` and
** `length` are read directly; null and 0 when there is nothing. The view keeps what it reads
** from alive until it is destroyed.
*/
class rbData {
 public:
  explicit rbData(REALstring string);
  /* size 0 means the whole block; offset and size are not checked against the block */
  rbData(REALmemoryBlock block, std::int32_t offset, std::int32_t size);
  ~rbData();
  rbData(const rbData &) = delete;
  rbData &operator=(const rbData &) = delete;

  /* True when the bytes could not be had (the view then reads as empty): a string's text
  ** (Lost), any MemoryBlock on a host that cannot tell its address and size (Lost), or a
  ** MemoryBlock whose size the host reports as unknown, that is negative (Unconvertible). */
  bool HasFault() const { return fault_ != ArgumentFault::None; }
  ArgumentFault Fault() const { return fault_; }

 private:
  void reset();

  REALstring string_;
  REALmemoryBlock block_;
  REALstringData record_;
  StringDataFiller recordFiller_;
  ArgumentFault fault_;

 public:
  const std::uint8_t *data;
  std::int32_t length;
};

/*
** rbText: the text of a host string in UTF-8 or MacRoman for one scope. Each encoding is
** converted at most once, on first use. Pointers are never null (GetUTF8Nil excepted) and stay
** valid until the view is destroyed. Text of undeclared encoding is read as MacRoman.
*/
class rbText {
 public:
  explicit rbText(REALstring string);
  ~rbText();
  rbText(const rbText &) = delete;
  rbText &operator=(const rbText &) = delete;

  const char *GetUTF8();
  const char *GetUTF8Nil();      /* null when the text is empty */
  std::int32_t LengthUTF8();     /* bytes */
  const char *GetMacRoman();
  std::int32_t LengthMacRoman(); /* bytes */

  /* True when the text of an encoding asked for so far could not be had; it read as empty.
  ** Fault says why (the first reason met). */
  bool HasFault() const { return fault_ != ArgumentFault::None; }
  ArgumentFault Fault() const { return fault_; }

 private:
  struct Family {                /* the cached text in one encoding */
    std::int32_t length;         /* -1: not yet computed */
    const char *pointer;
    REALstring converted;        /* owner of the bytes on older hosts */
    REALstringData record;       /* owner of the bytes on newer hosts */
    StringDataFiller filler;     /* who filled record */
    char *owned;                 /* owner of the bytes read through the platform */
  };
  void load(Family &family, std::uint32_t encoding);
  bool read(Family &family, std::uint32_t encoding);
  ArgumentFault readThroughPlatform(Family &family, std::uint32_t encoding);
  static void clear(Family &family);

  REALstring source_;
  ArgumentFault fault_;
  Family utf8_;
  Family macRoman_;
};

#endif /* BRIDGE_TEXT_H */
