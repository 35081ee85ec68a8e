/*
** variant_to_cf.h: host values into Core Foundation values.
**
** Every Core Foundation value handed out belongs to the caller, who releases it; host handles
** passed in stay the caller's, and every host object or string fetched along the way is given
** up before a function returns. Nothing here raises a host exception or sets Lasterror.
**
** Lost values. A value that has no Core Foundation form converts to null on purpose (nil, an
** object of an unrelated class, a wrapper holding nothing, a FolderItem without a URL); inside
** an array it is left out, inside a dictionary it stands as kCFNull. A conversion can also lose
** a value it should have carried, and the caller may need to know: the conversion functions
** take an optional ConversionLoss, whose flags are set (never cleared) when
**   outOfMemory    a Core Foundation value could not be made, or a host Dictionary's Count
**                  could not be read (its pairs are lost),
**   unconvertible  a value has no Core Foundation form it could be given: a text its
**                  encoding cannot hold (bridge/text.h), a MemoryBlock of unknown size, or a
**                  Dictionary key that is nil or converts to null (its pair is left out), or
**   tooDeep        a Dictionary or array contained itself, or containers were nested more
**                  than kMaxConversionDepth deep; such a container converts to null where it
**                  stands.
** A null result with no flag set is a null on purpose. An outOfMemory or unconvertible loss
** also marks the plug-in call under way, as an unreadable text argument does, so that none of
** its Keychain Services calls is made with the value missing: each gives -108 when memory ran
** out, else -50.
*/
#ifndef BRIDGE_VARIANT_TO_CF_H
#define BRIDGE_VARIANT_TO_CF_H

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>

#include "frame/plugin_types.h"

struct ConversionLoss {
  bool outOfMemory = false;
  bool unconvertible = false;
  bool tooDeep = false;
};

/* Dictionaries and arrays open at once in one conversion, the outermost counted. */
constexpr int kMaxConversionDepth = 16;

/*
** A new Core Foundation value for a Variant, or null. By type code: numbers become CFNumbers
** of their own width, Booleans the two CFBooleans, Colors generic RGB CGColors, Dates CFDates,
** arrays CFArrays of their converted elements, objects by their class (MemoryBlock: CFData;
** FolderItem: CFURL; Dictionary: CFDictionary; CGRectZEK, CGSizeZEK, CGPointZEK: CFData of the
** geometry structure; Core Graphics wrappers and KeychainZEK, KeychainItemZEK: their reference,
** retained; members of the Core Foundation wrapper family: their reference, retained); every
** other code becomes the CFString of the Variant's text.
*/
CFTypeRef CopyVariantAsCFType(REALobject value, ConversionLoss *loss = nullptr);

/* A new mutable CFDictionary (type callbacks, no capacity limit) of the Dictionary's pairs
** converted; a later pair whose key converts equal replaces an earlier one; a key that is nil
** or converts to null leaves its pair out and counts as unconvertible. Null for nil. A
** Dictionary whose Count cannot be read converts empty with its pairs counted as lost
** (outOfMemory, the call marked): they are unknown, which is not none. */
CFMutableDictionaryRef NewCFDictionary(REALdictionary dictionary, ConversionLoss *loss = nullptr);

/* A new CFData holding a copy of the whole block (an empty CFData for a block without a data
** address); null for nil, and for a block whose bytes cannot be had or copied, which marks
** the call (-50 for a block of unknown size, else -108). */
CFDataRef RBMemory2CFData(REALmemoryBlock block, ConversionLoss *loss = nullptr);

/* A new CFDate of the Date's six Int32 fields read as GMT (the Date's own zone is not
** consulted); null for nil or when a field cannot be read. */
CFDateRef RBDate2CFDate(REALobject date, ConversionLoss *loss = nullptr);

/* The geometry of a CGRectZEK, CGSizeZEK or CGPointZEK, narrowed to 32-bit floats: true and
** filled; zeros and true for nil; zeros and false for an object of any other class. */
bool GetRect(REALobject object, CGRect *rect);
bool GetSize(REALobject object, CGSize *size);
bool GetPoint(REALobject object, CGPoint *point);

/* The reference a wrapper of that class holds, not retained; null for nil and for objects of
** any other class. */
CGImageRef GetCGImageRef(REALobject object);
CGColorSpaceRef GetCGColorSpaceRef(REALobject object);
CGColorRef GetCGColorRef(REALobject object);
CGDataProviderRef GetCGDataProviderRef(REALobject object);
CGDataConsumerRef GetCGDataConsumerRef(REALobject object);

/* True for an instance of one of the Core Foundation wrapper family's classes ("CFStringZEK"
** … "CFObjectZEK"). */
bool IsCFFamilyObject(REALobject object);

/* The reference a member of the Core Foundation wrapper family holds, not retained: null for
** nil, for objects of other classes (their instance data is never read) and for a member
** without the family tag. */
CFTypeRef GetCFTypeRef(REALobject object);

#endif /* BRIDGE_VARIANT_TO_CF_H */
