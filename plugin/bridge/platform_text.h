/*
** platform_text.h: a host string's text read by the platform (Core Foundation) from the
** string's own bytes, for the text views of bridge/text.h.
*/
#ifndef BRIDGE_PLATFORM_TEXT_H
#define BRIDGE_PLATFORM_TEXT_H

#include <CoreFoundation/CoreFoundation.h>

#include "bridge/text.h"

/*
** A new CFString (released by the caller) of the host string's text as Core Foundation
** decodes the string's own bytes in its own encoding (undeclared bytes are MacRoman), kept
** only when the decoding is exact. Null, with *fault set, when the bytes cannot be had (Lost;
** the byte view marks the call), when the platform does not know the encoding, the bytes are
** not text in it or hold a character Unicode text cannot (Unconvertible), or when memory ran
** out (Lost). Marks nothing itself. string is not nil.
*/
CFStringRef PlatformText(REALstring string, ArgumentFault *fault);

#endif /* BRIDGE_PLATFORM_TEXT_H */
