/*
** encoding.h: byte encodings of text, for strings, URLs and the formatter.
*/
#ifndef CF_ENCODING_H
#define CF_ENCODING_H

#include "internal.h"

namespace cf {

bool encodingKnown(CFStringEncoding encoding);
/* A name for people, or NULL. */
const char *encodingName(CFStringEncoding encoding);
/* Appends the units of length bytes to out; false (out then undefined) when the bytes are
** not valid in encoding or the encoding is unknown. asText reads UTF-8 as
** CFStringCreateWithBytes does on a Mac: a leading byte order mark is skipped and a lone
** continuation byte becomes U+FFFD (other faults still give false). */
bool decodeBytes(const UInt8 *bytes, CFIndex length, CFStringEncoding encoding, Units &out, bool asText = false);
/* Encodes count units as CFStringGetBytes does: stops at the first character that does not
** encode (unless lossByte) or does not fit in maxBufLen (when buffer is not NULL); external
** adds a byte order mark for the native-order UTF-16/UTF-32. Returns the units converted. */
CFIndex encodeUnits(const UniChar *units, CFIndex count, CFStringEncoding encoding, UInt8 lossByte,
                    bool external, UInt8 *buffer, CFIndex maxBufLen, CFIndex *usedBufLen);

}  // namespace cf

#endif /* CF_ENCODING_H */
